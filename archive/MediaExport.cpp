#include "archive/MediaExport.h"

#include "archive/ArchiveRun.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/settings/DSNStore.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/ImageStore.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreCopies.h"
#include "core/store/StorePaths.h"
#include "core/store/WalkedFolder.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Hourglass.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::archive {

namespace {

const QString kMediaExportSource = QStringLiteral("ViewMedia");

QByteArray encoded(const QString& name) {
    return QFile::encodeName(name);
}

// A folder held for this run, or the run fails saying why.
HeldFolderPtr held(const filemodes::HeldPath& folder) {
    if (!folder.ok()) throw MirlError(systemErrorNumber(folder.error), kMediaExportSource, folder.refusal);
    return folder.folder;
}

// The names in the held folder `dir`.
QStringList namesIn(const HeldFolderPtr& dir) {
    return core::WalkedFolder(dir, nullptr, {}).names();
}

// The entry of `dir` named `name` without regard to case ("" when none).
QString entryIgnoringCase(const HeldFolderPtr& dir, const QString& name) {
    struct stat st {};
    if (::fstatat(dir->fd(), encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    for (const QString& e : namesIn(dir))
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    return {};
}

// The folder of `parent` named `wanted` without regard to case, held (no
// link followed); null when there is none.
HeldFolderPtr subfolder(const HeldFolderPtr& parent, const QString& wanted) {
    const QString name = parent ? entryIgnoringCase(parent, wanted) : QString();
    return name.isEmpty() ? HeldFolderPtr() : filemodes::foldersBelow(parent, {name}, false).folder;
}

void failExport(long number, const QString& text) {
    throw MirlError(number, kMediaExportSource, text);
}

// Moves `name` of `from` to `to` (held folders both), replacing a file
// there (never a folder).
void moveInto(const HeldFolderPtr& from, const QString& name, const HeldFolderPtr& to,
              const QString& target) {
    if (::renameat(from->fd(), encoded(name).constData(), to->fd(), encoded(target).constData()) != 0)
        failExport(err::PathFileAccess,
                   QStringLiteral("Cannot move %1/%2 to %3/%4: %5")
                       .arg(from->path(), name, to->path(), target, systemErrorText(errno)));
}
void moveInto(const HeldFolderPtr& from, const QString& name, const HeldFolderPtr& to) {
    moveInto(from, name, to, name);
}

// A viewer medium is made to be handed on: every account that holds it
// reads its files, its databases included, and runs its programs, whatever
// the output folder gives others. Nothing becomes writable for them. Given
// on what was opened (`fd`), never by a name.
void openToAll(int fd, const QString& shown) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwSystemError(errno, kMediaExportSource,
                         QStringLiteral("Cannot read the permissions of ") + shown);
    const mode_t was = st.st_mode & 07777;
    mode_t mode = was | S_IRGRP | S_IROTH;
    if (S_ISDIR(st.st_mode) || (was & S_IXUSR)) mode |= S_IXGRP | S_IXOTH;
    mode &= ~mode_t(S_IWOTH);
    if (mode != was && ::fchmod(fd, mode) != 0)
        throwSystemError(errno, kMediaExportSource,
                         QStringLiteral("Cannot give every account access to ") + shown);
}

// The same for the held folder `dir` and all below it; a link is left as
// it is.
void openTreeToAll(const HeldFolderPtr& dir) {
    openToAll(dir->fd(), dir->path());
    for (const QString& e : namesIn(dir)) {
        const QString shown = dir->path() + QLatin1Char('/') + e;
        const int fd =
            ::openat(dir->fd(), encoded(e).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) continue;
        if (fd < 0)
            throwSystemError(errno, kMediaExportSource,
                             QStringLiteral("Cannot give every account access to ") + shown);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            openTreeToAll(HeldFolder::adopt(fd, shown));
            continue;
        }
        try {
            openToAll(fd, shown);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

// Empties the held folder `dir` and all below it, then removes it from
// `parent` while its name there is still it: through the folders
// themselves, a link is removed and never followed.
void removeTree(const HeldFolderPtr& parent, const HeldFolderPtr& dir, const QString& name) {
    for (const QString& e : namesIn(dir)) {
        if (::unlinkat(dir->fd(), encoded(e).constData(), 0) == 0 || errno != EISDIR) continue;
        const int fd =
            ::openat(dir->fd(), encoded(e).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) removeTree(dir, HeldFolder::adopt(fd, dir->path() + QLatin1Char('/') + e), e);
    }
    if (dir->isNamed(*parent, name)) ::unlinkat(parent->fd(), encoded(name).constData(), AT_REMOVEDIR);
}

// Copies a program file into the held folder `target` when the
// installation has it; it stays runnable.
void copyIfPresent(const QString& source, const HeldFolderPtr& target) {
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0) ::close(in);
        return;
    }
    try {
        core::copyOpenedFile(in, source, FileAt(target, QFileInfo(source).fileName()),
                             (st.st_mode & 0777) | S_IRUSR | S_IWUSR);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

// The installation's viewer edition, which the medium carries: the program
// and the folder of its own libraries (as cmake/Install.cmake lays it out).
const char* const kViewerProgram = "Mirl2004Viewer";
const char* const kViewerLibraries = "lib";

QString viewerFolder() {
    return folders::programFolder() + QStringLiteral("/Viewer");
}

// Copies the files of `source` (not its sub-folders) into `name` of the
// held folder `parent`, made when missing.
void copyFolderFiles(const QString& source, const HeldFolderPtr& parent, const QString& name) {
    const HeldFolderPtr target = held(filemodes::openOrMakeFolder(parent, name));
    for (const QFileInfo& f : QDir(source).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        copyIfPresent(f.filePath(), target);
}

// Copies a document's file into the held folder `folder` of the medium
// under its own name, or "<base>_<n>.<ext>" when another document of the
// folder has taken it (names compare without case, as on the discs media
// are written to).
QString copyDocumentFile(const OpenedFile& source, const HeldFolderPtr& folder, const QString& wanted,
                         QSet<QString>& used) {
    QString name = wanted;
    const QFileInfo wi(wanted);
    for (int n = 1; used.contains(name.toLower()); ++n)
        name = wi.completeSuffix().isEmpty()
                   ? QStringLiteral("%1_%2").arg(wi.baseName()).arg(n)
                   : QStringLiteral("%1_%2.%3").arg(wi.baseName()).arg(n).arg(wi.completeSuffix());
    used.insert(name.toLower());
    core::copyOpenedFile(source.fd(), source.at().path(), FileAt(folder, name));
    return name;
}

// The file a tblDocPath row names, opened through its tree's folders: its
// ImagePath through the resolver (live store, else the archive), or its
// ObjectPath below the store. Missing or refused: 53, naming the document
// and why.
struct SourceFile {
    OpenedFilePtr file;
    QString path; // for messages and the copy's name
    bool fromObjectPath = false;
};
SourceFile documentFile(const core::FileTrees& trees, const db::Recordset& pathRow, qint32 docID) {
    SourceFile f;
    const core::StoredFileRow row = core::storedFileRow(pathRow);
    const auto refused = [docID](const QString& why) {
        failExport(err::FileNotFound, QStringLiteral("Document %1 was not exported: %2").arg(docID).arg(why));
    };
    const auto missing = [docID](const QString& path) {
        failExport(err::FileNotFound,
                   QStringLiteral("File not found: %1 (document %2).").arg(path).arg(docID));
    };
    if (!row.imagePath.trimmed().isEmpty()) {
        const core::DocumentFile found = core::resolveDocumentFile(trees, row);
        if (!found.ok() && !found.refused) {
            const QString looked = row.archived && !found.archived.isEmpty() ? found.archived : found.live;
            missing(looked.isEmpty() ? row.imagePath : looked);
        }
        if (!found.ok()) refused(found.refusal);
        f.file = found.file;
        f.path = found.path;
        return f;
    }
    const QString object = pathRow.hasField(QStringLiteral("ObjectPath"))
                               ? core::slashes(pathRow.text(QStringLiteral("ObjectPath")).trimmed())
                               : QString();
    QString why;
    bool gone = true;
    if (!trees.store.trimmed().isEmpty()) f.file = core::openStoredFile(trees.store, object, why, &gone);
    if (!f.file && gone) missing(core::storeFilePath(trees.store, object));
    if (!f.file) refused(why);
    f.path = f.file->at().path();
    f.fromObjectPath = true;
    return f;
}

} // namespace

QString folderNodeText(const QStringList& names, const QList<QVariant>& values) {
    QString text;
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        const QString value = core::listValueText(values[i]);
        if (i == 0) {
            text = names[0] + QStringLiteral(": ") + value;
        } else if (!value.isEmpty()) {
            text += QStringLiteral(" ^ ") + names[i] + QStringLiteral(": ") + value;
        }
    }
    return text;
}

QStringList missingViewerFiles() {
    QStringList missing;
    const QFileInfo program(viewerFolder() + QLatin1Char('/') + QLatin1String(kViewerProgram));
    if (!program.isFile() || !program.isExecutable()) missing << program.filePath();
    const QString libraries = viewerFolder() + QLatin1Char('/') + QLatin1String(kViewerLibraries);
    if (QDir(libraries).isEmpty(QDir::Files)) missing << libraries + QLatin1Char('/');
    return missing;
}

QString defaultOutputPath() {
    const QString program = folders::programFolder();
    const QString installed = program + QStringLiteral("/Export");
    // The folder the medium would be made in, or the one it would be made below.
    const QString made = QFileInfo(installed).isDir() ? installed : program;
    if (::access(QFile::encodeName(made).constData(), W_OK | X_OK) == 0) return installed + QLatin1Char('/');
    return folders::documentsFolder() + QStringLiteral("/Viewer Media/");
}

QString outputPathText(const QString& typed) {
    return archiveRootText(core::slashes(typed));
}

QString mediaOutputClash(core::Session& s, const QString& root) {
    const QString r = QDir::cleanPath(core::slashes(root.trimmed()));
    db::Connection& conn = s.link.sharedConn();
    if (conn.dialect().isSQLite() && core::treesOverlap(r, conn.databaseName()))
        return QStringLiteral("the database");
    if (core::treesOverlap(r, core::slashes(s.link.ImageStoragePath.trimmed())))
        return QStringLiteral("the image store");
    for (const QString& a : core::siteArchiveRoots(conn, s.settings.ArchiveLocation)) {
        const QString tree = archiveRootText(core::slashes(a)) + core::kImagesFolder;
        if (core::treesOverlap(r, tree)) return QStringLiteral("an archive");
    }
    const db::Recordset jobs = conn.query(QStringLiteral(
        "select JobName, JobFolder from tblJobs where JobFolder is not null and JobFolder <> ''"));
    for (int i = 0; i < jobs.recordCount(); ++i) {
        const QString folder = core::slashes(jobs.valueAt(i, 1).toString().trimmed());
        if (core::treesOverlap(r, archiveRootText(folder) + core::kImagesFolder))
            return QStringLiteral("the batch area of job ") + jobs.valueAt(i, 0).toString();
    }
    if (core::treesOverlap(r, QFileInfo(core::DSNStorePath()).absolutePath()))
        return QStringLiteral("the installation's data sources");
    return {};
}

// ---------------------------------------------------------------------------
// The export run

MediaExport::MediaExport(core::Session& s, const QString& outputPath, db::Connection* media)
    : s_(s), media_(media), path_(outputPathText(outputPath)), root_(path_) {
    if (root_.size() > 1) root_.chop(1);
}

namespace {

core::Outcome badSyntax() {
    return core::Outcome::stopped(
        {QStringLiteral("Unable to create folder because of an incorrect syntax.\r\nPlease correct and try "
                        "again."),
         ui::vbCritical, QStringLiteral("Create Folder")});
}

} // namespace

core::Outcome MediaExport::run(const QList<qint32>& nodes, const std::function<void()>& busy,
                               const std::function<void(int)>& progress, const std::function<void()>& pump) {
    written_.clear();
    failure_.clear();
    ended_ = Ended::Declined;
    // A medium without its viewer would look finished and show nothing.
    const QStringList missing = missingViewerFiles();
    if (!missing.isEmpty()) {
        return core::Outcome::stopped(
            {QStringLiteral("The viewer edition that viewer media carry is not installed: ") +
                 missing.join(QStringLiteral(", ")) +
                 (missing.size() > 1 ? QStringLiteral(" are missing.") : QStringLiteral(" is missing.")) +
                 QStringLiteral("\r\nPlease install the viewer edition and try again."),
             ui::vbExclamation, QStringLiteral("Viewer Media")});
    }
    // Refused outright: a medium whose Images folder is another tree.
    if (!QDir::isAbsolutePath(root_) || root_ == QLatin1String("/")) {
        ended_ = Ended::BadSyntax;
        return badSyntax();
    }
    const QString clash = mediaOutputClash(s_, root_);
    if (!clash.isEmpty()) {
        ended_ = Ended::BadSyntax;
        return core::Outcome::stopped({QStringLiteral("The output folder may not share folders with ") +
                                           clash + QStringLiteral(". Please choose a different folder."),
                                       ui::vbExclamation, QStringLiteral("Output Folder")});
    }
    const Work work{nodes, busy, progress, pump};
    if (QFileInfo(root_).isDir()) return askFirst(false, work);
    return core::Outcome::ask(
        {QStringLiteral("Output Folder: ") + root_ + QStringLiteral(" does not exist.\r\nCreate?"),
         ui::vbInformation | ui::vbYesNo, QStringLiteral("Output Folder")},
        [this, work](int answer) {
            if (answer != ui::vbYes) return core::Outcome::cancelled();
            // The top folder of the path (a mount point) must be there already.
            const QString top = QLatin1Char('/') + root_.section(QLatin1Char('/'), 1, 1);
            if (!QFileInfo(top).isDir() || top == root_) {
                ended_ = Ended::BadSyntax;
                return badSyntax();
            }
            try {
                if (!core::CreateFolderPath(root_)) return core::Outcome::cancelled();
            } catch (const MirlError& e) {
                return core::Outcome::stopped(
                    {QStringLiteral("Unable to create ") + root_ + QStringLiteral(". ") + e.description(),
                     ui::vbCritical, QStringLiteral("Create Folder")});
            }
            return askFirst(true, work);
        });
}

core::Outcome MediaExport::askFirst(bool madeRoot, const Work& work) {
    const HeldFolderPtr root = filemodes::heldFolder(root_, false).folder;
    const auto images = [this, madeRoot, work, root] {
        // The new medium's Images folder replaces the old one whole: a file
        // of an earlier export would otherwise stay beside the new ones.
        const HeldFolderPtr images = subfolder(root, core::kImagesFolder);
        if (!images || namesIn(images).isEmpty()) return write(madeRoot, work);
        return core::Outcome::ask(
            {path_ + core::kImagesFolder +
                 QStringLiteral(" folder is not empty. All files within this folder will be deleted. Are "
                                "you sure?"),
             ui::vbExclamation | ui::vbYesNo, QStringLiteral("Delete")},
            [this, madeRoot, work](int answer) {
                return answer == ui::vbYes ? write(madeRoot, work) : core::Outcome::cancelled();
            });
    };
    const HeldFolderPtr db = subfolder(root, QStringLiteral("db"));
    if (!db || entryIgnoringCase(db, QStringLiteral("Mirl.db")).isEmpty()) return images();
    return core::Outcome::ask(
        {path_ + QStringLiteral("db/Mirl.db") +
             QStringLiteral(" file already exists and will be overwritten. Do you want to continue?"),
         ui::vbExclamation | ui::vbYesNo, QStringLiteral("Confirm")},
        [images](int answer) { return answer == ui::vbYes ? images() : core::Outcome::cancelled(); });
}

core::Outcome MediaExport::write(bool madeRoot, const Work& work) {
    // What the run makes below the root takes the root's group and bits.
    filemodes::addSharedTree(root_);
    const core::Box noDatabase{QStringLiteral("Unable to create ") + path_ + QStringLiteral("Database."),
                               ui::vbCritical, QStringLiteral("Create Folder")};

    // Everything is written below a hidden folder of the root first, held
    // and this account's alone until the medium moves into place: nothing
    // in it is reached by a name another account may swap. The databases
    // are written in the private work folder, where the database engine
    // names its files, and copied in once complete.
    const HeldFolderPtr root = filemodes::heldFolder(root_, false).folder;
    HeldFolderPtr staging;
    for (int attempt = 0; root && !staging && attempt < 100; ++attempt) {
        const filemodes::HeldPath made = filemodes::makeFolder(
            root,
            QStringLiteral(".mirl-media-") + QString::number(QRandomGenerator::global()->generate(), 36),
            0700, false);
        if (made.ok()) staging = made.folder;
        if (!made.ok() && made.error != EEXIST) break;
    }
    if (!staging) {
        ended_ = Ended::Failed;
        return core::Outcome::stopped(noDatabase);
    }
    const QString name = QFileInfo(staging->path()).fileName();
    const auto discard = [root, staging, name] { removeTree(root, staging, name); };
    auto scratch = std::make_shared<QTemporaryDir>(folders::workFolderTemplate());
    if (!scratch->isValid()) {
        discard();
        ended_ = Ended::Failed;
        return core::Outcome::stopped(noDatabase);
    }
    const QString database = scratch->filePath(QStringLiteral("Mirl.db"));
    core::Outcome made = writeDatabase(s_.link, database, root_);
    if (made.kind() != core::Outcome::Kind::Done) {
        discard();
        ended_ = Ended::Failed;
        return made;
    }
    // A table left out is told before the writing starts.
    return std::move(made).thenShown([this, madeRoot, work, root, staging, scratch, database, discard] {
        if (work.busy) work.busy();
        try {
            build(staging, database, work.nodes, work.progress, work.pump);
            openTreeToAll(staging);
            if (madeRoot) openToAll(root->fd(), root->path());
            install(root, staging);
        } catch (const std::exception& e) {
            // The folder in progress is not kept.
            if (media_ && media_->isOpen()) media_->close();
            written_.clear();
            failure_ =
                sourceNumberDescription(currentError(kMediaExportSource, QString::fromLocal8Bit(e.what())));
            discard();
            ended_ = Ended::Failed;
            return core::Outcome();
        }
        discard();
        ended_ = Ended::Done;
        return core::Outcome();
    });
}

void MediaExport::build(const HeldFolderPtr& staging, const QString& database, const QList<qint32>& nodes,
                        const std::function<void(int)>& progress, const std::function<void()>& pump) {
    const HeldFolderPtr images = held(filemodes::openOrMakeFolder(staging, core::kImagesFolder));
    const HeldFolderPtr help = held(filemodes::openOrMakeFolder(staging, QStringLiteral("Help")));
    const HeldFolderPtr client = held(filemodes::openOrMakeFolder(staging, QStringLiteral("client")));
    const QString program = folders::programFolder();
    const QString viewer = viewerFolder();
    copyIfPresent(program + QStringLiteral("/Help/Mirl2004.html"), help);
    for (const char* f : {"autorun", "autorun.sh", ".autorun", "mirl2004.png", "Readme.txt", kViewerProgram})
        copyIfPresent(viewer + QLatin1Char('/') + QLatin1String(f), staging);
    copyFolderFiles(viewer + QLatin1Char('/') + QLatin1String(kViewerLibraries), staging,
                    QLatin1String(kViewerLibraries));
    copyIfPresent(viewer + QStringLiteral("/client/viewersetup"), client);

    db::Connection own;
    db::Connection& media = media_ ? *media_ : own;
    OpenConnection(media, database);
    int done = 0;
    for (const qint32 mainID : nodes) {
        if (mainID != 0) exportFolder(media, images, mainID, pump);
        if (progress) progress(++done);
    }
    media.close();
    // The finished databases, each a database file of the medium's db folder.
    const HeldFolderPtr db = held(filemodes::openOrMakeFolder(staging, QStringLiteral("db")));
    for (const QString& file : {database, QFileInfo(database).dir().filePath(QStringLiteral("DSN.db"))}) {
        const int in = ::open(encoded(file).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throwSystemError(errno, kMediaExportSource, QStringLiteral("Cannot read ") + file);
        const FileAt target(db, QFileInfo(file).fileName());
        try {
            core::copyOpenedFile(in, file, target);
        } catch (...) {
            ::close(in);
            throw;
        }
        ::close(in);
        const int fd = target.open(O_RDONLY);
        if (fd >= 0) {
            filemodes::fitDatabaseFile(fd, db->path());
            ::close(fd);
        }
    }
}

void MediaExport::exportFolder(db::Connection& media, const HeldFolderPtr& images, qint32 mainID,
                               const std::function<void()>& pump) {
    db::Connection& src = s_.link.sharedConn();
    const db::Recordset folder =
        src.query(QStringLiteral("select * from tblMain where MainID = ?"), {mainID});
    if (folder.recordCount() == 0) return;
    db::Transaction tx(media);
    const qint32 newFolder =
        qint32(insertCopy(media, QStringLiteral("tblMain"), folder, 0, QStringLiteral("MainID")));
    HeldFolderPtr imageFolder; // made with the folder's first file
    QSet<QString> used;
    QHash<qint32, qint32> newDoc, newChain;
    const db::Recordset docs =
        src.query(QStringLiteral("select * from tblDocuments where MainID = ? order by DocID"), {mainID});
    // The folder's file and version rows in one query each (a round trip to
    // the server per document costs more than the rest of the export): the
    // row of each document that a query of its own would give first.
    db::Recordset paths =
        src.query(QStringLiteral("select * from tblDocPath where DocID in (select DocID from "
                                 "tblDocuments where MainID = ?) order by DocID, DocPathID"),
                  {mainID});
    const db::Recordset vers = src.query(
        QStringLiteral(
            "select DocID, VerNum, VerDocID, DateCreated from tblVer where MainID = ? order by DocID"),
        {mainID});
    const db::Recordset latests = src.query(
        QStringLiteral(
            "select DocID, VerDocID, DateCreated from tblVerLatest where MainID = ? order by DocID"),
        {mainID});
    const auto firstRows = [](const db::Recordset& rs, int docColumn) {
        QHash<qint32, int> at;
        for (int r = 0; r < rs.recordCount(); ++r)
            at.insert(rs.valueAt(r, docColumn).toInt(), at.value(rs.valueAt(r, docColumn).toInt(), r));
        return at;
    };
    const QHash<qint32, int> pathAt = firstRows(paths, paths.fieldIndex(QStringLiteral("DocID")));
    const QHash<qint32, int> verAt = firstRows(vers, 0), latestAt = firstRows(latests, 0);
    const int docIdAt = docs.fieldIndex(QStringLiteral("DocID"));
    const core::FileTrees trees = core::fileTrees(s_.link);
    for (int r = 0; r < docs.recordCount(); ++r) {
        const qint32 oldID = docs.valueAt(r, docIdAt).toInt();
        const qint32 id =
            qint32(insertCopy(media, QStringLiteral("tblDocuments"), docs, r, QStringLiteral("DocID"),
                              {{QStringLiteral("MainID"), newFolder}}));
        newDoc.insert(oldID, id);

        if (const auto p = pathAt.constFind(oldID); p != pathAt.constEnd()) {
            paths.setAbsolutePosition(*p + 1);
            const SourceFile file = documentFile(trees, paths, oldID);
            const QString folderName = core::storeFolderName(newFolder);
            if (!imageFolder) imageFolder = held(filemodes::openOrMakeFolder(images, folderName));
            const QString name =
                copyDocumentFile(*file.file, imageFolder, QFileInfo(file.path).fileName(), used);
            const QString stored = folderName + QLatin1Char('/') + name;
            media.exec(
                QStringLiteral("INSERT INTO tblDocPath (DocID, ImagePath, ObjectPath) VALUES (?, ?, ?)"),
                {id, file.fromObjectPath ? QString() : stored, file.fromObjectPath ? stored : QString()});
        }

        // Chains keep their versions together under the new number of the
        // chain's first document.
        const auto chainOf = [&](qint32 oldChain) {
            if (!newChain.contains(oldChain)) newChain.insert(oldChain, newDoc.value(oldChain, id));
            return newChain.value(oldChain);
        };
        if (const auto v = verAt.constFind(oldID); v != verAt.constEnd())
            media.exec(QStringLiteral("INSERT INTO tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {newFolder, id, vers.valueAt(*v, 1), chainOf(vers.valueAt(*v, 2).toInt()),
                        portable(vers.valueAt(*v, 3))});
        if (const auto l = latestAt.constFind(oldID); l != latestAt.constEnd())
            media.exec(
                QStringLiteral("INSERT INTO tblVerLatest (MainID, DocID, VerDocID, DateCreated) "
                               "VALUES (?, ?, ?, ?)"),
                {newFolder, id, chainOf(latests.valueAt(*l, 1).toInt()), portable(latests.valueAt(*l, 2))});
        if (pump) pump();
    }
    tx.commit();
    written_ << newFolder;
}

void MediaExport::install(const HeldFolderPtr& root, const HeldFolderPtr& staging) {
    // Written to the disc before anything of the old medium goes.
    ::syncfs(staging->fd());
    // Everything moves between the folders held, each reached from the
    // root without following a link.
    const auto folderIn = [](const HeldFolderPtr& parent, const QString& wanted) {
        const QString found = entryIgnoringCase(parent, wanted);
        return held(filemodes::openOrMakeFolder(parent, found.isEmpty() ? wanted : found));
    };
    // The folders that take files, first: one refused (a link in its
    // place) stops the run before anything moved.
    const HeldFolderPtr db = folderIn(root, QStringLiteral("db"));
    const HeldFolderPtr client = folderIn(root, QStringLiteral("client"));
    const HeldFolderPtr help = folderIn(root, QStringLiteral("Help"));
    // Without its database the medium does not look complete until the end.
    const QString oldDatabase = entryIgnoringCase(db, QStringLiteral("Mirl.db"));
    if (!oldDatabase.isEmpty()) removeDatabaseFile(FileAt(db, oldDatabase));

    // The Images folder and the viewer's libraries are replaced whole.
    const QString oldImages = entryIgnoringCase(root, core::kImagesFolder);
    if (!oldImages.isEmpty()) moveInto(root, oldImages, staging, QStringLiteral(".replaced-images"));
    moveInto(staging, core::kImagesFolder, root);
    const QString libraries = QLatin1String(kViewerLibraries);
    struct stat st {};
    if (::fstatat(root->fd(), encoded(libraries).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
        moveInto(root, libraries, staging, QStringLiteral(".replaced-lib"));
    moveInto(staging, libraries, root);

    const auto filesOf = [](const HeldFolderPtr& dir) {
        QStringList files;
        for (const QString& e : namesIn(dir)) {
            struct stat fst {};
            if (::fstatat(dir->fd(), encoded(e).constData(), &fst, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(fst.st_mode))
                files << e;
        }
        return files;
    };
    for (const auto& [sub, target] :
         {std::pair{QStringLiteral("client"), client}, std::pair{QStringLiteral("Help"), help}}) {
        openToAll(target->fd(), target->path());
        const HeldFolderPtr from = held(filemodes::foldersBelow(staging, {sub}, false));
        for (const QString& f : filesOf(from))
            moveInto(from, f, target);
    }
    for (const QString& f : filesOf(staging))
        moveInto(staging, f, root);

    openToAll(db->fd(), db->path());
    const QString oldStore = entryIgnoringCase(db, QStringLiteral("DSN.db"));
    if (!oldStore.isEmpty() && oldStore != QLatin1String("DSN.db")) removeDatabaseFile(FileAt(db, oldStore));
    const HeldFolderPtr made = held(filemodes::foldersBelow(staging, {QStringLiteral("db")}, false));
    moveInto(made, QStringLiteral("DSN.db"), db);
    moveInto(made, QStringLiteral("Mirl.db"), db);
}

// ---------------------------------------------------------------------------
// The removable disc

QString discDatabasePath(const QString& outputPath) {
    return outputPathText(outputPath) + QStringLiteral("MirlXP AD/DB/MirlXP.db");
}

namespace {

// The disc database's tables, written by column position, as the disc's
// layout is the workspace's.
struct DiscTables {
    QStringList main, docs, paths;
};

DiscTables discTables(db::Connection& disc) {
    const auto columnsOf = [&](const QString& table) {
        QStringList out;
        for (const db::ColumnInfo& c : disc.columns(table))
            out << quoted(c.name);
        return out;
    };
    DiscTables t{columnsOf(QStringLiteral("tblMain")), columnsOf(QStringLiteral("tblDocuments")),
                 columnsOf(QStringLiteral("tblDocPath"))};
    if (t.main.isEmpty() || t.docs.size() < 2 || t.paths.size() < 4)
        failExport(db::err::ItemNotFound,
                   QStringLiteral("The disc database lacks the columns of its tables."));
    return t;
}

// A folder's store folder on the disc, made with its first file.
struct DiscFolder {
    QString name;
    HeldFolderPtr dir;
    QSet<QString> used; // names taken, in lower case
};

// One run's copy of folders to the disc. What it made, files and folders
// each in its held folder, goes again when the run fails.
class DiscCopy {
public:
    DiscCopy(core::Session& s, db::Connection& disc, const QString& path)
        : src_(s.link.sharedConn()), disc_(disc), tables_(discTables(disc)), trees_(core::fileTrees(s.link)),
          path_(path), imagesDir_(path + QStringLiteral("MirlXP AD/Images")) {}

    void copyFolder(qint32 mainID) {
        const db::Recordset folder =
            src_.query(QStringLiteral("select * from tblMain where MainID = ?"), {mainID});
        if (folder.recordCount() == 0) return;
        QList<QPair<int, QVariant>> values;
        for (int i = 1; i < folder.fieldCount(); ++i)
            values << qMakePair(i, folder.valueAt(0, i));
        insertAt(QStringLiteral("tblMain"), tables_.main, values);
        const qint32 newFolder = lastID(QStringLiteral("tblMain"), tables_.main);
        DiscFolder target{core::storeFolderName(newFolder), {}, {}};
        if (!images_) images_ = held(filemodes::heldFolder(imagesDir_, true, path_));
        target.dir = filemodes::foldersBelow(images_, {target.name}, false).folder;
        if (target.dir)
            for (const QString& e : namesIn(target.dir))
                target.used.insert(e.toLower());
        const db::Recordset docs = src_.query(
            QStringLiteral("select * from tblDocuments where MainID = ? order by DocID"), {mainID});
        for (int r = 0; r < docs.recordCount(); ++r)
            copyDocument(docs, r, newFolder, target);
    }

    void removeMade() {
        for (const auto& [f, folder] : created_)
            ::unlinkat(f.dirFd(), f.encodedName().constData(), folder ? AT_REMOVEDIR : 0);
    }

private:
    // The document of row `r` of `docs`, its file copied into `target`.
    void copyDocument(const db::Recordset& docs, int r, qint32 newFolder, DiscFolder& target) {
        QList<QPair<int, QVariant>> dv{{1, newFolder}};
        for (int i = 2; i < docs.fieldCount(); ++i)
            dv << qMakePair(i, docs.valueAt(r, i));
        insertAt(QStringLiteral("tblDocuments"), tables_.docs, dv);
        const qint32 newDoc = lastID(QStringLiteral("tblDocuments"), tables_.docs);
        db::Recordset paths =
            src_.query(QStringLiteral("select * from tblDocPath where DocID = ? order by DocPathID"),
                       {docs.valueAt(r, 0)});
        if (paths.recordCount() == 0) return;
        paths.moveFirst();
        const SourceFile file = documentFile(trees_, paths, docs.valueAt(r, 0).toInt());
        if (!target.dir) {
            const filemodes::HeldPath made = filemodes::openOrMakeFolder(images_, target.name);
            target.dir = held(made);
            if (made.made) created_.prepend({FileAt(images_, target.name), true});
        }
        const QString name =
            copyDocumentFile(*file.file, target.dir, QFileInfo(file.path).fileName(), target.used);
        created_.prepend({FileAt(target.dir, name), false});
        const QString stored = target.name + QLatin1Char('/') + name;
        insertAt(QStringLiteral("tblDocPath"), tables_.paths,
                 {{1, newDoc},
                  {2, file.fromObjectPath ? QString() : stored},
                  {3, file.fromObjectPath ? stored : QString()}});
    }

    void insertAt(const QString& table, const QStringList& cols, const QList<QPair<int, QVariant>>& at) {
        QStringList names;
        QVariantList values;
        for (const auto& [i, v] : at) {
            if (i >= cols.size())
                failExport(
                    db::err::ItemNotFound,
                    QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                                   "name or ordinal."));
            names << cols[i];
            values << portable(v);
        }
        disc_.exec(insertSql(table, names), values);
    }

    qint32 lastID(const QString& table, const QStringList& cols) {
        return disc_.scalar(QStringLiteral("select max(") + cols[0] + QStringLiteral(") from ") + table)
            .toInt();
    }

    db::Connection& src_;
    db::Connection& disc_;
    const DiscTables tables_;
    const core::FileTrees trees_;
    const QString path_;
    const QString imagesDir_;
    HeldFolderPtr images_;
    QList<QPair<FileAt, bool>> created_;
};

} // namespace

void exportToDisc(core::Session& s, const QString& outputPath, const QList<qint32>& nodes,
                  const std::function<void(int)>& progress) {
    const QString path = outputPathText(outputPath);
    filemodes::addSharedTree(path);
    db::Connection disc;
    OpenConnection(disc, discDatabasePath(path));
    DiscCopy copy(s, disc, path);
    db::Transaction tx(disc);
    try {
        int done = 0;
        for (const qint32 mainID : nodes) {
            if (mainID != 0) copy.copyFolder(mainID);
            if (progress) progress(++done);
        }
        tx.commit();
    } catch (...) {
        tx.rollback();
        copy.removeMade();
        throw;
    }
}

} // namespace mirl::archive