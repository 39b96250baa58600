/*
 * Moves documents between the local store and a DocuShare server, one item at a time, without
 * blocking the window. A download fetches each selected server row on a worker into a temporary
 * file, then writes it as a new document under the documents lock. An upload first reads a local
 * folder's or document's texts and stored files, makes a collection for a titled folder, then
 * sends each file on a worker. Each step returns at once and resumes in a worker callback through
 * a shared Download or Upload record, telling the view its outcome. The member props_ carries the
 * current item's texts between steps.
 */
#include "docushare/Transfers.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/pages/PdfOutput.h"
#include "core/records/DocumentWriter.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/StorePaths.h"
#include "core/store/StorePlacement.h"
#include "docushare/Collections.h"
#include "docushare/DsSession.h"
#include "docushare/ServerKeys.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cmath>

namespace mirl::docushare {

namespace {

const QString kTransfersSource = QStringLiteral("DocuShare");

// A file of ours that goes when the last step holding it does, whether the
// run ends, fails or is cancelled.
struct OwnFile {
    // An empty path deletes nothing. Copying is deleted so that only one object ever removes a
    // given file; sharing goes through shared_ptr.
    QString path;
    explicit OwnFile(QString p) : path(std::move(p)) {}
    ~OwnFile() {
        if (!path.isEmpty()) QFile::remove(path);
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
};

// One server document fetched into a file of ours.
struct Fetched {
    Item item;
    std::shared_ptr<OwnFile> file;
};

// LoadProps and Download of one document, on a worker thread. Throws
// MirlError with the server's code.
Fetched fetchDocument(Server& server, const QString& handle, const QString& tempFolder) {
    // Properties come first, so a handle whose properties cannot be loaded stops before any file
    // is made.
    Fetched f;
    int code = server.LoadProps(handle, f.item);
    if (code != result::Ok)
        throw MirlError(code, QStringLiteral("DSServer"),
                        QStringLiteral("The properties of %1 could not be loaded").arg(handle));
    // Into a file of our own first: no row is written and nothing enters
    // the store until the whole file is here.
    QTemporaryFile t(tempFolder + QStringLiteral("/dsXXXXXX"));
    // Auto-remove is off so that closing and destroying t leaves the file; from the next line on,
    // OwnFile removes it, also when a later throw unwinds f.
    t.setAutoRemove(false);
    if (!t.open())
        throw MirlError(err::PathFileAccess, kTransfersSource,
                        QStringLiteral("No temporary file: ") + t.errorString());
    f.file = std::make_shared<OwnFile>(t.fileName());
    t.close();
    code = server.Download(handle, f.file->path);
    if (code != result::Ok) {
        const QString why = server.lastError();
        throw MirlError(code, QStringLiteral("DSServer"),
                        QStringLiteral("The file of \"%1\" could not be downloaded").arg(f.item.title) +
                            (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    const QFileInfo got(f.file->path);
    // A negative item size skips the length comparison; otherwise a file of 1000 bytes for an item
    // of 1200 is refused and removed.
    if (!got.isFile() || (f.item.size >= 0 && got.size() != f.item.size))
        throw MirlError(err::PathFileAccess, kTransfersSource,
                        QStringLiteral("The file of \"%1\" did not arrive whole").arg(f.item.title));
    return f;
}

} // namespace

// Example: 1 of 8 is 12.5 and gives "12%", 3 of 8 is 37.5 and gives "38%"; a total of zero or less
// gives "0%" without dividing.
QString percentText(int done, int total) {
    if (total <= 0) return QStringLiteral("0%");
    // nearbyint keeps the default rounding mode: halves to the even neighbour.
    return QString::number(qint64(std::nearbyint(double(done) / double(total) * 100.0))) + QLatin1Char('%');
}

// What one drop on the local tree works through.
struct Transfers::Download {
    // The server is shared so that worker lambdas keep it alive; next is the index of the row in
    // hand, and fields is read once when the drop starts.
    std::shared_ptr<Server> server;
    qint32 mainID = 0;
    DownloadFields fields;
    QList<QPair<QString, bool>> rows; // handle, selected
    QString tempFolder;
    int next = 0;
};

// One file as it goes up, with the texts it is sent with.
struct Transfers::Sending {
    // path is what goes up: the converted PDF when there is one, else copy's path; holding pdf and
    // copy keeps both files until the last Sending copy is gone.
    QString path;
    std::shared_ptr<OwnFile> pdf; // our converted copy, when it is one
    std::shared_ptr<core::PrivateCopy> copy; // the stored file's copy `path` names, when not a PDF
    PropTexts props;
};

// What one folder drop on the list sends.
struct Transfers::Upload {
    // target starts as the collection dropped on and becomes the new collection when the folder
    // gets one; docs also keeps rows without a copy, which uploadNext steps past.
    qint64 target = 0;
    QList<QPair<std::shared_ptr<core::PrivateCopy>, PropTexts>> docs; // stored file's copy (null when none), texts
    QStringList leftOut; // a line for each document whose file is missing or refused
    int next = 0;
};

Transfers::Transfers(TransferView& view, core::Session& s) : view_(view), s_(s) {}

Transfers::~Transfers() = default;

// MirlError failures of a download or upload end here: the progress goes and the error is shown by
// source, number and description.
core::Outcome Transfers::dropFailed(const MirlError& e) {
    view_.hideProgress();
    return core::Outcome::failed(e, {sourceNumberDescription(e), ui::vbOKOnly});
}

// ---------------------------------------------------------------------------
// Download

core::Outcome Transfers::download(qint32 mainID, const QList<QPair<QString, bool>>& rows) {
    view_.showProgress(int(rows.size()));
    try {
        // Building the run gets the shared server and reads the property map and the document
        // fields; a MirlError from any of them is shown through dropFailed.
        auto run = std::make_shared<Download>(Download{
            sharedServerOf(s_), mainID,
            DownloadFields(s_.link.sharedConn(), PropertyMap::load(s_.link.sharedConn())), rows,
            s_.link.SystemTempPath.isEmpty() ? folders::privateTemp() : s_.link.SystemTempPath, 0});
        return downloadNext(run);
    } catch (const MirlError& e) {
        return dropFailed(e);
    }
}

core::Outcome Transfers::downloadNext(std::shared_ptr<Download> run) {
    const int count = int(run->rows.size());
    // Unselected rows are passed over, each still advancing the progress, so the bar reaches the
    // row count at the end.
    while (run->next < count && !run->rows[run->next].second)
        view_.setProgress(++run->next, count);
    if (run->next >= count) return downloadEnd();
    const QString handle = run->rows[run->next].first;
    // The worker gets copies of the server pointer, the handle and the folder only, not the run;
    // the run is touched only in the callback.
    view_.transferTask().fetch(
        [server = run->server, handle, folder = run->tempFolder] { return fetchDocument(*server, handle, folder); },
        [this, run](const ui::PeerTask::Outcome& failed, const Fetched& got) {
            if (failed) {
                // The failure's error number goes into DSLogonResult; a success below writes
                // result::Ok there.
                dsSession(s_).DSLogonResult = QString::number(failed->number());
                view_.tell(dropFailed(*failed));
                return;
            }
            dsSession(s_).DSLogonResult = QString::number(result::Ok);
            fetched(run, got.item, got.file, got.file->path);
        });
    return {};
}

void Transfers::fetched(const std::shared_ptr<Download>& run, const Item& item,
                        std::shared_ptr<const void> keep, const QString& file) {
    // Written once another station's change of the documents is over: the
    // window shows the wait; left, the drop ends there as a failure does,
    // untold. The file stays ours until then.
    db::runLocked(
        s_.link.sharedConn(), downloadLock(view_.waitsUnder()),
        [this, run, item, keep, file] { return stored(run, item, file); },
        [this, run](core::Outcome&& told) {
            // stored returns an empty outcome on success and dropFailed's outcome on failure; only
            // a Done outcome advances, and any other is shown and ends the drop with the later
            // rows left.
            if (told.kind() != core::Outcome::Kind::Done) return view_.tell(std::move(told));
            view_.setProgress(++run->next, int(run->rows.size()));
            view_.tell(downloadNext(run));
        },
        [this](const MirlError& e) {
            // Leaving the wait raises DialogCancelled: the progress is hidden and an empty outcome
            // told, with no error box.
            if (e.number() != mirl::err::DialogCancelled) return view_.tell(dropFailed(e));
            view_.hideProgress();
            view_.tell({});
        });
}

db::CommandLock Transfers::downloadLock(QObject* owner) {
    return core::documentsLock(owner);
}

core::Outcome Transfers::stored(const std::shared_ptr<Download>& run, const Item& item, const QString& file) {
    try {
        // props_ is set before values() runs, so each mapped field starts from this item's text,
        // and a text cut by values() stays cut in props_.
        props_ = PropTexts{item.title, item.summary, item.keywords, item.description};
        const DownloadName name = downloadName(item.name);
        core::NewDocument doc;
        doc.mainID = run->mainID;
        doc.fields = run->fields.values(props_);
        doc.file = core::openOwnFile(file);
        doc.placement = core::Placement::Move;
        doc.uniquePrefix = name.prefix;
        doc.uniqueExtension = name.extension;
        const core::WrittenDocument written = core::writeDocument(s_.link.sharedConn(), s_.link.ImageStoragePath, doc);
        s_.handover.CurrentDocID = written.docID;
    } catch (const MirlError& e) {
        return dropFailed(e);
    }
    return {};
}

core::Outcome Transfers::downloadEnd() {
    view_.downloadEnded();
    return {};
}

// ---------------------------------------------------------------------------
// Upload

core::Outcome Transfers::upload(const QString& collectionKey, const QString& localKey) {
    // An empty collection key is refused with a box; an empty local key ends quietly.
    if (collectionKey.isEmpty())
        return core::Outcome::stopped({QStringLiteral("Please select a DS Collection to upload."), ui::vbExclamation,
                                       QStringLiteral("DocuShare")});
    if (localKey.isEmpty()) return {};
    // props_ is cleared so that the folder's or document's texts are gathered from nothing.
    props_ = PropTexts{};
    const std::optional<qint64> target = collectionNumber(collectionKey);
    if (!target) return {};
    try {
        const PropertyMap map = PropertyMap::load(s_.link.sharedConn());
        // The local key is a letter and a number, "F" for a folder's MainID and "D" for a DocID;
        // e.g. "F17" uploads folder 17.
        if (localKey.startsWith(QLatin1Char('F'))) return uploadFolder(localKey.mid(1).toInt(), *target, map);
        if (localKey.startsWith(QLatin1Char('D'))) return uploadDocument(localKey.mid(1).toInt(), *target, map);
        // The root of the local tree is neither: nothing to send.
        return {};
    } catch (const MirlError& e) {
        return dropFailed(e);
    }
}

std::shared_ptr<core::PrivateCopy> Transfers::storedFile(qint32 docID, QString* stored, QString* why) {
    // Only the first path row by docpathid counts; without one, null is returned and stored and
    // why are left unchanged.
    db::Recordset rs = s_.link.sharedConn().query(
        QStringLiteral("select docid, imagepath from tbldocpath where docid=? order by docpathid"), {docID});
    if (rs.recordCount() == 0) return {};
    const QString imagePath = rs.valueAt(0, 1).toString();
    if (stored) *stored = core::storeFilePath(s_.link.ImageStoragePath, imagePath);
    // When storeFilePath gives nothing for a non-blank image path, the raw image path is reported
    // instead.
    if (stored && stored->isEmpty() && !imagePath.trimmed().isEmpty()) *stored = imagePath;
    QString refusal;
    bool missing = true;
    // With no image storage path nothing is opened and missing stays true, so why reads "File not
    // found ..." with the path.
    const OpenedFilePtr file = s_.link.ImageStoragePath.trimmed().isEmpty()
                                   ? nullptr
                                   : core::openStoredFile(s_.link.ImageStoragePath, imagePath, refusal, &missing);
    // A file that is not there is told as ever; one refused says why.
    if (why) *why = missing ? QStringLiteral("File not found ") + (stored ? *stored : imagePath) : refusal;
    if (!file) return {};
    // What goes up is a copy of this account's alone, made from the file opened.
    return std::make_shared<core::PrivateCopy>(*file, QFileInfo(core::slashes(imagePath)).fileName());
}

core::Result<Transfers::Sending> Transfers::prepare(const std::shared_ptr<core::PrivateCopy>& copy) {
    const QString file = copy->path();
    core::Result<Sending> out{{file, nullptr, copy, {}}, {}};
    if (view_.uploadAsPdf()) {
        core::Result<QString> pdf =
            core::ConvertPDF(s_.link, file, props_.title, props_.summary, props_.keywords);
        // The conversion's outcome is kept even when a PDF was made, so any box it brings is shown
        // before sending; an empty result leaves the copy as the file sent.
        out.outcome = std::move(pdf.outcome);
        if (!pdf.value.isEmpty()) {
            out.value.path = pdf.value;
            out.value.pdf = std::make_shared<OwnFile>(pdf.value);
        }
    }
    // An empty title takes the name of the file sent, e.g. the PDF's name when one was made.
    if (props_.title.isEmpty()) props_.title = QFileInfo(out.value.path).fileName();
    out.value.props = props_;
    return out;
}

core::Outcome Transfers::uploadFolder(qint32 mainID, qint64 target, const PropertyMap& map) {
    db::Connection& conn = s_.link.sharedConn();
    const QString folderList = core::GetFolderFieldList(s_.link);
    s_.link.SharedSQL = folderList;
    if (!folderList.isEmpty()) {
        const db::Recordset folder = conn.query(
            QStringLiteral("select ") + folderList + QStringLiteral(" from tblmain where mainid=?"), {mainID});
        // Folder fields start at column 1 and document fields at column 2 below, where column 0 is
        // read as the DocID; the columns before those are not taken as properties.
        if (folder.recordCount() > 0) assembleProps(folder, 1, map, props_);
    }
    // The documents and their texts are read first; the server is asked
    // one document at a time after.
    auto run = std::make_shared<Upload>();
    run->target = target;
    const QString docList = core::GetDocFieldList(s_.link);
    s_.link.SharedSQL = docList;
    if (!docList.isEmpty()) {
        db::Recordset docs = conn.query(QStringLiteral("select ") + docList +
                                            QStringLiteral(" from tbldocuments where MainID=? order by DocID"),
                                        {mainID});
        for (docs.moveFirst(); !docs.eof(); docs.moveNext()) {
            PropTexts texts;
            assembleProps(docs, 2, map, texts);
            const qint32 docID = docs.value(0).toInt();
            QString stored, why;
            // Every row is kept, with a null copy when its file cannot be opened; only rows with a
            // non-empty stored path are listed as left out, so a document without a path row drops
            // out unseen.
            run->docs << qMakePair(storedFile(docID, &stored, &why), texts);
            if (!run->docs.last().first && !stored.isEmpty())
                run->leftOut << QStringLiteral("Document %1: %2").arg(docID).arg(why);
        }
    }
    const auto sendDocuments = [this, run]() -> core::Outcome {
        if (run->docs.isEmpty()) return {};
        // What stays out is told before anything goes up.
        if (!run->leftOut.isEmpty()) {
            core::Outcome told;
            told.add(core::Outcome::stopped({QStringLiteral("These documents are left out of the upload:\n") +
                                                 run->leftOut.join(QLatin1Char('\n')),
                                             ui::vbExclamation}));
            run->leftOut.clear();
            return std::move(told).thenShown([this, run] {
                view_.showProgress(int(run->docs.size()));
                view_.setProgress(0, int(run->docs.size()));
                return uploadNext(run);
            });
        }
        view_.showProgress(int(run->docs.size()));
        view_.setProgress(0, int(run->docs.size()));
        return uploadNext(run);
    };
    // A folder without a title makes no collection: its documents go straight into the collection
    // dropped on.
    if (props_.title.isEmpty()) return sendDocuments();
    const std::shared_ptr<Server> server = sharedServerOf(s_);
    const Properties collection{props_.title, props_.summary, props_.desc, props_.keywords};
    view_.transferTask().fetch(
        [server, target, collection] { return createCollection(*server, target, collection); },
        [this, run, sendDocuments](const ui::PeerTask::Outcome& failed, qint64 created) {
            // The collection was not made (the box says why): nothing goes
            // into another collection in its place.
            if (failed) {
                view_.tell(createFailed(*failed));
                return;
            }
            // The documents go into the new collection, not the one dropped on.
            run->target = created;
            view_.tell(sendDocuments());
        });
    return {};
}

core::Outcome Transfers::uploadNext(std::shared_ptr<Upload> run) {
    const int total = int(run->docs.size());
    // Documents without a copy are stepped past with progress, as unselected rows are on download.
    while (run->next < total && !run->docs[run->next].first)
        view_.setProgress(++run->next, total);
    if (run->next >= total) {
        view_.refreshSelected();
        view_.hideProgress();
        return {};
    }
    // props_ takes this document's texts first because prepare reads and completes them.
    props_ = run->docs[run->next].second;
    try {
        core::Result<Sending> file = prepare(run->docs[run->next].first);
        return std::move(file.outcome).thenShown([this, run, file = std::move(file.value)] {
            // The continuation ignores whether the file arrived: a failure is told by DSUpload,
            // and the next document follows.
            return DSUpload(file, run->target, [this, run](bool) {
                view_.setProgress(++run->next, int(run->docs.size()));
                return uploadNext(run);
            });
        });
    } catch (const MirlError& e) {
        return dropFailed(e);
    }
}

core::Outcome Transfers::uploadDocument(qint32 docID, qint64 target, const PropertyMap& map) {
    const QString docList = core::GetDocFieldList(s_.link);
    s_.link.SharedSQL = docList;
    // Without a document field list, a document row or a file row, nothing is sent and nothing is
    // said.
    if (docList.isEmpty()) return {};
    const db::Recordset doc = s_.link.sharedConn().query(
        QStringLiteral("select ") + docList + QStringLiteral(" from tbldocuments where docid=?"), {docID});
    if (doc.recordCount() == 0) return {};
    QString stored, why;
    const std::shared_ptr<core::PrivateCopy> file = storedFile(docID, &stored, &why);
    if (stored.isEmpty()) return {}; // no file row
    // The texts are gathered before the file check, but the box for a missing or refused file ends
    // the upload before anything is sent.
    assembleProps(doc, 2, map, props_);
    if (!file) return core::Outcome::stopped({why, ui::vbExclamation});
    core::Result<Sending> sending = prepare(file);
    // After any conversion box, the file goes up and the selected node is refreshed whether it
    // arrived or not.
    return std::move(sending.outcome).thenShown([this, target, file = std::move(sending.value)] {
        return DSUpload(file, target, [this](bool) {
            view_.refreshSelected();
            return core::Outcome();
        });
    });
}

core::Outcome Transfers::DSUpload(const Sending& file, qint64 parentColl, std::function<core::Outcome(bool)> then) {
    const auto goOn = [then](bool arrived) { return then ? then(arrived) : core::Outcome(); };
    std::shared_ptr<Server> server;
    try {
        server = sharedServerOf(s_);
    } catch (const MirlError& e) {
        // Without a server the failure is shown and then goOn(false) runs, so a chained upload
        // still moves on.
        return core::Outcome::failed(QStringLiteral("DSUpload"), e, core::Outcome::Form::SourceNumberDescription)
            .thenShown([goOn] { return goOn(false); });
    }
    // Our converted copy goes once it is sent (or not); a file of the store
    // is never deleted here.
    view_.transferTask().fetch(
        [server, file, parentColl] {
            Item created;
            // The worker owns a copy of the Sending, which keeps its PDF and store copy alive
            // until the lambda goes; the created item is not used.
            return server->Upload(parentColl, file.path,
                                  {file.props.title, file.props.summary, file.props.desc, file.props.keywords},
                                  created);
        },
        [this, goOn](const ui::PeerTask::Outcome& failed, int code) {
            // An upload counts as arrived only with no exception and result::Ok; a thrown error
            // and a bad result code each get their own box, and goOn runs after it is shown.
            const bool arrived = !failed && code == result::Ok;
            core::Outcome told;
            if (failed)
                told = core::Outcome::failed(QStringLiteral("DSUpload"), *failed,
                                             core::Outcome::Form::SourceNumberDescription);
            else if (code != result::Ok)
                told = core::Outcome::stopped({QStringLiteral("Upload failed with result: ") + QString::number(code)});
            view_.tell(std::move(told).thenShown([goOn, arrived] { return goOn(arrived); }));
        });
    return {};
}

} // namespace mirl::docushare
