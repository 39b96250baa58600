// The scan settings kept in the settings file: read back, every option has a
// name and a plain value, the settings survive being written and read
// again, and a number setting becomes a scanner word without overflow.

#include "FuzzSupport.h"

#include "platform/scanner/ScanOptions.h"

using namespace mirl;
using namespace mirl::scanner;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const OptionValues options = parseScanOptions(fuzz::bytes(data, size));
    for (const auto& [name, value] : options) {
        fuzz::check(!name.isEmpty(), "an option without a name");
        optionWord(value, false);
        optionWord(value, true);
    }
    const OptionValues again = parseScanOptions(scanOptionsJson(options));
    fuzz::check(again.size() == options.size(), "settings lost when written and read again");
    for (qsizetype i = 0; i < again.size(); ++i)
        fuzz::check(again[i].first == options[i].first, "an option renamed when written and read again");
    return 0;
}
