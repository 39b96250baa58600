#include "sharepoint/Upload.h"

#include "core/store/StoreFiles.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "sharepoint/Portal.h"
#include "sharepoint/SPModule.h"

#include <QFileInfo>

#include <optional>

namespace mirl::sharepoint {

namespace {

// A failure whose box has been shown: the drop ends quietly.
struct Reported {};

LastUpload& last() {
    static LastUpload l;
    return l;
}

void errorBox(const QString& tag, const MirlError& e) {
    ui::setBusy(false);
    ui::MsgBox(tag + numberDescription(e));
}

// What the portal calls need, taken on the window's thread.
struct Login {
    std::shared_ptr<Portal> portal;
    QString user, password;
};

Login loginOf() {
    const SPModule& m = module();
    if (!m.SPPortal)
        throw MirlError(err::ObjectNotSet, QStringLiteral("SP_DLL"),
                        QStringLiteral("Object variable or With block variable not set"));
    return {m.SPPortal, m.LoginUserSP, m.LoginPasswordSP};
}

db::Connection& connectionOf() {
    if (!module().SPConn || !module().SPConn->isOpen())
        throw MirlError(db::err::ObjectClosed, QStringLiteral("SP_DLL"),
                        QStringLiteral("Operation is not allowed when the object is closed."));
    return *module().SPConn;
}

bool isRootKey(const QString& key) {
    return key.isEmpty() || key == QLatin1String(kServerKey);
}

// The address of the sub-folder or document of `parent` named `name`
// (letter case ignored), nullopt when there is none. A folder that cannot
// be read is an error, never "none": creating would then risk an item the
// check did not see.
std::optional<QString> existing(const Login& l, const QString& parent, const QString& name, bool folder) {
    const PortalFolder f = l.portal->openFolder(parent, l.user, l.password);
    if (folder) {
        for (const PortalSubFolder& s : f.subFolders)
            if (s.name.toUpper() == name.toUpper()) return s.address;
    } else {
        for (const PortalItem& i : f.items)
            if (i.fileName.toUpper() == name.toUpper()) return i.address;
    }
    return std::nullopt;
}

// One document of a drop: its store file, or nullopt (with the box) when
// the file is missing or the document has no file row.
struct LocalDocument {
    QString path;  // sDocumentPath
    QString title; // docTitle: the file's name
};

std::optional<LocalDocument> localDocument(db::Connection& conn, qint32 docID) {
    db::Recordset rs = conn.query(QStringLiteral("select p.imagepath from tbldocuments d join tbldocpath p on "
                                                 "p.docid = d.docid where d.docid = ? order by p.docpathid"),
                                  {docID});
    if (rs.recordCount() == 0) return std::nullopt;
    const QString imagePath = rs.valueAt(0, 0).toString();
    const QString path = core::storeFilePath(module().SPImageRoot, imagePath);
    if (imagePath.trimmed().isEmpty() || !QFileInfo(path).isFile()) {
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("File not found ") + path, ui::vbExclamation);
        return std::nullopt;
    }
    last().documentPath = path;
    last().docTitle = QFileInfo(path).fileName();
    return LocalDocument{path, last().docTitle};
}

QString authorName() {
    const QString user = module().LoginUserSP;
    return user.mid(user.lastIndexOf(QLatin1Char('\\')) + 1);
}

// What became of one document a worker sent.
struct Sent {
    enum Step { Done, Existed, CheckFailed, CreateFailed, CompleteFailed } step = Done;
    std::optional<MirlError> error;
};

// The existence check, CreateDoc and the completion steps (title and
// author, one version) of one document, on a worker thread.
Sent sendDocument(const Login& l, const QString& folder, const LocalDocument& doc, const QString& author) {
    Sent s;
    const auto failed = [&s](Sent::Step step, const MirlError& e) {
        s.step = step;
        s.error = e;
        return s;
    };
    try {
        if (existing(l, folder, doc.title, false)) return failed(Sent::Existed, MirlError(0, {}, {}));
    } catch (const MirlError& e) {
        return failed(Sent::CheckFailed, e);
    }
    const QString address = childAddress(folder, doc.title);
    try {
        l.portal->createDocument(address, doc.path, QLatin1String(portal::kBaseDocument));
    } catch (const MirlError& e) {
        return failed(Sent::CreateFailed, e);
    }
    try {
        l.portal->saveProperties(address, doc.title, author);
        l.portal->addVersion(address);
    } catch (const MirlError& e) {
        return failed(Sent::CompleteFailed, e);
    }
    return s;
}

qint32 numberOfKey(const QString& key) {
    bool ok = false;
    const qint32 n = key.mid(1).toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, QStringLiteral("SP_DLL"), QStringLiteral("Type mismatch"));
    return n;
}

