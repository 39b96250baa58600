#include "sharepoint/Upload.h"

#include "core/store/StoreFiles.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Busy.h"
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

Portal& portalOf() {
    if (!module().SPPortal)
        throw MirlError(err::ObjectNotSet, QStringLiteral("SP_DLL"),
                        QStringLiteral("Object variable or With block variable not set"));
    return *module().SPPortal;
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
std::optional<QString> existing(const QString& parent, const QString& name, bool folder) {
    SPModule& m = module();
    const PortalFolder f = portalOf().openFolder(parent, m.LoginUserSP, m.LoginPasswordSP);
    if (folder) {
        for (const PortalSubFolder& s : f.subFolders)
            if (s.name.toUpper() == name.toUpper()) return s.address;
    } else {
        for (const PortalItem& i : f.items)
            if (i.fileName.toUpper() == name.toUpper()) return i.address;
    }
    return std::nullopt;
}

// The existence check with its own box; a failure stops the drop.
std::optional<QString> checked(const QString& parent, const QString& name, bool folder) {
    try {
        return existing(parent, name, folder);
    } catch (const MirlError& e) {
        errorBox(folder ? QStringLiteral("FolExists: ") : QStringLiteral("FileExists: "), e);
        throw Reported{};
    }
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

// CreateDoc and the completion steps: the new document, its title and
// author, one version. False (box shown) when the document was not made.
bool createWithProperties(const QString& address, const LocalDocument& doc, const QString& tag) {
    Portal& portal = portalOf();
    try {
        portal.createDocument(address, doc.path, QLatin1String(portal::kBaseDocument));
    } catch (const MirlError& e) {
        errorBox(QStringLiteral("CreateDoc: "), e);
        return false;
    }
    try {
        portal.saveProperties(address, doc.title, authorName());
        portal.addVersion(address);
    } catch (const MirlError& e) {
        errorBox(tag, e);
        return false;
    }
    return true;
}

struct FolderChoice {
    bool go = false;
    QString address; // SPNewFolderAddress
};

// UploadFolderDoc: the new portal folder `name` below the selected one, or
// the existing folder of that name when the user says Yes.
FolderChoice uploadFolderDoc(const QString& selectedKey, const QString& name) {
    const QString base = module().SPLocation; // SPUploadBase
    const bool root = isRootKey(selectedKey);
    const QString parent = root ? documentsRoot(base) : selectedKey;
    const QString address = childAddress(parent, name);
    const std::optional<QString> found = checked(parent, name, true);
    if (!found) {
        try {
            portalOf().createFolder(address, QLatin1String(portal::kSmartFolder),
                                    QLatin1String(portal::kSmartFolder),
                                    {QLatin1String(portal::kBaseDocument), QLatin1String(portal::kKnowledgeFolder),
                                     QLatin1String(portal::kSmartFolder)});
        } catch (const MirlError& e) {
            errorBox(QStringLiteral("UploadFolderDoc: "), e);
            return {};
        }
        return {true, address};
    }
    const QString where = root ? documentsRoot(base) : selectedKey;
    const int answer = ui::MsgBox(QStringLiteral("Permission denied. ") + name.toUpper() +
                                      QStringLiteral(" folder already exists in ") + where +
                                      QStringLiteral(". Do you want to place documents into the existing folder?"),
                                  ui::vbYesNo | ui::vbQuestion, QStringLiteral("Create Folder"));
    if (answer != ui::vbYes) return {};
    return {true, *found};
}

// UploadDocNewFolder: a document into the folder of a folder drop; one of
// that name already there is passed over without a box.
bool uploadDocNewFolder(const QString& folderAddress, const LocalDocument& doc) {
    if (checked(folderAddress, doc.title, false)) return false;
    return createWithProperties(childAddress(folderAddress, doc.title), doc, QStringLiteral("UploadDocNewFolder: "));
}

// UploadDoc: a single document into the selected portal folder.
bool uploadDoc(const QString& selectedKey, const LocalDocument& doc) {
    const QString folder = folderOfKey(selectedKey);
    if (checked(folder, doc.title, false)) {
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("Permission denied. Filename already exists in SharePoint.(") + doc.title +
                       QLatin1Char(')'),
                   ui::vbInformation, QStringLiteral("SharePoint"));
        return false;
    }
    return createWithProperties(childAddress(folder, doc.title), doc, QStringLiteral("UploadDoc: "));
}

qint32 numberOfKey(const QString& key) {
    bool ok = false;
    const qint32 n = key.mid(1).toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, QStringLiteral("SP_DLL"), QStringLiteral("Type mismatch"));
    return n;
}

