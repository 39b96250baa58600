#include "archive/ArchiveRun.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/accounts/History.h"
#include "core/fields/FieldLists.h"
#include "core/records/ExpiryRules.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/ImageStore.h"
#include "core/store/RowNames.h"
#include "core/store/RowPaths.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreCopies.h"
#include "core/store/StorePaths.h"
#include "core/store/StoreRemoval.h"
#include "core/store/WalkedFolder.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/BoxStyle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace mirl::archive {

namespace {

Q_LOGGING_CATEGORY(lcArchive, "mirl.archive")

// Which file a path names and its size and time of change: a file saved
// again (renamed over) or written in place no longer matches.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    qint64 changed = 0;
    static FileStamp of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }
    // The name itself: a link there is no file that was copied.
    static FileStamp of(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? of(st) : FileStamp();
    }
    static FileStamp of(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? of(st) : FileStamp();
    }
    bool operator==(const FileStamp&) const = default;
};

// The archive tree below a root.
QString imagesTree(const QString& root) {
    return archiveRootText(root) + core::kImagesFolder;
}

} // namespace

QString dateText(const QDate& day) {
    return day.toString(QStringLiteral("MM/dd/yyyy"));
}

QString folderKey(qint32 mainID) {
    return QLatin1Char('F') + QString::number(mainID);
}

qint32 folderOfKey(const QString& key) {
    bool ok = false;
    const qint32 id = key.mid(1).toInt(&ok);
    return ok ? id : 0;
}

