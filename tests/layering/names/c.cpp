// Read by cmake/check-file-local-names only (tests/layering/file-local-names.cmake).
namespace mirl::demo {

namespace {

struct Other {
    enum Shape { Plain }; // an enumerator of a class: scoped by it
    int kShared = 0;
    int helper() const { return kShared; }
};

enum class Look { Framed, lcDemo };

namespace rows {
struct Counter {
    int count() const { return 0; } // a member, in a named namespace of its own
};
} // namespace rows

} // namespace

int Exported::size() const {
    const int LOCAL_LIMIT = Other{}.helper();
    return LOCAL_LIMIT;
}

} // namespace mirl::demo

TEST(Suite, Third) {}
