/*
 * Imports selected portal documents into a local folder as a chain of asynchronous steps that
 * share one Run. SPTV_OLEDragDrop resolves the target folder and starts importNext, which skips
 * unselected entries and fetches the next document's content on the window's task. imported then
 * writes that document under importLock on the window's thread and calls importNext again. Each
 * later step hands its boxes to DropView::tell. The chain ends by calling `finished`: directly
 * when it runs out of entries or the lock wait is cancelled, and after the failure box, through
 * stopWith, otherwise.
 */
#include "sharepoint/Import.h"

#include "core/records/DocumentWriter.h"
#include "core/store/ImageStore.h"
#include "core/store/StorePaths.h"
#include "core/store/StorePlacement.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"
#include "sharepoint/SPModule.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace mirl::sharepoint {

namespace {

// Source named in the errors this file raises and in their "source - number - description" boxes.
const QString kImportSource = QStringLiteral("SP_DLL");

// The portal name's extension as a stored file name may carry it: letters
// and digits only, since the name comes from outside.
QString safeExtension(const QString& fileName) {
    // Only the text after the last dot counts: "report.final.PDF" gives "PDF", "a.t-x t" gives
    // "txt", and a name without a dot gives "".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    QString ext;
    for (const QChar c : fileName.mid(dot + 1))
        if (c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z') || (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z'))
            ext += c;
    // At most 16 characters are kept, whatever the portal name holds.
    return ext.left(16);
}

QString prefixOf(const QString& extension) {
    // Compared in upper case, so "tif" also gives "i"; every other extension, the empty one
    // included, gives "f".
    const QString e = extension.toUpper();
    return (e == QLatin1String("TIF") || e == QLatin1String("TIFF")) ? QStringLiteral("i") : QStringLiteral("f");
}

// The first user text field gets the portal file name, the second its
// title; the rest stay empty. Texts are cut to the field's size.
QList<core::DocumentField> fieldsFor(db::Connection& conn, const QString& fileName, const QString& title) {
    // Definitions are walked in DocDefinitionsID order, so first and second mean the two
    // lowest-numbered Text definitions; other field types are passed over.
    db::Recordset defs = conn.query(
        QStringLiteral("select fieldname, fieldtype, fieldsize from tblDocDefinitions order by DocDefinitionsID"));
    QList<core::DocumentField> fields;
    const QStringList values{fileName, title};
    // The loop stops once both values are placed, so at most two fields are returned; with one
    // Text definition only the file name is set.
    for (int row = 0; row < defs.recordCount() && fields.size() < values.size(); ++row) {
        if (defs.valueAt(row, 1).toString().trimmed().compare(QLatin1String("Text"), Qt::CaseInsensitive) != 0)
            continue;
        const QString value = values.at(fields.size());
        const int size = defs.valueAt(row, 2).toInt();
        fields << core::DocumentField{defs.valueAt(row, 0).toString(),
                                      value.isEmpty() ? QVariant() : QVariant(size > 0 ? value.left(size) : value)};
    }
    return fields;
}

// A portal document's content, fetched by a worker into a folder of its
// own, which goes when the last step holding it does.
struct Fetched {
    // Shared so that each copy of Fetched captured by a later step keeps the folder alive;
    // QTemporaryDir removes it with its content when the last copy goes.
    std::shared_ptr<QTemporaryDir> folder;
    QString file;
};

Fetched fetchContent(Portal& portal, const QString& address) {
    Fetched f;
    f.folder = std::make_shared<QTemporaryDir>(folders::workFolderTemplate());
    // A folder that could not be made from the work folder template ends the fetch with
    // PathFileAccess before any download.
    if (!f.folder->isValid())
        throw MirlError(err::PathFileAccess, kImportSource, QStringLiteral("No temporary folder."));
    f.file = f.folder->filePath(QStringLiteral("content"));
    // A failing download throws, so no Fetched is returned for it.
    portal.download(address, f.file);
    return f;
}