// One drop (or the title dialog's upload), from step to step.
struct Run {
    ui::PeerTask* task = nullptr;
    UploadOutcome out;
    UploadFinished finished;
    Login login;
    QString folder;      // the portal folder a folder drop fills
    QList<qint32> docs;  // its documents
    int next = 0;
};
using RunPtr = std::shared_ptr<Run>;

// The drop went through to its end: the window shows the folder again.
void finish(const RunPtr& run) {
    ui::setBusy(false);
    run->out.showFolderAgain = true;
    if (run->finished) run->finished(run->out);
}

// A box has said why the drop stops.
void stop(const RunPtr& run) {
    ui::setBusy(false);
    if (run->finished) run->finished(run->out);
}

void failed(const RunPtr& run, const MirlError& e) {
    errorBox(QStringLiteral("DrgDrp: "), e);
    stop(run);
}

// Sends one document into `folder`, then `then` with whether it arrived.
// A document of that name already there is passed over, with a box when
// `boxWhenThere`; a failed existence check stops the drop.
void sendOne(const RunPtr& run, const QString& folder, const LocalDocument& doc, bool boxWhenThere,
             const QString& completeTag, std::function<void(bool)> then) {
    ui::setBusy(true);
    run->task->fetch([l = run->login, folder, doc, author = authorName()] { return sendDocument(l, folder, doc, author); },
                     [run, doc, boxWhenThere, completeTag, then = std::move(then)](const ui::PeerTask::Outcome& e,
                                                                                   const Sent& s) {
                         if (e) {
                             failed(run, *e);
                             return;
                         }
                         switch (s.step) {
                         case Sent::Done:
                             then(true);
                             return;
                         case Sent::Existed:
                             if (boxWhenThere) {
                                 ui::setBusy(false);
                                 ui::MsgBox(QStringLiteral("Permission denied. Filename already exists in "
                                                           "SharePoint.(") +
                                                doc.title + QLatin1Char(')'),
                                            ui::vbInformation, QStringLiteral("SharePoint"));
                             }
                             then(false);
                             return;
                         case Sent::CheckFailed:
                             errorBox(QStringLiteral("FileExists: "), *s.error);
                             stop(run);
                             return;
                         case Sent::CreateFailed:
                             errorBox(QStringLiteral("CreateDoc: "), *s.error);
                             then(false);
                             return;
                         case Sent::CompleteFailed:
                             errorBox(completeTag, *s.error);
                             then(false);
                             return;
                         }
                     });
}

// The documents of a folder drop, one after the other, into run->folder.
void sendNextOfFolder(const RunPtr& run) {
    try {
        db::Connection& conn = connectionOf();
        while (run->next < run->docs.size()) {
            const std::optional<LocalDocument> doc = localDocument(conn, run->docs[run->next++]);
            ui::setBusy(true);
            if (!doc) continue;
            sendOne(run, run->folder, *doc, false, QStringLiteral("UploadDocNewFolder: "), [run](bool arrived) {
                if (arrived) ++run->out.uploaded;
                sendNextOfFolder(run);
            });
            return;
        }
    } catch (const MirlError& e) {
        failed(run, e);
        return;
    }
    finish(run);
}

// What a worker found or made of the portal folder a folder drop fills.
struct FolderStep {
    enum Step { Made, Found, CheckFailed, CreateFailed } step = Made;
    QString address;
    std::optional<MirlError> error;
};

// UploadFolderDoc: the new portal folder `name` below the selected one, or
// the existing folder of that name when the user says Yes; then every
// document row of the local folder, each version its own portal document.
void uploadFolderDoc(const RunPtr& run, const QString& selectedKey, const QString& name, qint32 mainID) {
    const QString base = module().SPLocation; // SPUploadBase
    const bool root = isRootKey(selectedKey);
    const QString parent = root ? documentsRoot(base) : selectedKey;
    ui::setBusy(true);
    run->task->fetch(
        [l = run->login, parent, name] {
            FolderStep r;
            std::optional<QString> found;
            try {
                found = existing(l, parent, name, true);
            } catch (const MirlError& e) {
                r.step = FolderStep::CheckFailed;
                r.error = e;
                return r;
            }
            if (found) {
                r.step = FolderStep::Found;
                r.address = *found;
                return r;
            }
            r.address = childAddress(parent, name);
            try {
                l.portal->createFolder(r.address, QLatin1String(portal::kSmartFolder),
                                       QLatin1String(portal::kSmartFolder),
                                       {QLatin1String(portal::kBaseDocument), QLatin1String(portal::kKnowledgeFolder),
                                        QLatin1String(portal::kSmartFolder)});
            } catch (const MirlError& e) {
                r.step = FolderStep::CreateFailed;
                r.error = e;
            }
            return r;
        },
        [run, parent, name, mainID](const ui::PeerTask::Outcome& e, const FolderStep& r) {
            if (e) {
                failed(run, *e);
                return;
            }
            switch (r.step) {
            case FolderStep::CheckFailed:
                errorBox(QStringLiteral("FolExists: "), *r.error);
                stop(run);
                return;
            case FolderStep::CreateFailed:
                errorBox(QStringLiteral("UploadFolderDoc: "), *r.error);
                stop(run);
                return;
            case FolderStep::Found: {
                ui::setBusy(false);
                const int answer = ui::MsgBox(
                    QStringLiteral("Permission denied. ") + name.toUpper() +
                        QStringLiteral(" folder already exists in ") + parent +
                        QStringLiteral(". Do you want to place documents into the existing folder?"),
                    ui::vbYesNo | ui::vbQuestion, QStringLiteral("Create Folder"));
                if (answer != ui::vbYes) {
                    stop(run);
                    return;
                }
                break;
            }
            case FolderStep::Made:
                break;
            }
            run->folder = r.address;
            last().newFolderAddress = r.address;
            try {
                db::Recordset docs = connectionOf().query(
                    QStringLiteral("select docid from tbldocuments where mainid = ? order by docid"), {mainID});
                for (int row = 0; row < docs.recordCount(); ++row)
                    run->docs << docs.valueAt(row, 0).toInt();
            } catch (const MirlError& err) {
                failed(run, err);
                return;
            }
            ui::setBusy(true);
            sendNextOfFolder(run);
        });
}

