#pragma once
// The lines MirlScanSources writes on its standard output, one per device
// and one to end, which SourceList.h reads back. Texts travel as hexadecimal
// bytes, so a name holding a blank or a line end cannot cut a line.
// Plain C++: the helper links SANE and nothing else.
//
//   device <name> <vendor> <model> <type>     (each hexadecimal)
//   end <number of device lines>
//   failed <what SANE said, hexadecimal>      (instead of the devices)

#include <string>
#include <string_view>

namespace mirl::scanner::wire {

inline std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

inline std::string deviceLine(std::string_view name, std::string_view vendor, std::string_view model,
                              std::string_view type) {
    return "device " + hex(name) + ' ' + hex(vendor) + ' ' + hex(model) + ' ' + hex(type) + '\n';
}

inline std::string endLine(std::size_t devices) {
    return "end " + std::to_string(devices) + '\n';
}

inline std::string failedLine(std::string_view why) {
    return "failed " + hex(why) + '\n';
}

} // namespace mirl::scanner::wire