// One portal document into folder `mainID`, its content here: placed and
// registered with its version rows in one transaction.
void registerOne(db::Connection& conn, const PortalItem& item, const QString& downloaded, qint32 mainID) {
    // A row without a file name is named after its address's last segment, unescaped.
    const QString name = item.fileName.isEmpty() ? addressName(item.address) : item.fileName; // SPImportName
    core::NewDocument doc;
    doc.mainID = mainID;
    doc.fields = fieldsFor(conn, name, item.title);
    doc.file = core::openOwnFile(downloaded);
    // Extension and prefix together decide the stored name's form, e.g. "scan.TIF" gives extension
    // "TIF" and prefix "i".
    doc.uniqueExtension = safeExtension(name);
    doc.uniquePrefix = prefixOf(doc.uniqueExtension);
    doc.placement = core::Placement::Move;
    core::writeDocument(conn, module().SPImageRoot, doc);
}

// One drop, from entry to entry.
struct Run {
    DropView* view = nullptr;
    ImportDrop drop;
    std::function<void(const ImportOutcome&)> finished;
    // Taken from the module when the drop starts, so each fetch of this drop uses the same client.
    std::shared_ptr<Portal> portal;
    qint32 mainID = 0;
    // Index into drop.entries of the entry in hand; it only grows, and reaching entries.size()
    // ends the chain.
    int next = 0;
    // What `finished` receives: imported counts the documents written before any stop.
    ImportOutcome out;
};

// "<source> - <number> - <description>", then the drop stops.
core::Outcome stopWith(const std::shared_ptr<Run>& run, const MirlError& e) {
    // The box is shown first; `finished` runs only once the window has shown it, with the count so
    // far and rebuildLocalTree still false.
    return core::Outcome::failed(e, {sourceNumberDescription(e), ui::vbOKOnly}).thenShown([run] {
        if (run->finished) run->finished(run->out);
        return core::Outcome();
    });
}

// Declared ahead because imported and importNext call each other across asynchronous steps.
core::Outcome importNext(std::shared_ptr<Run> run);

// The fetched document into the store and the database once another
// station's change of the documents is over (the window shows the wait;
// left, the drop stops there, as a failure does, untold), then the next one.
void imported(const std::shared_ptr<Run>& run, const PortalItem& item, const Fetched& got) {
    SPModule& m = module();
    // Checked on the window's thread before locking, since the connection is read again after the
    // content has arrived.
    if (!m.SPConn || !m.SPConn->isOpen())
        return run->view->tell(
            stopWith(run, MirlError(db::err::ObjectClosed, kImportSource,
                                    QStringLiteral("Operation is not allowed when the object "
                                                   "is closed."))));
    // The first callback writes under importLock and turns any exception into a MirlError; the
    // second gets that result; the third gets an error in place of a result.
    db::runLocked(
        *m.SPConn, importLock(run->view->waitsUnder()),
        [conn = m.SPConn, run, item, got]() -> std::optional<MirlError> {
            try {
                registerOne(*conn, item, got.file, run->mainID);
                return std::nullopt;
            } catch (...) {
                // catch (...) keeps any exception inside the locked work; it becomes the error of
                // the stop box.
                return currentError(kImportSource, QStringLiteral("Unexpected error"));
            }
        },
        [run](const std::optional<MirlError>& failed) {
            if (failed) return run->view->tell(stopWith(run, *failed));
            ++run->out.imported;
            ++run->next;
            // Reported with next already past this entry, e.g. 3 of 5 after the third;
            // importNext's own boxes then go to tell().
            if (run->drop.progress) run->drop.progress(run->next, int(run->drop.entries.size()));
            run->view->tell(importNext(run));
        },
        [run](const MirlError& e) {
            // Cancel in the wait (DialogCancelled) ends the drop without a box, still reporting
            // what was imported; any other lock error stops it with its box.
            if (e.number() != err::DialogCancelled) return run->view->tell(stopWith(run, e));
            if (run->finished) run->finished(run->out);
        });
}

core::Outcome importNext(std::shared_ptr<Run> run) {
    const int total = int(run->drop.entries.size());
    // Unselected entries are passed over here, each still advancing the bar, so it reaches total
    // even when the last entries are unselected.
    while (run->next < total && !run->drop.entries[run->next].selected) {
        ++run->next;
        if (run->drop.progress) run->drop.progress(run->next, total);
    }
    if (run->next >= total) {
        // Only a run that reaches the end asks for the tree to be rebuilt; a stopped one leaves
        // rebuildLocalTree false.
        run->out.rebuildLocalTree = true;
        if (run->finished) run->finished(run->out);
        return {};
    }
    // Copied into the step so it does not depend on run->next, which changes later.
    const PortalItem item = run->drop.entries[run->next].item;
    run->view->dropTask().fetch(
        [portal = run->portal, address = item.address] { return fetchContent(*portal, address); },
        [run, item](const ui::PeerTask::Outcome& failed, const Fetched& got) {
            if (failed) return run->view->tell(stopWith(run, *failed));
            imported(run, item, got);
        });
    // The boxes of this and later steps arrive through tell(), so this returns none.
    return {};
}

