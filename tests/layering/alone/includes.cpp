// Read by scripts/check-alone only (tests/layering/check-alone.cmake).
#include <string>

std::string word() {
    return "word";
}
