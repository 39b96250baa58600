#pragma once
// One writer at a time per file of the image store, a batch folder or an
// archive, across windows, processes and stations.
//
// Every writer of such a file holds its lock from the moment it reads what
// it bases its write on (the check that the file is still the one it read)
// until its new file is renamed into place, or the file is removed. The lock
// is taken again, nested, by the layers below it on the same thread.
//
// How it is held, and why:
// - A POSIX record lock (fcntl) on one byte of a lock file ".mirl-lock" in
//   the file's folder; the byte is a fixed hash of the file name, so the
//   files of one folder lock apart (two names sharing a byte only wait for
//   each other). Not a lock on the page file itself: a save replaces the
//   page file by a rename, and a lock would stay behind on the replaced
//   copy. The lock file is never rewritten and stays while its folder lives,
//   so everyone locks the same file: only removeLockFile() removes it, with
//   every byte of it held, so never while anyone holds a lock in it. A
//   taker checks after locking that the path still names what it locked:
//   one that opened the file just before it went takes the folder's new one
//   (or finds the folder gone), and so after a folder emptied by hand.
// - fcntl locks, not flock(): on a local disk the kernel keeps them, and on
//   a store shared over NFS the client hands them to the server (through
//   the NLM lock manager with rpc.statd for NFSv3, in the protocol itself
//   for NFSv4), so stations on different hosts exclude one another. flock()
//   on NFS is emulated by a whole-file fcntl lock, so it gains nothing. A
//   lock dies with its holder however it ends: the kernel drops it at the
//   process's end; on NFS the server drops it when the client host starts
//   again (NLM's reboot notice) or its lease runs out (NFSv4, 90 s by
//   default), so a killed station leaves no page locked for good. A store
//   mounted with "nolock" or "local_lock=all" sees locks of its own host
//   only, and stations on other hosts then save over one another: such a
//   mount is not fit for a shared store.
// - Open-file-description locks (F_OFD_SETLK), not the classic per-process
//   kind: a classic lock goes as soon as the process closes any descriptor
//   of the lock file, and two threads of one process would not exclude each
//   other.
// - A taker that finds the lock held tries again with a short back-off until
//   waitLimit() has passed (a few seconds, measured on a clock tests can
//   replace), then gives up with a clear refusal (isBusy()): nothing was
//   written, and the caller keeps the user's change to save again.

#include "platform/base/MirlError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirl {

class FileAt;
class HeldFolder;

class FileLock {
public:
    // Holds nothing.
    FileLock() noexcept = default;
    // Takes the lock of `file` (which need not exist yet), waiting up to
    // waitLimit() while another window, process or station holds it; taken
    // again on the thread that holds it, it nests. Throws MirlError: the
    // refusal isBusy() tells apart; 76 when the folder does not exist, or
    // `file` is empty or relative (filemodes::notFullPath says so); 70,
    // at once and never as busy, when this account may not use the folder's
    // lock file or the folder is on a read-only file system (the text says
    // which, and names the folder); 75 when the file system keeps no locks.
    explicit FileLock(const QString& file);
    // The same for a file of a held folder (HeldFolder.h): the lock file is
    // the one in that folder, reached through its descriptor. A file locks
    // the same whether it is named by its path or in its held folder.
    explicit FileLock(const FileAt& file);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Without waiting, for one who picks another name when a name is taken:
    // holds nothing when held elsewhere; nests and throws as above.
    static FileLock unlessHeld(const QString& file);
    static FileLock unlessHeld(const FileAt& file);
    // Without waiting and without nesting, for sweepers that must never take
    // a file a running writer holds: holds nothing when anyone holds the
    // lock, this thread included, or when it cannot be taken at all.
    static FileLock tryLock(const QString& file);
    static FileLock tryLock(const FileAt& file);

    bool isHeld() const { return !key_.isEmpty(); }
    void release();

    // Whether `e` is the refusal of a lock that stayed held elsewhere.
    static bool isBusy(const MirlError& e);
    // The refusal itself, for callers that give up on their own.
    static MirlError busy(const QString& file);

    // Before a removal changes any row: throws (70, naming the folder, in
    // the words a save gets for the same cause) when this account could not
    // delete files in `folder`: it may not use the folder's lock file, the
    // folder is on a read-only file system, or it may not write in it. A
    // lock merely held elsewhere is not a refusal. Nothing for a folder that
    // is not there. The folder is reached from the root of `tree`, which
    // holds it, as the removal reaches it (filemodes::heldFolder), and the
    // lock file is made in the folder held: a link below the root refuses
    // (with `linkRefuses`; else nothing is checked there, and the removal
    // passes the link by).
    // In a sticky folder that is not this account's, only a file's owner
    // may remove it (root aside): each of `names` (files directly in it;
    // one that is not there is no refusal) that belongs to another account
    // refuses as well.
    static void requireRemovable(const QString& tree, const QString& folder, const QStringList& names = {},
                                 bool linkRefuses = true);
    static void requireRemovable(const std::shared_ptr<const HeldFolder>& folder);

    // The name of the lock file in each folder.
    static QString lockFileName();
    // Removes `folder`'s lock file, for a folder that is to go, unless anyone
    // (this process included) holds a lock in it; true when none is left.
    static bool removeLockFile(const std::shared_ptr<const HeldFolder>& folder);

    // How long a taker waits, in ms (3000 unless set).
    static int waitLimit();
    static void setWaitLimit(int ms);

    // Locks taken from now on hold nothing when off. Only the benchmark that
    // measures what the lock costs a save turns it off.
    static void setEnabled(bool on);

    // The clock the wait is measured on; an empty clock restores the real
    // one. `now` gives ms; `pause` lets `ms` pass.
    struct Clock {
        std::function<qint64()> now;
        std::function<void(int ms)> pause;
    };
    static void setClock(Clock clock);

    // What the waiting thread does while a taker waits: Begins before the
    // first pause, Goes before each pause, Ends when the wait is over
    // (taken or refused). The window layer draws its windows meanwhile.
    enum class Wait { Begins, Goes, Ends };
    static void setWaitHook(std::function<void(Wait)> hook);

private:
    enum class Mode { Wait, NoWait, Sweep };
    static FileLock take(const FileAt& file, Mode mode);
    QString key_;
};

} // namespace mirl
