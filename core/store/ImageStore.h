#pragma once
// The image store's layout and the small file helpers the windows share.
//
// A folder record's files live in <ImageStoragePath><8 upper-case hex digits
// of its MainID>/ ("0000001A" for folder 26). Paths use "/"; the store's root
// ends with "/" (or is empty when the data source's image folder was not
// found).
//
// Helpers that take a path by reference write the cleaned path (trimmed, one
// trailing "/" removed where noted) back into the caller's text.

#include <QDate>
#include <QString>

namespace mirl::core {

class Link;
class Outcome;

// Upper-case hexadecimal without leading zeros; a negative value as its
// 32-bit two's complement.
QString GetHex(qint64 value);

// Trims `text` in place, then pads it on the left with "0" to 8 characters;
// a longer text keeps its rightmost 8, an empty one stays empty.
QString PadNumber(QString& text);

// The 8 upper-case hex digits that name folder `mainID`'s store directory
// (and batch `batchID`'s folder); nothing is created.
QString storeFolderName(qint64 number);

// The image folder name of folder `mainID`; creates the folder below
// s.ImageStoragePath when it is missing. Creation errors are thrown.
QString GetDocFolder(const Link& link, qint32 mainID);

// Creates every missing level of `path` (trimmed, one trailing "/" removed,
// in place). False, creating nothing, for a path without a level below its
// top ("", "/", "name") and for a relative one ("a/b": it would be made
// wherever the program runs). Throws MirlError when a level cannot be
// made; levels made before stay. Never changes the working directory.
bool CreateFolderPath(QString& path);
inline bool CreateFolderPath(const QString& path) {
    QString p = path;
    return CreateFolderPath(p);
}

// Deletes the files of `folder` (not hidden ones, not sub-folders). A file
// without write permission is kept, as is one the system will not let us
// delete. An empty path, the root folder or a path that resolves to it is
// refused, as is any other failure, which stops the work; the outcome's box
// ("DeleteFiles: ") says why.
Outcome DeleteFiles(const QString& folder);

// True when `path` (trimmed, one trailing "/" removed, in place) names an
// existing folder or file. Never fails.
bool DirExists(QString& path);
inline bool DirExists(const QString& path) {
    QString p = path;
    return DirExists(p);
}

// Trims `path` and makes it end with "/" (in place); "" gives "/".
QString AddBackslash(QString& path);

// `folder` + "Mirl" + the date as "MMddyyyy" + "_" + n + ".bak" for the first
// n from 1 that names no existing file. `folder` is used as given (with its
// trailing "/", or empty for the working directory).
QString GetBackupFileName(const QString& folder, const QDate& today = QDate::currentDate());

} // namespace mirl::core