RunPtr newRun(ui::PeerTask& task, UploadFinished finished) {
    auto run = std::make_shared<Run>();
    run->task = &task;
    run->finished = std::move(finished);
    return run;
}

} // namespace

const LastUpload& lastUpload() {
    return last();
}

void uploadLastDocument(ui::PeerTask& task, UploadFinished finished) {
    const RunPtr run = newRun(task, std::move(finished));
    const LastUpload l = last();
    if (l.documentPath.isEmpty()) {
        if (run->finished) run->finished(run->out);
        return;
    }
    run->out.selectRoot = l.selectedKey.isEmpty();
    try {
        run->login = loginOf();
    } catch (const MirlError& e) {
        failed(run, e);
        return;
    }
    const LocalDocument doc{l.documentPath, l.docTitle};
    const bool intoNewFolder = !l.folderTitle.isEmpty();
    sendOne(run, intoNewFolder ? l.newFolderAddress : folderOfKey(l.selectedKey), doc, !intoNewFolder,
            intoNewFolder ? QStringLiteral("UploadDocNewFolder: ") : QStringLiteral("UploadDoc: "),
            [run](bool arrived) {
                if (arrived) ++run->out.uploaded;
                finish(run);
            });
}

QString folderOfKey(const QString& selectedKey) {
    return isRootKey(selectedKey) ? documentsRoot(module().SPLocation) : selectedKey;
}

bool FolExists(const QString& parent, const QString& name) {
    return existing(loginOf(), parent, name, true).has_value();
}

bool FileExists(const QString& parent, const QString& name) {
    return existing(loginOf(), parent, name, false).has_value();
}

void ListView1_OLEDragDrop(ui::PeerTask& task, const UploadDrop& drop, UploadFinished finished) {
    const RunPtr run = newRun(task, std::move(finished));
    // Only a folder or a document goes; the root of the local tree is neither.
    if (!drop.pressedKey.startsWith(QLatin1Char('F')) && !drop.pressedKey.startsWith(QLatin1Char('D'))) {
        if (run->finished) run->finished(run->out);
        return;
    }
    run->out.selectRoot = drop.selectedKey.isEmpty();
    last().selectedKey = drop.selectedKey;
    try {
        db::Connection& conn = connectionOf();
        run->login = loginOf();
        if (!drop.pressedKey.startsWith(QLatin1Char('F'))) {
            const qint32 docID = numberOfKey(drop.pressedKey);
            last().folderTitle.clear();
            ui::setBusy(true);
            const std::optional<LocalDocument> doc = localDocument(conn, docID);
            if (!doc) {
                finish(run);
                return;
            }
            sendOne(run, folderOfKey(drop.selectedKey), *doc, true, QStringLiteral("UploadDoc: "), [run](bool arrived) {
                if (arrived) ++run->out.uploaded;
                finish(run);
            });
            return;
        }
        const qint32 mainID = numberOfKey(drop.pressedKey);
        const QString parent = folderOfKey(drop.selectedKey);
        const std::optional<QString> title = drop.askFolderTitle ? drop.askFolderTitle(parent) : std::nullopt;
        last().folderTitle = title.value_or(QString());
        if (!title || title->isEmpty()) {
            stop(run);
            return;
        }
        uploadFolderDoc(run, drop.selectedKey, *title, mainID);
    } catch (const MirlError& e) {
        failed(run, e);
    } catch (...) {
        failed(run, currentError(QStringLiteral("SP_DLL"), QStringLiteral("Unexpected error")));
    }
}

} // namespace mirl::sharepoint
