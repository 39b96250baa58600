#include "sharepoint/Upload.h"

#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/StorePaths.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"
#include "sharepoint/Portal.h"
#include "sharepoint/SPModule.h"

#include <QFileInfo>

#include <memory>
#include <optional>

namespace mirl::sharepoint {

namespace {

// What the last drop worked on, kept until the next one: the document
// title dialog (frmSPCreateDoc) uploads that document again.
struct LastUpload {
    QString documentPath;                    // sDocumentPath: the local file
    std::shared_ptr<core::PrivateCopy> copy; // what it names
    QString docTitle;                        // its file name
    QString folderTitle;                     // the title given in frmSPCreate ("" for a document drop)
    QString newFolderAddress;                // SPNewFolderAddress: the folder a folder drop filled
    QString selectedKey;                     // the portal node selected at the drop
};

LastUpload& last() {
    static LastUpload l;
    return l;
}

// "<tag>: <number> - <description>".
core::Outcome errorBox(const QString& tag, const MirlError& e) {
    return core::Outcome::failed(tag, e);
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

// One document of a drop: a copy of its store file (opened through the
// store's folders) of this account's alone, or nullopt when the document has
// no file row, or (with the box) when the file is missing or refused.
struct LocalDocument {
    QString path;                            // sDocumentPath
    QString title;                           // docTitle: the file's name
    std::shared_ptr<core::PrivateCopy> copy; // what `path` names, while it is needed
};

core::Result<std::optional<LocalDocument>> localDocument(db::Connection& conn, qint32 docID) {
    db::Recordset rs =
        conn.query(QStringLiteral("select p.imagepath from tbldocuments d join tbldocpath p on "
                                  "p.docid = d.docid where d.docid = ? order by p.docpathid"),
                   {docID});
    if (rs.recordCount() == 0) return {};
    const QString imagePath = rs.valueAt(0, 0).toString();
    QString why;
    bool missing = false;
    const OpenedFilePtr file = module().SPImageRoot.trimmed().isEmpty()
                                   ? nullptr
                                   : core::openStoredFile(module().SPImageRoot, imagePath, why, &missing);
    if (!file) {
        const QString path = core::storeFilePath(module().SPImageRoot, imagePath);
        return {std::nullopt, core::Outcome::stopped(
                                  {missing || why.isEmpty() ? QStringLiteral("File not found ") + path : why,
                                   ui::vbExclamation})};
    }
    const QString title = QFileInfo(core::slashes(imagePath)).fileName();
    auto copy = std::make_shared<core::PrivateCopy>(*file, title);
    last().documentPath = copy->path();
    last().copy = copy;
    last().docTitle = title;
    return {LocalDocument{copy->path(), title, copy}, {}};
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
struct UploadRun {
    DropView* view = nullptr;
    UploadOutcome out;
    UploadFinished finished;
    Login login;
    QString folder;     // the portal folder a folder drop fills
    QList<qint32> docs; // its documents
    int next = 0;
};
using UploadRunPtr = std::shared_ptr<UploadRun>;

// The drop went through to its end: the window shows the folder again.
core::Outcome finish(const UploadRunPtr& run) {
    run->out.showFolderAgain = true;
    if (run->finished) run->finished(run->out);
    return {};
}

// The drop stops; a box has said why.
core::Outcome stop(const UploadRunPtr& run) {
    if (run->finished) run->finished(run->out);
    return {};
}

// `why`'s box, then the drop stops.
core::Outcome stopAfter(const UploadRunPtr& run, core::Outcome why) {
    return std::move(why).thenShown([run] { return stop(run); });
}

core::Outcome failed(const UploadRunPtr& run, const MirlError& e) {
    return stopAfter(run, errorBox(QStringLiteral("DrgDrp"), e));
}

// What became of a document sent by sendOne, on the window's thread.
core::Outcome sentOne(const UploadRunPtr& run, const LocalDocument& doc, bool boxWhenThere,
                      const QString& completeTag, const std::function<core::Outcome(bool)>& then,
                      const Sent& s) {
    const auto goOn = [then](bool arrived) { return [then, arrived] { return then(arrived); }; };
    switch (s.step) {
    case Sent::Done:
        return then(true);
    case Sent::Existed:
        if (!boxWhenThere) return then(false);
        return core::Outcome::stopped(
                   {QStringLiteral("Permission denied. Filename already exists in SharePoint.(") + doc.title +
                        QLatin1Char(')'),
                    ui::vbInformation, QStringLiteral("SharePoint")})
            .thenShown(goOn(false));
    case Sent::CheckFailed:
        return stopAfter(run, errorBox(QStringLiteral("FileExists"), *s.error));
    case Sent::CreateFailed:
        return errorBox(QStringLiteral("CreateDoc"), *s.error).thenShown(goOn(false));
    case Sent::CompleteFailed:
        return errorBox(completeTag, *s.error).thenShown(goOn(false));
    }
    return then(false);
}

// Sends one document into `folder`, then, once its boxes are shown, `then`
// with whether it arrived. A document of that name already there is passed
// over, with a box when `boxWhenThere`; a failed existence check stops the
// drop. `completeTag` names the completion steps' failure.
core::Outcome sendOne(const UploadRunPtr& run, const QString& folder, const LocalDocument& doc,
                      bool boxWhenThere, const QString& completeTag,
                      std::function<core::Outcome(bool)> then) {
    run->view->dropTask().fetch(
        [l = run->login, folder, doc, author = authorName()] { return sendDocument(l, folder, doc, author); },
        [run, doc, boxWhenThere, completeTag, then = std::move(then)](const ui::PeerTask::Outcome& e,
                                                                      const Sent& s) {
            run->view->tell(e ? failed(run, *e) : sentOne(run, doc, boxWhenThere, completeTag, then, s));
        });
    return {};
}

// The documents of a folder drop, one after the other, into run->folder.
core::Outcome sendNextOfFolder(const UploadRunPtr& run) {
    try {
        db::Connection& conn = connectionOf();
        while (run->next < run->docs.size()) {
            core::Result<std::optional<LocalDocument>> doc = localDocument(conn, run->docs[run->next++]);
            // A document without its file is passed over, once its box is shown.
            if (!doc.value && !doc.outcome.reports().empty())
                return std::move(doc.outcome).thenShown([run] { return sendNextOfFolder(run); });
            if (!doc.value) continue;
            return sendOne(run, run->folder, *doc.value, false, QStringLiteral("UploadDocNewFolder"),
                           [run](bool arrived) {
                               if (arrived) ++run->out.uploaded;
                               return sendNextOfFolder(run);
                           });
        }
    } catch (const MirlError& e) {
        return failed(run, e);
    }
    return finish(run);
}

// What a worker found or made of the portal folder a folder drop fills.
struct FolderStep {
    enum Step { Made, Found, CheckFailed, CreateFailed } step = Made;
    QString address;
    std::optional<MirlError> error;
};

// Fills portal folder `address` with every document row of local folder
// `mainID`, each version its own portal document.
core::Outcome fillFolder(const UploadRunPtr& run, const QString& address, qint32 mainID) {
    run->folder = address;
    last().newFolderAddress = address;
    try {
        db::Recordset docs = connectionOf().query(
            QStringLiteral("select docid from tbldocuments where mainid = ? order by docid"), {mainID});
        for (int row = 0; row < docs.recordCount(); ++row)
            run->docs << docs.valueAt(row, 0).toInt();
    } catch (const MirlError& e) {
        return failed(run, e);
    }
    return sendNextOfFolder(run);
}

// What became of the portal folder a folder drop fills, on the window's
// thread: made, or found and the user asked whether the documents go into it.
core::Outcome folderReady(const UploadRunPtr& run, const QString& parent, const QString& name, qint32 mainID,
                          const FolderStep& r) {
    switch (r.step) {
    case FolderStep::CheckFailed:
        return stopAfter(run, errorBox(QStringLiteral("FolExists"), *r.error));
    case FolderStep::CreateFailed:
        return stopAfter(run, errorBox(QStringLiteral("UploadFolderDoc"), *r.error));
    case FolderStep::Found:
        return core::Outcome::ask(
            {QStringLiteral("Permission denied. ") + name.toUpper() +
                 QStringLiteral(" folder already exists in ") + parent +
                 QStringLiteral(". Do you want to place documents into the existing folder?"),
             ui::vbYesNo | ui::vbQuestion, QStringLiteral("Create Folder")},
            [run, address = r.address, mainID](int answer) {
                return answer == ui::vbYes ? fillFolder(run, address, mainID) : stop(run);
            });
    case FolderStep::Made:
        break;
    }
    return fillFolder(run, r.address, mainID);
}

// UploadFolderDoc: the new portal folder `name` below the selected one, or
// the existing folder of that name when the user says Yes; then every
// document row of the local folder, each version its own portal document.
core::Outcome uploadFolderDoc(const UploadRunPtr& run, const QString& selectedKey, const QString& name,
                              qint32 mainID) {
    const QString base = module().SPLocation; // SPUploadBase
    const bool root = isRootKey(selectedKey);
    const QString parent = root ? documentsRoot(base) : selectedKey;
    run->view->dropTask().fetch(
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
                l.portal->createFolder(
                    r.address, QLatin1String(portal::kSmartFolder), QLatin1String(portal::kSmartFolder),
                    {QLatin1String(portal::kBaseDocument), QLatin1String(portal::kKnowledgeFolder),
                     QLatin1String(portal::kSmartFolder)});
            } catch (const MirlError& e) {
                r.step = FolderStep::CreateFailed;
                r.error = e;
            }
            return r;
        },
        [run, parent, name, mainID](const ui::PeerTask::Outcome& e, const FolderStep& r) {
            run->view->tell(e ? failed(run, *e) : folderReady(run, parent, name, mainID, r));
        });
    return {};
}

UploadRunPtr newRun(DropView& view, UploadFinished finished) {
    auto run = std::make_shared<UploadRun>();
    run->view = &view;
    run->finished = std::move(finished);
    return run;
}

} // namespace

core::Outcome uploadLastDocument(DropView& view, UploadFinished finished) {
    const UploadRunPtr run = newRun(view, std::move(finished));
    const LastUpload l = last();
    if (l.documentPath.isEmpty()) {
        if (run->finished) run->finished(run->out);
        return {};
    }
    run->out.selectRoot = l.selectedKey.isEmpty();
    try {
        run->login = loginOf();
    } catch (const MirlError& e) {
        return failed(run, e);
    }
    const LocalDocument doc{l.documentPath, l.docTitle, l.copy};
    const bool intoNewFolder = !l.folderTitle.isEmpty();
    return sendOne(run, intoNewFolder ? l.newFolderAddress : folderOfKey(l.selectedKey), doc, !intoNewFolder,
                   intoNewFolder ? QStringLiteral("UploadDocNewFolder") : QStringLiteral("UploadDoc"),
                   [run](bool arrived) {
                       if (arrived) ++run->out.uploaded;
                       return finish(run);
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

core::Outcome ListView1_OLEDragDrop(DropView& view, const UploadDrop& drop, UploadFinished finished) {
    const UploadRunPtr run = newRun(view, std::move(finished));
    // Only a folder or a document goes; the root of the local tree is neither.
    if (!drop.pressedKey.startsWith(QLatin1Char('F')) && !drop.pressedKey.startsWith(QLatin1Char('D'))) {
        if (run->finished) run->finished(run->out);
        return {};
    }
    run->out.selectRoot = drop.selectedKey.isEmpty();
    last().selectedKey = drop.selectedKey;
    try {
        db::Connection& conn = connectionOf();
        run->login = loginOf();
        if (!drop.pressedKey.startsWith(QLatin1Char('F'))) {
            const qint32 docID = numberOfKey(drop.pressedKey);
            last().folderTitle.clear();
            core::Result<std::optional<LocalDocument>> doc = localDocument(conn, docID);
            if (!doc.value) return std::move(doc.outcome).thenShown([run] { return finish(run); });
            return sendOne(run, folderOfKey(drop.selectedKey), *doc.value, true, QStringLiteral("UploadDoc"),
                           [run](bool arrived) {
                               if (arrived) ++run->out.uploaded;
                               return finish(run);
                           });
        }
        const qint32 mainID = numberOfKey(drop.pressedKey);
        const QString parent = folderOfKey(drop.selectedKey);
        const std::optional<QString> title = drop.askFolderTitle ? drop.askFolderTitle(parent) : std::nullopt;
        last().folderTitle = title.value_or(QString());
        if (!title || title->isEmpty()) return stop(run);
        return uploadFolderDoc(run, drop.selectedKey, *title, mainID);
    } catch (const MirlError& e) {
        return failed(run, e);
    } catch (...) {
        return failed(run, currentError(QStringLiteral("SP_DLL"), QStringLiteral("Unexpected error")));
    }
}

} // namespace mirl::sharepoint
