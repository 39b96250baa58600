/*
 * Deletes files and emptied folders through folder descriptors reached by walking down from a root
 * without following links. walkBelow opens the root, refusing an empty or relative one, then steps
 * down with filemodes::foldersBelow and yields a Walk that holds a WalkedFolder, is marked
 * missing, or carries a refusal. A WalkedFolder keeps its own descriptor, its parent's and its
 * name, so files are unlinked through the held descriptor and stillNamed can check that the name
 * still leads to this folder. removeIn does the file work: it reads the entry's status, refuses
 * links, folders and non-plain files, takes the file's lock and rechecks an expected open file
 * before unlinking.
 */
#include "core/store/WalkedFolder.h"

#include "core/Log.h"
#include "core/store/StorePaths.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/imaging/OutputFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::core {

WalkedFolder::WalkedFolder(HeldFolderPtr folder, HeldFolderPtr parent, const QString& name)
    : folder_(std::move(folder)), parent_(std::move(parent)), name_(name) {}

// False for a default-made folder; otherwise asks the held folder whether `name_` in the held
// parent still names it.
bool WalkedFolder::stillNamed() const {
    return folder_ && parent_ && folder_->isNamed(*parent_, name_);
}

QStringList WalkedFolder::names() const {
    QStringList out;
    if (!folder_) return out;
    // fdopendir takes over the descriptor it is given and closedir closes it, so it lists a
    // duplicate to keep the held folder's descriptor open.
    const int listing = ::fcntl(folder_->fd(), F_DUPFD_CLOEXEC, 0);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        // fdopendir failed, so the duplicate was never taken over and is closed here.
        if (listing >= 0) ::close(listing);
        return out;
    }
    // From the start, whoever listed the folder before.
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) out << name;
    }
    ::closedir(d);
    return out;
}

namespace {

// ENOENT counts as success because a file already gone is what the caller wants; errno is read
// only after unlinkat has failed.
bool unlinkIn(const FileAt& file) {
    return ::unlinkat(file.dirFd(), file.encodedName().constData(), 0) == 0 || errno == ENOENT;
}

} // namespace

namespace {

// Replaced means something other than the expected plain file holds the name; WhileHeld means the
// file went although its lock could not be taken, which removeUnnamed follows up.
enum class Deletion { Gone, Kept, Replaced, WhileHeld };

// Deletes `name` in `folder` as removeFile says; why a file stays goes to
// `why`, when given.
Deletion removeIn(const HeldFolderPtr& folder, const QString& name, HeldLock held, const OpenedFile* expected,
                  QString* why = nullptr) {
    const auto kept = [why](const QString& text, Deletion d = Deletion::Kept) {
        if (why) *why = text;
        return d;
    };
    // An empty name or one with a slash could name the folder itself or reach below it.
    if (!folder || name.isEmpty() || name.contains(QLatin1Char('/')))
        return kept(QStringLiteral("it is no file name"));
    const FileAt file(folder, name);
    const QString path = file.path();
    struct stat st {};
    // A name that is already missing counts as deleted.
    if (!file.status(st)) return errno == ENOENT ? Deletion::Gone : kept(systemErrorText(errno));
    // Links are refused before any lock is taken, so the lock never lands on a link's target.
    if (S_ISLNK(st.st_mode)) {
        logOnce(QStringLiteral("a symbolic link is not followed nor deleted: ") + path);
        return kept(QStringLiteral("a symbolic link is in its place, which is neither followed nor deleted"),
                    Deletion::Replaced);
    }
    if (S_ISDIR(st.st_mode)) return kept(QStringLiteral("a folder is in its place"), Deletion::Replaced);
    if (!S_ISREG(st.st_mode)) return kept(QStringLiteral("it is not a plain file"), Deletion::Replaced);
    // With `expected` given, the name must still lead to that opened file; a file saved under the
    // name meanwhile is left.
    const auto stillIt = [&] {
        if (!expected || expected->stillNamed()) return true;
        qCWarning(lcCore) << "not deleting" << path << "- another file has taken its name";
        if (why) *why = QStringLiteral("another file has taken its name");
        return false;
    };
    try {
        // The lock is held while the name is rechecked and unlinked, so a writer taking the same
        // lock waits.
        const FileLock lock(file);
        if (!stillIt()) return Deletion::Replaced;
        if (unlinkIn(file)) return Deletion::Gone;
    } catch (const MirlError& e) {
        // Only HeldLock::Remove deletes a file whose lock stays busy; every other lock failure
        // keeps the file.
        if (held == HeldLock::Remove && FileLock::isBusy(e)) {
            qCInfo(lcCore) << "deleting" << path << "while a save holds it: that save will find it gone";
            if (!stillIt()) return Deletion::Replaced;
            if (unlinkIn(file)) return Deletion::WhileHeld;
        } else {
            qCWarning(lcCore) << "could not delete" << path << e.description();
            return kept(e.description());
        }
    }
    // Reached when unlinkat failed, either under the lock or in the busy branch.
    const int e = errno;
    qCWarning(lcCore) << "could not delete" << path << std::strerror(e);
    return kept(systemErrorText(e));
}

} // namespace