QString archiveRootText(const QString& typed) {
    QString root = typed.trimmed();
    if (root.isEmpty()) return root;
    while (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    if (root == QLatin1String("/")) return root;
    return root + QLatin1Char('/');
}

QString archiveRootClash(core::Link& link, const QString& root) {
    const QString tree = imagesTree(root);
    if (core::treesOverlap(tree, core::slashes(link.ImageStoragePath.trimmed())) ||
        core::treesOverlap(root.trimmed(), core::slashes(link.ImageStoragePath.trimmed())))
        return QStringLiteral("the image store");
    const db::Recordset jobs = link.sharedConn().query(
        QStringLiteral("select JobName, JobFolder from tblJobs where JobFolder is not null and JobFolder <> ''"));
    for (int r = 0; r < jobs.recordCount(); ++r) {
        const QString folder = core::slashes(jobs.valueAt(r, 1).toString().trimmed());
        const QString area = archiveRootText(folder) + core::kImagesFolder;
        if (core::treesOverlap(tree, area) || core::treesOverlap(tree, folder))
            return QStringLiteral("the batch area of job ") + jobs.valueAt(r, 0).toString();
    }
    return {};
}

QList<ExpiredFolder> listExpiredFolders(core::Link& link, Filter filter, const QDate& day, const QDate& from,
                                        const QDate& to, const std::function<void(int, int)>& progress) {
    db::Connection& conn = link.sharedConn();
    const db::SqlDialect& d = conn.dialect();
    // Each day is taken whole, whatever time of day a row's date carries.
    QString where;
    QVariantList values;
    switch (filter) {
    case AllExpired:
        where = QStringLiteral("ExpDate < ?");
        values << d.dateValue(QDate::currentDate().addDays(1));
        break;
    case OneDate:
        where = QStringLiteral("ExpDate >= ? and ExpDate < ?");
        values << d.dateValue(day) << d.dateValue(day.addDays(1));
        break;
    case DateRange:
        where = QStringLiteral("ExpDate >= ? and ExpDate < ?");
        values << d.dateValue(from) << d.dateValue(to.addDays(1));
        break;
    }
    const db::Recordset rows = conn.query(
        QStringLiteral("select MainID, DocID, ExpDate from tblArch where ") + where +
            QStringLiteral(" and ") + core::pendingExpiryCondition() + QStringLiteral(" order by ExpDate"),
        values);
    const int n = rows.recordCount();
    QList<ExpiredFolder> folders;
    if (n == 0) return folders;

    QString columns = core::GetFolderFieldListAliased(link);
    if (columns.isEmpty()) columns = QStringLiteral("f.*");
    const QString folderSql =
        QStringLiteral("select ") + columns + QStringLiteral(" from tblMain f where f.MainID = ?");
    QHash<qint32, int> listed;  // MainID -> index in `folders`
    QSet<qint32> gone;          // folders deleted since their rows were read
    for (int r = 0; r < n; ++r) {
        const qint32 mainID = rows.valueAt(r, 0).toInt();
        const qint32 docID = rows.valueAt(r, 1).toInt();
        // A folder's own row names its expiry date, whichever row listed it.
        const QString expiration =
            docID == 0 ? QStringLiteral(" ^ Expiration Date:=(") +
                             dateText(db::SqlDialect::toDateTime(rows.valueAt(r, 2)).date()) +
                             QLatin1Char(')')
                       : QString();
        if (mainID != 0 && !gone.contains(mainID)) {
            const auto at = listed.constFind(mainID);
            if (at != listed.constEnd()) {
                ExpiredFolder& f = folders[*at];
                if (!expiration.isEmpty() && !f.text.contains(QStringLiteral(" ^ Expiration Date:=(")))
                    f.text += expiration;
            } else {
                const db::Recordset folder = conn.query(folderSql, {mainID});
                if (folder.recordCount() > 0) {
                    listed.insert(mainID, int(folders.size()));
                    folders.append({mainID, core::folderEntryText(folder, 0) + expiration});
                } else {
                    gone.insert(mainID);
                }
            }
        }
        if (progress) progress(r + 1, n);
    }
    return folders;
}

void setFolderExpiry(core::Link& link, const QList<qint32>& folders, const QDate& day) {
    db::Connection& conn = link.sharedConn();
    const QVariant value = conn.dialect().dateValue(day);
    db::Transaction t(conn);
    for (const qint32 mainID : folders)
        conn.exec(QStringLiteral("update tblarch set expdate=? where mainid=?"), {value, mainID});
    t.commit();
}

int documentCount(core::Link& link, const QList<qint32>& folders) {
    if (folders.isEmpty()) return 0;
    QStringList marks;
    QVariantList values;
    for (const qint32 f : folders) {
        marks << QStringLiteral("?");
        values << f;
    }
    const db::Recordset rs = link.sharedConn().query(
        QStringLiteral("select count(*) from tblDocuments where MainID in (") + marks.join(QLatin1Char(',')) +
            QLatin1Char(')'),
        values);
    return rs.recordCount() ? rs.valueAt(0, 0).toInt() : 0;
}

ArchiveRun::ArchiveRun(core::Session& s, const QString& root) : s_(s), root_(root) {
    filemodes::addSharedTree(root);
}

core::Outcome ArchiveRun::prepareRoot(core::Link& link, const QString& root) {
    const auto refused = [](const QString& text, const QString& title) {
        return core::Outcome::stopped({text, ui::vbExclamation, title});
    };
    const QString invalid = QStringLiteral("Invalid archive path. Please enter a different path.");
    if (!QFileInfo(root).isAbsolute()) return refused(invalid, ui::programTitle());
    // Emptying or purging one tree must never reach into another.
    const QString clash = archiveRootClash(link, root);
    if (!clash.isEmpty())
        return refused(QStringLiteral("The archive path may not share folders with ") + clash +
                           QStringLiteral(". Please enter a different path."),
                       QStringLiteral("Archive Path"));
    // Files moved where no read would count them would be as good as lost.
    const QString refusal =
        core::archiveRootRefusal(root, link.ImageStoragePath, core::archiveFolders(link.ImageStoragePath));
    if (!refusal.isEmpty())
        return refused(refusal + QStringLiteral(" Please enter a different path."),
                       QStringLiteral("Archive Path"));
    // Made with the store's group and modes, like everything below it.
    filemodes::addSharedTree(root);
    if (QFileInfo(root).isDir()) return {};
    return core::Outcome::ask({root + QStringLiteral(" does not exists. Create it?"),
                               ui::vbYesNo | ui::vbQuestion, QStringLiteral("Archive Path")},
                              [root, refused, invalid](int answer) {
                                  if (answer != ui::vbYes) return core::Outcome::cancelled();
                                  if (!core::CreateFolderPath(root))
                                      return refused(invalid, ui::programTitle());
                                  return core::Outcome();
                              });
}

QList<qint32> ArchiveRun::documentsOf(qint32 mainID) {
    const db::Recordset rs = s_.link.sharedConn().query(
        QStringLiteral("select MainID, DocID from tblDocuments where MainID = ? order by DocID"), {mainID});
    QList<qint32> docs;
    for (int r = 0; r < rs.recordCount(); ++r)
        docs << rs.valueAt(r, 1).toInt();
    return docs;
}

namespace {

// A batch holds at most this much before it is made durable and recorded.
// Each of its store files stays locked and open (the copy is checked against
// the very file copied), two descriptors each, until the batch is recorded:
// a batch takes at most a quarter of the descriptors the process may open
// (128 files under the usual limit of 1,024).
int batchDocuments() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 500;
    // Each document holds its lock and its opened file until the commit.
    return int(std::clamp<rlim_t>(limit.rlim_cur / 8, 16, 500));
}
constexpr qint64 kBatchBytes = qint64(1) << 30;

} // namespace

