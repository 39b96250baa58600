#pragma once
// The start every setup program shares: the application object, the prompt
// service with the program's title on every box that names none, and, when
// asked, one instance per user: a second start asks the running one to come
// to the front and ends without a window.

#include <QString>

#include <functional>

namespace mirl::setup {

enum class Instances { One, Any };

// Runs `run` (which shows the program's window and returns the exit code)
// inside a fresh application. Instances are told apart by `program` (the
// program's file name), since two programs may share a title.
int runSetupProgram(int argc, char** argv, const QString& program, const QString& title, Instances instances,
                    const std::function<int()>& run);

} // namespace mirl::setup