// Runs one upload step under the drop's handling of failures.
template <typename Step>
UploadOutcome guarded(UploadOutcome out, Step step) {
    try {
        step(out);
        out.showFolderAgain = true;
    } catch (const Reported&) {
        ui::setBusy(false);
    } catch (const MirlError& e) {
        errorBox(QStringLiteral("DrgDrp: "), e);
    } catch (...) {
        errorBox(QStringLiteral("DrgDrp: "), currentError(QStringLiteral("SP_DLL"), QStringLiteral("Unexpected error")));
    }
    return out;
}

} // namespace

const LastUpload& lastUpload() {
    return last();
}

UploadOutcome uploadLastDocument() {
    UploadOutcome out;
    const LastUpload l = last();
    if (l.documentPath.isEmpty()) return out;
    out.selectRoot = l.selectedKey.isEmpty();
    return guarded(out, [&](UploadOutcome& o) {
        ui::BusyScope busy;
        const LocalDocument doc{l.documentPath, l.docTitle};
        if (!l.folderTitle.isEmpty())
            o.uploaded += uploadDocNewFolder(l.newFolderAddress, doc) ? 1 : 0;
        else
            o.uploaded += uploadDoc(l.selectedKey, doc) ? 1 : 0;
    });
}

QString folderOfKey(const QString& selectedKey) {
    return isRootKey(selectedKey) ? documentsRoot(module().SPLocation) : selectedKey;
}

bool FolExists(const QString& parent, const QString& name) {
    return existing(parent, name, true).has_value();
}

bool FileExists(const QString& parent, const QString& name) {
    return existing(parent, name, false).has_value();
}

UploadOutcome ListView1_OLEDragDrop(const UploadDrop& drop) {
    UploadOutcome out;
    // Only a folder or a document goes; the root of the local tree is neither.
    if (!drop.pressedKey.startsWith(QLatin1Char('F')) && !drop.pressedKey.startsWith(QLatin1Char('D'))) return out;
    out.selectRoot = drop.selectedKey.isEmpty();
    last().selectedKey = drop.selectedKey;
    return guarded(out, [&](UploadOutcome& o) {
        db::Connection& conn = connectionOf();
        if (!drop.pressedKey.startsWith(QLatin1Char('F'))) {
            const qint32 docID = numberOfKey(drop.pressedKey);
            last().folderTitle.clear();
            ui::BusyScope busy;
            if (const std::optional<LocalDocument> doc = localDocument(conn, docID))
                o.uploaded += uploadDoc(drop.selectedKey, *doc) ? 1 : 0;
            return;
        }
        const qint32 mainID = numberOfKey(drop.pressedKey);
        const QString parent = folderOfKey(drop.selectedKey);
        const std::optional<QString> title = drop.askFolderTitle ? drop.askFolderTitle(parent) : std::nullopt;
        last().folderTitle = title.value_or(QString());
        if (!title || title->isEmpty()) throw Reported{};
        ui::BusyScope busy;
        const FolderChoice choice = uploadFolderDoc(drop.selectedKey, *title);
        if (!choice.go) throw Reported{};
        last().newFolderAddress = choice.address;
        // Every document row of the folder, each version its own portal document.
        db::Recordset docs =
            conn.query(QStringLiteral("select docid from tbldocuments where mainid = ? order by docid"), {mainID});
        for (int row = 0; row < docs.recordCount(); ++row) {
            const std::optional<LocalDocument> doc = localDocument(conn, docs.valueAt(row, 0).toInt());
            if (doc && uploadDocNewFolder(choice.address, *doc)) ++o.uploaded;
            ui::setBusy(true);
        }
    });
}

} // namespace mirl::sharepoint
