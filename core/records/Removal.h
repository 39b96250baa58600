#pragma once
// Every removal of rows with files runs the same way: in a transaction of its
// own the rows go and the files they named are recorded (RemovedFiles, each
// marker held until its file is gone); the commit; then the files. A
// failure before the commit deletes nothing and leaves no marker; a program
// ended after it leaves files the sweep after a log-in removes.

#include <QStringList>

#include <functional>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class RemovedFiles;

// Runs one removal: refuses a transaction the caller holds
// (requireNoTransaction, naming `what`); `rows` deletes rows and adds the
// files they named to `files` (takeFileRows, RemovedFiles::add); the step
// "rows"; the commit; `committed`, for what must follow the commit at once;
// the step "committed"; the files go (RemovedFiles::remove), and the files
// that stay are returned, a line each, for the caller's box. Throws what
// stopped it, the transaction rolled back and the markers gone.
QStringList runRemoval(db::Connection& conn, const char* what, RemovedFiles& files, const std::function<void()>& rows,
                const std::function<void()>& committed = {});

} // namespace mirl::core