struct ArchiveRun::Batch {
    explicit Batch(const QString& store) : storePaths(store) {}
    core::DurableCopies copies;
    QString folderMade;            // the archive folder known to exist
    HeldFolderPtr target;          // that folder, as walked from the archive root
    core::ConfinedPaths storePaths; // the store files, their folders resolved once
    core::StoredFolders folders;    // their folders, walked once and held
    QVariantList docs;   // DocIDs whose rows the commit writes
    QStringList copyOf;  // each one's ImagePath in the archive tree ("" when it has no file)
    QSet<QString> targets; // the copies made or kept
    // A store file copied, for its deletion after the commit: as it was when
    // copied (checked again before it goes), the file its row names and the
    // document of that row.
    struct Source {
        QString path;  // as confined to the store
        QString file;  // as namedPath gives it
        QString shown; // for the box
        qint32 doc = 0;
        FileStamp copied;
    };
    QList<Source> sources;
    // The store files' locks, held from the copy until the file is removed:
    // a page saved into one meanwhile would go with it.
    std::vector<FileLock> locks;
};

QHash<qint32, core::StoredFileRow> ArchiveRun::pathRowsOf(qint32 mainID) {
    // Each document's first path row, as the per-document read takes it.
    db::Recordset rs = s_.link.sharedConn().query(
        QStringLiteral("select DocID, ImagePath, ArchPath, ArchDate from tblDocPath where DocID in "
                       "(select DocID from tblDocuments where MainID = ?) order by DocID, DocPathID"),
        {mainID});
    QHash<qint32, core::StoredFileRow> rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const qint32 doc = rs.value(0).toInt();
        if (!rows.contains(doc)) rows.insert(doc, core::storedFileRow(rs));
    }
    return rows;
}

bool ArchiveRun::deletedMeanwhile(qint32 docID, bool fileRow) {
    try {
        const db::Recordset rs = s_.link.sharedConn().query(
            fileRow ? QStringLiteral("select DocID from tblDocPath where DocID = ?")
                    : QStringLiteral("select DocID from tblDocuments where DocID = ?"),
            {docID});
        if (rs.recordCount() > 0) return false;
    } catch (const std::exception& e) {
        qCWarning(lcArchive) << "document" << docID << "not checked again:" << e.what();
        return false;
    }
    ++notArchived_;
    return true;
}

