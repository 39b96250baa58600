#pragma once
// The real time a test may spend waiting for what it does not drive itself
// (a helper, a child process, a server, another thread): until shortly
// before ctest ends the program at the suite's own timeout. No verdict then
// depends on how busy the machine is, and a wait that never ends still
// fails, saying what it waited for, before ctest kills the program.
//
// The suite's time is MIRL_TEST_TIMEOUT seconds (GTestSuites.cmake sets the
// suite's TIMEOUT; 300 when run by hand) from the program's start. A test
// program the test starts again (a case as another account) inherits its
// parent's end (MIRL_TEST_DEADLINE). Shortly after the waits' end, should
// the program still run, the test main's watchdog names the case and ends
// the program.
//
//   ASSERT_TRUE(child.waitForFinished(test::msLeft()));
//   if (test::timeUp()) { ADD_FAILURE() << "the close did not end the scan"; ... }

namespace mirl::test {

// The test main's first call.
void startSuiteTime();

// Milliseconds left for waiting, at least 1 (Qt's waits take -1 as for ever).
int msLeft();
// Whether the time for waiting has run out.
bool timeUp();

} // namespace mirl::test
