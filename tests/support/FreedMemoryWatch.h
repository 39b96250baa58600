#pragma once
// Memory written after it was freed, found in the usual build: while a
// watch lives, what the program frees through delete is kept back, filled
// with a pattern, instead of being handed back; stop() looks at every block
// and names those whose pattern changed. A program that links it (the
// library mirl_freedwatch) has delete replaced for its whole life; with no
// watch alive, delete frees at once. Under AddressSanitizer nothing is
// replaced or kept: the sanitizer itself reports such a write.
//
//   test::FreedMemoryWatch freed;
//   ... close the window ...
//   const test::FreedMemoryWatch::Seen seen = freed.stop();
//   EXPECT_EQ(seen.written, "");

#include <cstddef>
#include <string>

namespace mirl::test {

class FreedMemoryWatch {
public:
    // Whether this build keeps freed blocks (not under AddressSanitizer).
    static const bool kKeeps;

    FreedMemoryWatch();
    ~FreedMemoryWatch(); // stops, if not stopped
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    struct Seen {
        std::size_t kept = 0; // blocks freed meanwhile and looked at
        std::string written;  // those written after their free, in words; empty when none
    };
    // Ends the watch, looks at every block kept and hands them back.
    Seen stop();

private:
    bool stopped_ = false;
};

} // namespace mirl::test