bool ArchiveRun::leftByStoppedRun(qint32 docID, const core::StoredFileRow& row, const QString& imagePath) {
    const QString store = s_.link.ImageStoragePath;
    const core::DocumentFile was = core::resolveDocumentFile(
        core::FileTrees{QString(), core::trustedArchiveRoots(s_.link.sharedConn(), store)}, row);
    if (!was.ok()) return false;
    inHand_.insert(docID);
    if (store.trimmed().isEmpty()) return true;
    // The store's copy, if one is left, reached as every stored file is:
    // through its folders walked from the store's root. A name refused there
    // (a link at it or on its way) is another's doing: it stays, and is told.
    QString why;
    bool missing = false;
    const OpenedFilePtr opened = core::openStoredFile(store, imagePath, why, &missing);
    if (!opened) {
        if (!missing)
            passedOver_.append({QStringLiteral("Document %1: %2").arg(QString::number(docID), why), {}});
        return true;
    }
    // It goes only as the copy, and only while its name still leads to the
    // very file compared: a save put in its place stays, and so does what
    // another put there meanwhile, told.
    const FileLock lock(opened->at());
    if (!core::sameFileContent(*opened, *was.file)) return true;
    core::seam::reach("left copy compared");
    // Nor while another document's row still reads it.
    if (freeOfOtherRows({docID}, {imagePath}, {opened->at().path()}).isEmpty()) return true;
    if (!core::WalkedFolder(opened->at().folder(), {}, {})
             .removeFile(opened->at().name(), core::HeldLock::Keep, opened.get(), &why))
        passedOver_.append({QStringLiteral("Document %1: %2 stays: %3.")
                                .arg(QString::number(docID), opened->at().path(), why),
                            {}});
    return true;
}

QList<int> ArchiveRun::freeOfOtherRows(const QList<qint32>& docs, const QStringList& files,
                                       const QStringList& shown) {
    QSet<int> named;
    QHash<int, qint32> by;
    QString unknown;
    try {
        named = core::namedByRows(s_.link.sharedConn(), files, true, inHand_, &by);
    } catch (const MirlError& e) {
        unknown = e.description();
    }
    QList<int> free;
    for (int i = 0; i < files.size(); ++i) {
        const QString key = core::namedFileKey(files[i]);
        QString why;
        if (!unknown.isEmpty())
            why = QStringLiteral("whether another row names it could not be checked (%1)").arg(unknown);
        else if (named.contains(i))
            why = by.value(i) ? QStringLiteral("the row of document %1 names it too").arg(by.value(i))
                              : QStringLiteral("another row names it too");
        if (!why.isEmpty()) {
            passedOver_.append(
                {QStringLiteral("Document %1: %2 stays: %3.").arg(QString::number(docs[i]), shown[i], why),
                 key});
            continue;
        }
        // It goes after all: what was told of it for another document no longer holds.
        passedOver_.removeIf([&key](const PassedOver& p) { return p.file == key; });
        free << i;
    }
    return free;
}

void ArchiveRun::tellPassedOver() {
    if (passedOver_.isEmpty()) return;
    for (const PassedOver& p : std::as_const(passedOver_))
        qCWarning(lcArchive).noquote() << "store file passed over:" << p.line;
    // A few lines name the files; the log names every one.
    constexpr qsizetype kShown = 10;
    QStringList lines;
    for (qsizetype i = 0; i < passedOver_.size() && i < kShown; ++i)
        lines << passedOver_[i].line;
    if (passedOver_.size() > kShown)
        lines << QStringLiteral("... and %1 more, which the log names.").arg(passedOver_.size() - kShown);
    told_.add(core::Outcome::stopped(
        {QStringLiteral("These documents are archived; their files in the image store were passed over "
                        "and left as they are:\n") +
             lines.join(QLatin1Char('\n')),
         ui::vbExclamation, QStringLiteral("Archive")}));
    passedOver_.clear();
}