bool WalkedFolder::removeFile(const QString& name, HeldLock held, const OpenedFile* expected,
                              QString* why) const {
    return remove(name, held, expected, why) == Removed::Gone;
}

Removed WalkedFolder::remove(const QString& name, HeldLock held, const OpenedFile* expected,
                             QString* why) const {
    // Deletion while held counts as gone for callers of remove and removeFile.
    switch (removeIn(folder_, name, held, expected, why)) {
    case Deletion::Kept:
        return Removed::Kept;
    case Deletion::Replaced:
        return Removed::Replaced;
    case Deletion::Gone:
    case Deletion::WhileHeld:
        break;
    }
    return Removed::Gone;
}

// After a deletion while held, the lock is tried again and whatever then lies under the name is
// unlinked; if the lock is still busy the file is gone but its holder remains, reported as
// StillHeld.
Removed WalkedFolder::removeUnnamed(const QString& name, QString* why) const {
    const Deletion first = removeIn(folder_, name, HeldLock::Remove, nullptr, why);
    if (first == Deletion::Kept) return Removed::Kept;
    if (first == Deletion::Replaced) return Removed::Replaced;
    if (first == Deletion::Gone) return Removed::Gone;
    const FileAt file(folder_, name);
    try {
        const FileLock lock(file);
        if (unlinkIn(file)) return Removed::Gone;
        if (why) *why = systemErrorText(errno);
        return Removed::Kept;
    } catch (const MirlError& e) {
        qCWarning(lcCore) << "deleted" << file.path() << "while it stays held:" << e.description();
        return Removed::StillHeld;
    }
}

// The lock file is skipped; removeIfEmpty decides whether it goes.
void WalkedFolder::removeFiles() const {
    for (const QString& name : names())
        if (name != FileLock::lockFileName()) removeFile(name);
}

bool WalkedFolder::removeIfEmpty() const {
    if (!folder_ || !parent_) return false;
    // Leftover temporary files of writers that are gone are removed first, so they do not keep the
    // folder from counting as empty.
    imaging::OutputFile::removeAbandoned(folder_);
    for (const QString& name : names())
        if (name != FileLock::lockFileName()) return false;
    // A writer may still hold a lock in it (one about to put a file here):
    // then the lock file, and the folder with it, stay.
    if (!FileLock::removeLockFile(folder_)) return false;
    // Another folder put under its name meanwhile is not ours to remove.
    if (!stillNamed()) {
        qCWarning(lcCore) << "not removing" << path() << "- another folder or a link has taken its name";
        return false;
    }
    // The folder is removed through the parent's descriptor, by the name that was just checked.
    if (::unlinkat(parent_->fd(), QFile::encodeName(name_).constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    qCWarning(lcCore) << "could not remove the folder" << path() << std::strerror(errno);
    return false;
}

Walk walkBelow(const HeldFolderPtr& start, const QStringList& steps) {
    Walk w;
    // The path is built as text for messages and stays set even when the walk fails.
    w.path = start->path();
    for (const QString& step : steps)
        w.path += QLatin1Char('/') + step;
    const filemodes::HeldPath h = filemodes::foldersBelow(start, steps, false);
    if (h.ok()) {
        w.folder = WalkedFolder(h.folder, h.parent, h.name);
    } else if (h.error == ENOENT || h.error == ENOTDIR) {
        // Not there as a folder: nothing lies below it (a folder made there fails).
        w.missing = true;
    } else {
        // ELOOP means a link lies on the way; linkAt records where, for the refusal shown to the
        // caller.
        if (h.error == ELOOP) w.linkAt = h.path;
        w.refusal = h.refusal;
    }
    return w;
}

Walk walkBelow(const QString& root, const QStringList& steps) {
    const QString path = QDir::cleanPath(root.trimmed());
    // "" (a root refused where it was judged) or a relative one would be
    // walked from wherever the program runs.
    if (const QString why = filemodes::notFullPath(root.trimmed()); !why.isEmpty()) {
        Walk w;
        w.path = path;
        w.refusal = why;
        return w;
    }
    // The root itself is opened by name, links included; O_DIRECTORY makes a non-folder fail with
    // ENOTDIR, which counts as missing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        Walk w;
        w.path = path + QLatin1Char('/') + steps.join(QLatin1Char('/'));
        if (e == ENOENT || e == ENOTDIR)
            w.missing = true;
        else
            w.refusal = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(e)));
        return w;
    }
    // The descriptor is handed to the HeldFolder, which owns it from here on.
    return walkBelow(HeldFolder::adopt(fd, path), steps);
}

} // namespace mirl::core
