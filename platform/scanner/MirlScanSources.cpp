// MirlScanSources: SANE's list of the scanners this machine reaches, on
// standard output (SourceWire.h). The programs run it instead of listing in
// their own process: a backend may wait minutes on a network host that
// accepts and never answers, and SANE gives no way to stop it, but this
// process can be killed. Its SANE state dies with it; the program itself
// never loads SANE (MirlScanDevice does the rest, the same way).

#include "platform/scanner/SourceWire.h"

#include <sane/sane.h>

#include <cstdio>
#include <string>

namespace {

std::string_view text(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

bool put(const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
}

} // namespace

int main() {
    using namespace mirl::scanner;
    SANE_Int version = 0;
    const SANE_Status started = sane_init(&version, nullptr);
    if (started != SANE_STATUS_GOOD) {
        put(wire::failedLine(text(sane_strstatus(started))));
        return 1;
    }
    const SANE_Device** list = nullptr;
    const SANE_Status listed = sane_get_devices(&list, SANE_FALSE);
    bool ok = true;
    if (listed != SANE_STATUS_GOOD) {
        ok = put(wire::failedLine(text(sane_strstatus(listed))));
    } else {
        std::size_t n = 0;
        for (; list && list[n]; ++n)
            ok = ok && put(wire::deviceLine(text(list[n]->name), text(list[n]->vendor), text(list[n]->model),
                                            text(list[n]->type)));
        ok = ok && put(wire::endLine(n));
    }
    // The answer is out before SANE is let go, which may take a while.
    ok = std::fflush(stdout) == 0 && ok;
    sane_exit();
    return ok && listed == SANE_STATUS_GOOD ? 0 : 1;
}