ArchiveRun::Step ArchiveRun::addCopy(qint32 docID, const core::StoredFileRow& row, const QString& imagePath,
                                     Batch& batch) {
    const QString store = s_.link.ImageStoragePath;
    const QString folderName = imagePath.section(QLatin1Char('/'), 0, 0);
    const QString target = imagesTree(root_) + QLatin1Char('/') + imagePath;
    const QString targetDir = QFileInfo(target).absolutePath();
    if (targetDir != batch.folderMade) {
        // Made and held through the folders walked from the archive root: a
        // link put in place of one of them leads nowhere.
        const filemodes::HeldPath made = filemodes::heldFolder(targetDir, true, root_);
        if (!made.ok()) {
            stop(core::Outcome::stopped({QStringLiteral("Unable to create ") + imagesTree(root_) +
                                             QLatin1Char('/') + folderName + QStringLiteral(". ") +
                                             made.refusal,
                                         ui::vbExclamation, QStringLiteral("Create Folder")}));
            return Step::Stop;
        }
        batch.target = made.folder;
    }
    batch.folderMade = targetDir;
    const FileAt targetAt(batch.target, QFileInfo(target).fileName());
    const QString source = batch.storePaths(imagePath);
    const bool noStore = store.trimmed().isEmpty();
    const bool locked = !noStore && !source.isEmpty() && QFileInfo(QFileInfo(source).path()).isDir();
    if (locked) batch.locks.emplace_back(source);
    // Opened once, under its lock, through the store's folders: what is
    // copied, compared and stamped is this very file.
    QString why;
    bool missing = noStore, failed = false;
    const OpenedFilePtr opened =
        noStore ? nullptr : core::openStoredFile(store, imagePath, why, &missing, &failed, &batch.folders);
    // The system's refusal (out of descriptors) stops the run as any failure.
    if (failed) core::failInStore(err::PathFileAccess, why);
    if (!opened) {
        if (!noStore && missing && deletedMeanwhile(docID, true)) {
            if (locked) batch.locks.pop_back();
            return Step::Passed;
        }
        stop(core::Outcome::stopped({missing ? QStringLiteral("File not found. ") + store + row.imagePath
                                             : QStringLiteral("Document %1 was not archived: %2").arg(docID).arg(why),
                                     ui::vbExclamation, QStringLiteral("File Not Found")}));
        return Step::Stop;
    }
    // A whole copy left by a run that stopped before its row was written is
    // taken as it is; any other file of that name stops the run, since the
    // row's ImagePath cannot name another. Documents of the batch that name
    // one file share its one copy.
    core::seam::reach("copying");
    struct stat there {};
    if (!batch.targets.contains(target)) {
        if (targetAt.status(there) && core::sameFileContent(*opened, targetAt))
            batch.copies.keep(targetAt);
        else
            batch.copies.add(opened, targetAt);
        batch.targets.insert(target);
    }
    batch.sources.append({source, imagePath, opened->at().path(), docID, FileStamp::of(opened->fd())});
    core::seam::reach("copied");
    return Step::Added;
}

bool ArchiveRun::SetArch(qint32 docID, const QHash<qint32, core::StoredFileRow>& rows, Batch& batch) {
    // A document deleted meanwhile leaves nothing of its own in the batch.
    const size_t locksBefore = batch.locks.size();
    try {
        const auto found = rows.constFind(docID);
        if (found == rows.constEnd()) {
            deletedMeanwhile(docID, false);
            return true;
        }
        const core::StoredFileRow& row = *found;
        // The file the program reads for the row; a path that leaves the
        // store keeps its spelling, for the refusal that names it.
        const QString stored = core::slashes(row.imagePath.trimmed());
        const QString named = core::namedPath(stored);
        const QString imagePath = named.isEmpty() ? stored : named;
        if (row.archived && !imagePath.isEmpty() && leftByStoppedRun(docID, row, imagePath)) return true;
        if (!imagePath.isEmpty()) {
            const Step step = addCopy(docID, row, imagePath, batch);
            if (step != Step::Added) return step == Step::Passed;
        }
        batch.docs << docID;
        batch.copyOf << imagePath;
        return true;
    } catch (const std::exception& e) {
        if (deletedMeanwhile(docID, true)) {
            batch.locks.erase(batch.locks.begin() + qsizetype(locksBefore), batch.locks.end());
            return true;
        }
        stopFailed(e);
        return false;
    }
}

