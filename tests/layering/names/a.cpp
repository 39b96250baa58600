// Read by cmake/check-file-local-names only (tests/layering/file-local-names.cmake).
#define LOCAL_LIMIT 1

namespace mirl::demo {

namespace {

Q_LOGGING_CATEGORY(lcDemo, "mirl.demo.a")

QString describe(int n) {
    return QString::number(n);
}

const int kShared = 1;

struct Row {
    int helper = 0; // a member: scoped by its class
};

int helper() {
    return Row{}.helper;
}

enum Mode { Plain, Framed };

namespace rows {
int count() {
    return 1;
}
} // namespace rows

} // namespace

int Exported::run() {
    const int local = helper(); // a local: scoped by its function
    return local + kShared;
}

} // namespace mirl::demo

TEST(Suite, First) {}

Q_GLOBAL_STATIC(Registry, registry)
