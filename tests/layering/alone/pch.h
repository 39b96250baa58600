// The stand-in of a precompiled header (tests/layering/check-alone.cmake).
#include <string>
