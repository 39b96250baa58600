#pragma once
// A benchmark that needs a server runs from any environment: when the
// variable naming the server is unset, the program runs again under the
// script that starts one of its own and stops it at the end.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace mirl::bench {

// Returns when `variable` names a server, or when the script ran and still
// named none (the caller then says what is missing); otherwise this process
// becomes `script` (a path in the source tree) running this program again.
inline void serveUnlessNamed(const char* variable, const char* script, int argc, char** argv) {
    const char* named = std::getenv(variable);
    if ((named && *named) || std::getenv("MIRL_BENCH_SERVED")) return;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    std::string path = MIRL_SOURCE_DIR;
    path.append("/").append(script);
    std::vector<char*> args{const_cast<char*>("bash"), path.data(), self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    setenv("MIRL_BENCH_SERVED", "1", 1);
    std::fprintf(stderr, "%s is not set: starting a server of its own through %s\n", variable, script);
    std::fflush(nullptr);
    execv("/bin/bash", args.data());
    std::perror("bash");
}

} // namespace mirl::bench
