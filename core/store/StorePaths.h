#pragma once
// The path helpers every file of the store builds on, and the log line told
// once: stored paths use "/" (readers also accept "\"), a tree's root may be
// spelt with or without its trailing "/", and where links lead is judged on
// the resolved path.

#include <QString>
#include <QStringList>

namespace mirl::core {

// `path` with every "\" read as "/".
QString slashes(QString path);
// `relative` below `root` (one "/" between them); `relative` alone for no root.
QString joined(const QString& root, const QString& relative);
// Whether `path` lies below `base` (not `base` itself), as written.
bool strictlyUnder(const QString& path, const QString& base);
// `base` itself or below it, as written.
bool atOrUnder(const QString& path, const QString& base);
// `path` with links resolved as far as it exists; the missing rest as written.
QString resolvedPath(const QString& path);
// `path` (absolute, or relative to `tree`) with ".." resolved as written,
// when that lies strictly inside `tree`; "" otherwise, or when `tree` is
// empty or not absolute.
QString writtenInsideTree(const QString& tree, const QString& path);

// A path written in full ("\\" read as "/").
bool isFullPath(const QString& path);
// The top of the file system, however spelt or linked to.
bool isTop(const QString& path);
// Whether two folder trees share any folder: the same folder, or one inside
// the other, judged where links really lead (a part of a path that does not
// exist yet is taken as written). False when either is empty or not absolute.
bool treesOverlap(const QString& a, const QString& b);
// The root of `roots` that `path` lies in (the root itself or below it, links
// resolved); "" when none, or when `path` is not absolute.
QString rootHolding(const QStringList& roots, const QString& path);

// Warns once per process of a row or setting judged unusable.
void logOnce(const QString& line);

// The folders a list setting of the machine's settings names (`setting`:
// "BatchFolders", "ArchiveFolders"), comma-separated: each entry that is a
// full path below the top folder, as written; the others are left out and
// logged, naming `what` ("batch", "archive").
struct NamedFolders {
    QStringList folders;
    bool named = false; // the setting is set at all
};
NamedFolders namedFolders(const char* setting, const QString& what);

// The store's failures, told as coming from the image store: MirlError
// `number`, or the system's error `errnum` on `what`.
[[noreturn]] void failInStore(long number, const QString& text);
[[noreturn]] void failInStoreErrno(int errnum, const QString& what);

} // namespace mirl::core
