// Cases of known verdicts, run through GTestSuites.cmake by CheckVerdicts.cmake:
// each suite's name says what ctest must make of it. Not a test of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Passes, One) {
    // The program is told its timeout, which its waits keep within.
    const char* timeout = std::getenv("MIRL_TEST_TIMEOUT");
    ASSERT_NE(timeout, nullptr);
    EXPECT_GT(std::atoi(timeout), 0);
}
TEST(Passes, Two) {}

TEST(FailsOne, Only) {
    ADD_FAILURE() << "known to fail";
}

TEST(FailsAll, First) {
    ADD_FAILURE() << "known to fail";
}
TEST(FailsAll, Second) {
    FAIL() << "known to fail";
}

TEST(FailsOneOfTwo, Passes) {}
TEST(FailsOneOfTwo, Fails) {
    ADD_FAILURE() << "known to fail";
}

TEST(FailsBesideASkip, Skips) {
    GTEST_SKIP() << "known to skip";
}
TEST(FailsBesideASkip, Fails) {
    ADD_FAILURE() << "known to fail";
}

TEST(SkipsAll, First) {
    GTEST_SKIP() << "known to skip";
}
TEST(SkipsAll, Second) {
    GTEST_SKIP() << "known to skip";
}

TEST(SkipsOneOfTwo, Passes) {}
TEST(SkipsOneOfTwo, Skips) {
    GTEST_SKIP() << "known to skip";
}

class ByKind : public ::testing::TestWithParam<std::string> {};
TEST_P(ByKind, FailsOnTheSecond) {
    EXPECT_EQ(GetParam(), "First");
}
INSTANTIATE_TEST_SUITE_P(Db, ByKind, ::testing::Values("First", "Second"),
                         [](const auto& info) { return info.param; });

} // namespace