bool ArchiveRun::commit(Batch& batch, qint32 mainID) {
    if (batch.docs.isEmpty()) return true;
    db::Connection& conn = s_.link.sharedConn();
    QSet<qint32> written;
    try {
        // The copies are on the disc before any row names them.
        batch.copies.place();
        {
            db::Transaction t(conn);
            // No row names a root the site has not recorded.
            core::recordArchiveRoot(conn, root_);
            const QVariant now = conn.dialect().dateValue(QDateTime::currentDateTime());
            for (qsizetype at = 0; at < batch.docs.size(); at += 500) {
                const QVariantList part = batch.docs.mid(at, 500);
                QVariantList values{root_, now, mainID};
                values += part;
                // A document counts as archived only where its row changed:
                // one deleted meanwhile has none.
                const db::Recordset changed = conn.query(
                    QStringLiteral("update tblDocPath set ArchPath = ?, ArchDate = ?, MainID = ? where DocID in (") +
                        QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                        QStringLiteral(") returning DocID"),
                    values);
                for (int r = 0; r < changed.recordCount(); ++r)
                    written.insert(changed.valueAt(r, 0).toInt());
            }
            core::seam::reach("rows");
            t.commit();
        }
        core::seam::reach("committed");
    } catch (const std::exception& e) {
        // The rows were not written: the store files stay the documents' files.
        batch.copies.undo();
        stopFailed(e);
        return false;
    }
    for (const qint32 doc : std::as_const(written))
        inHand_.insert(doc);
    // Each store file goes only as it was copied. Nothing can have saved it
    // while its lock was held; one changed all the same (by a writer that
    // does not lock) stays, and the live file is what the document shows.
    QList<qint32> docs;
    QStringList files, shown, paths;
    for (const Batch::Source& source : std::as_const(batch.sources)) {
        if (FileStamp::of(source.path) == source.copied) {
            docs << source.doc;
            files << source.file;
            shown << source.shown;
            paths << source.path;
        } else if (QFileInfo::exists(source.path)) {
            qCWarning(lcArchive) << "store file kept, it changed after it was archived:" << source.path;
        }
    }
    // And only while no other document's row reads it.
    QStringList unnamed;
    if (!files.isEmpty())
        for (const int i : freeOfOtherRows(docs, files, shown))
            unnamed << paths[i];
    core::removeInsideTree(s_.link.ImageStoragePath, unnamed);
    // The copies of documents deleted meanwhile are no row's: they go.
    QList<core::NamedFile> orphans;
    for (qsizetype i = 0; i < batch.docs.size(); ++i) {
        if (written.contains(batch.docs[i].toInt())) {
            ++archived_;
            continue;
        }
        ++notArchived_;
        if (!batch.copyOf[i].isEmpty())
            orphans.append({imagesTree(root_), batch.copyOf[i], batch.copyOf[i], false, root_});
    }
    if (!orphans.isEmpty()) {
        qCWarning(lcArchive) << orphans.size() << "documents were deleted while they were archived; their copies go";
        core::removeFilesOfRows(conn, orphans);
        core::removeEmptyFolder(imagesTree(root_) + QLatin1Char('/') + core::storeFolderName(mainID));
    }
    batch.locks.clear();
    return true;
}

void ArchiveRun::stop(core::Outcome why) {
    stopping_ = stopping_ ? std::move(*stopping_).endWith(std::move(why)) : std::move(why);
}

void ArchiveRun::stopFailed(const std::exception& e) {
    stop(core::Outcome::failed(QStringLiteral("SetArch"), e));
}

core::Outcome ArchiveRun::markFolder(qint32 mainID) {
    db::Connection& conn = s_.link.sharedConn();
    db::Transaction t(conn);
    conn.exec(QStringLiteral("update tblArch set Arch = 1 where MainID = ?"), {mainID});
    t.commit();
    return core::LogHistory(s_, core::hist::Archive, mainID, 0);
}

core::Result<FolderEnd> ArchiveRun::archiveFolder(qint32 mainID, const std::function<void()>& afterDocument) {
    told_ = {};
    const FolderEnd end = runFolder(mainID, afterDocument);
    // What stopped it comes last, after what the documents before it left.
    if (stopping_) {
        tellPassedOver();
        told_ = std::move(told_).endWith(std::move(*stopping_));
        stopping_.reset();
    }
    return {end, std::exchange(told_, {})};
}

