// Read by scripts/check-alone only (tests/layering/check-alone.cmake): uses
// std::string, which only the precompiled header and its batch bring in.
int length() {
    return int(std::string("four").size());
}