qint32 numberAfterFirst(const QString& key) {
    bool ok = false;
    // The key's first letter is dropped: "F27" gives 27; "F" or "Fx" fail to parse and throw
    // TypeMismatch, which stops the drop with its box.
    const qint32 n = key.mid(1).toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, kImportSource, QStringLiteral("Type mismatch"));
    return n;
}

} // namespace

db::CommandLock importLock(QObject* owner) {
    // The same lock as other document changes, so an import waits for another station's change.
    return core::documentsLock(owner);
}

QString progressText(int value, int total) {
    if (total <= 0) return {};
    // Rounded share, e.g. 1 of 3 gives 33.33 and "33%", 2 of 3 gives "67%".
    return QString::number(qRound(double(value) / total * 100)) + QLatin1Char('%');
}

core::Result<QString> GetTempFile(const QString& FileName, qint32 MainID, QString& NewImagePath) {
    try {
        // Filtered as for imports: only letters and digits, so a portal name cannot put path
        // characters into the file name.
        const QString extension = safeExtension(FileName);
        const QString folderName = core::storeFolderName(MainID);
        const QString root = core::slashes(module().SPImageRoot.trimmed());
        if (root.isEmpty())
            throw MirlError(err::PathNotFound, kImportSource, QStringLiteral("No image store is set."));
        // Made and held through the folders walked from the store's root: a
        // link in the folder's place is refused, never made or followed.
        const filemodes::HeldPath folder = filemodes::heldFolder(core::joined(root, folderName), true, root);
        if (!folder.ok()) throw MirlError(err::PathNotFound, kImportSource, folder.refusal);
        // The name is unique in the held folder; NewImagePath gives it relative to the store root,
        // the result as a full path.
        const QString name =
            imaging::TiffFile::reserveUniqueName(folder.folder, prefixOf(extension), extension);
        NewImagePath = folderName + QLatin1Char('/') + name;
        return {folder.path + QLatin1Char('/') + name, {}};
    } catch (const MirlError& e) {
        // Only a MirlError is turned into the "GetTempFile" box here.
        return {{},
                core::Outcome::failed(QStringLiteral("GetTempFile"), e,
                                      core::Outcome::Form::SourceNumberDescription)};
    }
}

core::Outcome SPTV_OLEDragDrop(DropView& view, const ImportDrop& drop,
                               std::function<void(const ImportOutcome&)> finished) {
    auto run = std::make_shared<Run>();
    run->view = &view;
    run->drop = drop;
    run->finished = std::move(finished);
    // Finishes at once with no box, nothing imported and no rebuild, for a drop that hits no
    // folder or document.
    const auto end = [&run] {
        if (run->finished) run->finished(run->out);
        return core::Outcome();
    };
    if (drop.targetKey.isEmpty()) return end();
    try {
        // A folder node names its folder and a document node its parent folder; any other key,
        // such as "Root", ends the drop without importing.
        if (drop.targetKey.startsWith(QLatin1Char('F')))
            run->mainID = numberAfterFirst(drop.targetKey);
        else if (drop.targetKey.startsWith(QLatin1Char('D')))
            run->mainID = numberAfterFirst(drop.targetParentKey);
        else
            return end();
        run->portal = module().SPPortal;
        const bool anySelected = std::any_of(drop.entries.begin(), drop.entries.end(),
                                             [](const ImportEntry& e) { return e.selected; });
        // A missing portal is an error only when something is to be fetched; with nothing selected
        // the chain just walks the entries and finishes.
        if (!run->portal && anySelected)
            throw MirlError(err::ObjectNotSet, kImportSource,
                            QStringLiteral("Object variable or With block variable not set"));
        // The bar starts at 0 of total before the first step.
        if (drop.progress) drop.progress(0, int(drop.entries.size()));
        return importNext(run);
    } catch (...) {
        // Any exception here, a bad key number included, stops the drop with a box before any
        // document is fetched.
        return stopWith(run, currentError(kImportSource, QStringLiteral("Unexpected error")));
    }
}

} // namespace mirl::sharepoint
