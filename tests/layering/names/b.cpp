// Read by cmake/check-file-local-names only (tests/layering/file-local-names.cmake).
#define LOCAL_LIMIT 2

// Names Row and Mode, which a.cpp declares inside its own unnamed namespace, from this second
// file.
Q_DECLARE_METATYPE(mirl::demo::Row)
Q_DECLARE_METATYPE(mirl::demo::Mode)

static QString describe() {
    return {};
}

namespace mirl::demo {

Q_LOGGING_CATEGORY(lcDemo, "mirl.demo.b")

static int helper(int n) {
    return n;
}

namespace {
// kShared and Framed repeat a.cpp's file-local names, with other values.
const int kShared = 2;
enum { Framed = 2 };
namespace rows {
int count(int n) {
    return n;
}
} // namespace rows
} // namespace

} // namespace mirl::demo

TEST(Suite, Second) {}

Q_GLOBAL_STATIC_WITH_ARGS(Registry, registry, (2));