FolderEnd ArchiveRun::runFolder(qint32 mainID, const std::function<void()>& afterDocument) {
    const QList<qint32> docs = documentsOf(mainID);
    if (docs.isEmpty()) return FolderEnd::NoDocuments;
    core::seam::reach("listed");
    QHash<qint32, core::StoredFileRow> rows;
    try {
        rows = pathRowsOf(mainID);
    } catch (const std::exception& e) {
        stopFailed(e);
        return FolderEnd::Stopped;
    }
    auto batch = std::make_unique<Batch>(s_.link.ImageStoragePath);
    const int batchSize = batchDocuments();
    const int archivedBefore = archived_, goneBefore = notArchived_;
    for (const qint32 docID : docs) {
        if (!SetArch(docID, rows, *batch)) {
            // The documents before it stay archived.
            commit(*batch, mainID);
            return FolderEnd::Stopped;
        }
        if (afterDocument) afterDocument();
        if (batch->docs.size() >= batchSize || batch->copies.bytes() >= kBatchBytes) {
            if (!commit(*batch, mainID)) return FolderEnd::Stopped;
            batch = std::make_unique<Batch>(s_.link.ImageStoragePath);
        }
    }
    if (!commit(*batch, mainID)) return FolderEnd::Stopped;
    tellPassedOver();
    // Every document deleted meanwhile (the folder with them): nothing of
    // it was archived.
    const FolderEnd end =
        archived_ == archivedBefore && notArchived_ > goneBefore ? FolderEnd::Gone : FolderEnd::Archived;
    if (end == FolderEnd::Archived) told_.add(markFolder(mainID));
    // Its store folder holds nothing of its documents now: the lone lock
    // file goes with it, unless anyone put something there meanwhile.
    if (!s_.link.ImageStoragePath.trimmed().isEmpty())
        core::removeEmptyFolder(QDir::cleanPath(s_.link.ImageStoragePath) + QLatin1Char('/') +
                                core::storeFolderName(mainID));
    return end;
}

// ---------------------------------------------------------------------------
// The run over the window's list

struct ArchiveRun::Walk {
    QList<ListedFolder> folders;
    std::function<void()> afterDocument;
    std::function<void(int, FolderEnd)> folderDone;
};

core::Outcome ArchiveRun::archiveFolders(const QList<ListedFolder>& folders,
                                         const std::function<void(int, int)>& progress,
                                         const std::function<void(int, FolderEnd)>& folderDone) {
    QList<qint32> ticked;
    for (const ListedFolder& f : folders)
        if (f.ticked) ticked << f.mainID;
    const int total = documentCount(s_.link, ticked);
    if (progress) progress(0, total);
    auto done = std::make_shared<int>(0);
    auto walk = std::make_shared<const Walk>(Walk{folders,
                                                  [progress, done, total] {
                                                      if (progress) progress(++*done, total);
                                                  },
                                                  folderDone});
    return walkFrom(walk, int(folders.size()) - 1);
}

core::Outcome ArchiveRun::walkFrom(const std::shared_ptr<const Walk>& walk, int index) {
    for (; index >= 0; --index) {
        const ListedFolder& f = walk->folders[index];
        s_.handover.CurrentMainID = f.mainID;
        if (!f.ticked) continue;
        core::Result<FolderEnd> r = archiveFolder(f.mainID, walk->afterDocument);
        // No further folder, no completion: its box is the run's last.
        if (r.value == FolderEnd::Stopped) return std::move(r.outcome);
        return std::move(r.outcome).thenShown([this, walk, index, end = r.value] {
            if (walk->folderDone) walk->folderDone(index, end);
            return walkFrom(walk, index - 1);
        });
    }
    return {};
}

core::Outcome ArchiveRun::completed() const {
    const QString text =
        notArchived_ > 0
            ? QStringLiteral("Completed. %1 of %2 documents were archived; %3 were deleted meanwhile "
                             "and were not archived.")
                  .arg(archived_)
                  .arg(archived_ + notArchived_)
                  .arg(notArchived_)
            : QStringLiteral("Completed successfully.");
    // Done, with its one box.
    core::Outcome done;
    done.add(core::Outcome::stopped({text, ui::vbInformation}));
    return done;
}

} // namespace mirl::archive
