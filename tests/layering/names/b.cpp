// Read by cmake/check-file-local-names only (tests/layering/file-local-names.cmake).
#define LOCAL_LIMIT 2

namespace mirl::demo {

static int helper(int n) {
    return n;
}

namespace {
const int kShared = 2;
} // namespace

} // namespace mirl::demo

TEST(Suite, Second) {}
