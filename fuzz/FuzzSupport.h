#pragma once
// Shared by the fuzz targets: Qt started once, a private folder for the
// files a target writes, and the checks every reader must pass.
//
// A reader may refuse an input only with a MirlError. Any other exception,
// a sanitizer report, a hang (libFuzzer's -timeout) or a broken check below
// is a fault: the target aborts and libFuzzer keeps the input.

#include "platform/base/MirlError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace mirl::fuzz {

// Starts a QGuiApplication on the offscreen platform (fonts and painting
// need one) and silences Qt's messages. Every target calls it first.
void init();

QByteArray bytes(const uint8_t* data, size_t size);

// This process's own empty folder under /dev/shm (or the temporary folder),
// removed at exit. Each call empties it first.
QString freshDir();
// Writes `data` to `path`.
void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
// The names of the files in `dir`, hidden ones included (but for the
// folder's lock file), sorted.
QStringList filesIn(const QString& dir);

// Runs `fn`; a MirlError is a reader's refusal and counts as handled.
// Returns whether `fn` finished without one.
template <class F> bool refusedCleanly(F&& fn) {
    try {
        fn();
        return true;
    } catch (const MirlError&) {
        return false;
    }
}

// Aborts with `what` when `ok` is false.
void check(bool ok, const char* what);

} // namespace mirl::fuzz
