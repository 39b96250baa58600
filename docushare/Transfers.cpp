#include "docushare/Transfers.h"

#include "core/Session.h"
#include "core/records/DocumentWriter.h"
#include "core/fields/FieldLists.h"
#include "core/pages/PdfOutput.h"
#include "core/store/StoreFiles.h"
#include "docushare/Collections.h"
#include "docushare/DsSession.h"
#include "docushare/ServerKeys.h"
#include "docushare/frmDocuShare.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryFile>

#include <cmath>

namespace mirl::docushare {

namespace {

const QString kSource = QStringLiteral("DocuShare");

// The folder a node of the local tree stands for: its own for "F<n>", its
// parent's for a document "D<n>"; 0 for the root or no node.
qint32 folderOfNode(QTreeWidgetItem* node) {
    const QString key = frmDocuShare::keyOf(node);
    if (key.startsWith(QLatin1Char('F'))) return key.mid(1).toInt();
    if (key.startsWith(QLatin1Char('D')) && node->parent())
        return frmDocuShare::keyOf(node->parent()).mid(1).toInt();
    return 0;
}

// A file of ours that goes when the last step holding it does, whether the
// run ends, fails or is cancelled.
struct OwnFile {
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
    Fetched f;
    int code = server.LoadProps(handle, f.item);
    if (code != result::Ok)
        throw MirlError(code, QStringLiteral("DSServer"),
                        QStringLiteral("The properties of %1 could not be loaded").arg(handle));
    // Into a file of our own first: no row is written and nothing enters
    // the store until the whole file is here.
    QTemporaryFile t(tempFolder + QStringLiteral("/dsXXXXXX"));
    t.setAutoRemove(false);
    if (!t.open()) throw MirlError(err::PathFileAccess, kSource, QStringLiteral("No temporary file: ") + t.errorString());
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
    if (!got.isFile() || (f.item.size >= 0 && got.size() != f.item.size))
        throw MirlError(err::PathFileAccess, kSource,
                        QStringLiteral("The file of \"%1\" did not arrive whole").arg(f.item.title));
    return f;
}

} // namespace

QString percentText(int done, int total) {
    if (total <= 0) return QStringLiteral("0%");
    // nearbyint keeps the default rounding mode: halves to the even neighbour.
    return QString::number(qint64(std::nearbyint(double(done) / double(total) * 100.0))) + QLatin1Char('%');
}

// What one drop on the local tree works through.
struct Transfers::Download {
    std::shared_ptr<Server> server;
    qint32 mainID = 0;
    DownloadFields fields;
    QList<QPair<QString, bool>> rows; // handle, selected
    QString tempFolder;
    int next = 0;
};

// One file as it goes up, with the texts it is sent with.
struct Transfers::Sending {
    QString path;
    std::shared_ptr<OwnFile> pdf; // our converted copy, when it is one
    PropTexts props;
};

// What one folder drop on the list sends.
struct Transfers::Upload {
    qint64 target = 0;
    QList<QPair<QString, PropTexts>> docs; // stored file ("" when missing), texts
    int next = 0;
};

Transfers::Transfers(frmDocuShare& w, core::Session& s) : w_(w), s_(s) {}

Transfers::~Transfers() = default;

bool Transfers::busy() const {
    return w_.transferTask()->running();
}

void Transfers::abandon() {
    hideProgress();
    ui::setBusy(false);
}

void Transfers::showProgress(int total) {
    w_.ProgressBar1->setMinimum(0);
    w_.ProgressBar1->setMaximum(total);
    w_.ProgressBar1->setValue(0);
    w_.ProgressBar1->show();
}

void Transfers::setProgress(int done, int total) {
    w_.panel(3)->setText(percentText(done, total));
    w_.ProgressBar1->setValue(done);
}

void Transfers::hideProgress() {
    w_.ProgressBar1->hide();
    w_.panel(3)->clear();
}

void Transfers::dropFailed(const MirlError& e) {
    hideProgress();
    ui::setBusy(false);
    ui::MsgBox(sourceNumberDescription(e), ui::vbOKOnly);
}

void Transfers::refreshSelected() {
    w_.DisplaySubCollections(GetDSHandle(frmDocuShare::keyOf(w_.DSBrowserTV->currentItem())));
}

// ---------------------------------------------------------------------------
// Download

void Transfers::MirlTV_OLEDragDrop(QTreeWidgetItem* target) {
    if (!w_.DragItem || !target || busy()) return;
    const qint32 mainID = folderOfNode(target);
    if (mainID == 0) return;
    ui::setBusy(true);
    const int count = w_.ListView1->topLevelItemCount();
    showProgress(count);
    try {
        auto run = std::make_shared<Download>(Download{
            sharedServerOf(s_), mainID,
            DownloadFields(s_.link.sharedConn(), PropertyMap::load(s_.link.sharedConn())), {},
            s_.link.SystemTempPath.isEmpty() ? folders::privateTemp() : s_.link.SystemTempPath, 0});
        // The list is read first: the window answers during a transfer.
        for (int i = 0; i < count; ++i) {
            const QTreeWidgetItem* row = w_.ListView1->topLevelItem(i);
            run->rows << qMakePair(frmDocuShare::keyOf(row), row->isSelected());
        }
        downloadNext(run);
    } catch (const MirlError& e) {
        dropFailed(e);
    }
}

void Transfers::downloadNext(std::shared_ptr<Download> run) {
    const int count = int(run->rows.size());
    while (run->next < count && !run->rows[run->next].second)
        setProgress(++run->next, count);
    if (run->next >= count) {
        downloadEnd(run);
        return;
    }
    const QString handle = run->rows[run->next].first;
    w_.transferTask()->fetch(
        [server = run->server, handle, folder = run->tempFolder] { return fetchDocument(*server, handle, folder); },
        [this, run](const ui::PeerTask::Outcome& failed, const Fetched& got) {
            if (failed) {
                dsSession(s_).DSLogonResult = QString::number(failed->number());
                dropFailed(*failed);
                return;
            }
            dsSession(s_).DSLogonResult = QString::number(result::Ok);
            try {
                props_ = PropTexts{got.item.title, got.item.summary, got.item.keywords, got.item.description};
                const DownloadName name = downloadName(got.item.name);
                core::NewDocument doc;
                doc.mainID = run->mainID;
                doc.fields = run->fields.values(props_);
                doc.file = got.file->path;
                doc.placement = core::Placement::Move;
                doc.uniquePrefix = name.prefix;
                doc.uniqueExtension = name.extension;
                const core::WrittenDocument written =
                    core::writeDocument(s_.link.sharedConn(), s_.link.ImageStoragePath, doc);
                docRelPath_ = written.imagePath;
                s_.handover.CurrentDocID = written.docID;
            } catch (const MirlError& e) {
                dropFailed(e);
                return;
            }
            setProgress(++run->next, int(run->rows.size()));
            downloadNext(run);
        });
}

void Transfers::downloadEnd(const std::shared_ptr<Download>&) {
    w_.RetrieveFolders();
    hideProgress();
    w_.DragItem = nullptr;
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Upload

void Transfers::ListView1_OLEDragDrop() {
    if (busy()) return;
    QTreeWidgetItem* selected = w_.DSBrowserTV->currentItem();
    if (!selected || selected->text(0) == QLatin1String("DocuShare")) {
        ui::MsgBox(QStringLiteral("Please select a DS Collection to upload."), ui::vbExclamation,
                   QStringLiteral("DocuShare"));
        return;
    }
    QTreeWidgetItem* node = w_.LocalHitNode;
    if (!node) return;
    props_ = PropTexts{};
    const QString key = frmDocuShare::keyOf(node);
    w_.LocalHitNode = nullptr;
    const std::optional<qint64> target = collectionNumber(frmDocuShare::keyOf(selected));
    if (!target) return;
    try {
        const PropertyMap map = PropertyMap::load(s_.link.sharedConn());
        if (key.startsWith(QLatin1Char('F')))
            uploadFolder(key.mid(1).toInt(), *target, map);
        else if (key.startsWith(QLatin1Char('D')))
            uploadDocument(key.mid(1).toInt(), *target, map);
        // The root of the local tree is neither: nothing to send.
    } catch (const MirlError& e) {
        dropFailed(e);
    }
}

QString Transfers::storedFile(qint32 docID, QString* stored) {
    db::Recordset rs = s_.link.sharedConn().query(
        QStringLiteral("select docid, imagepath from tbldocpath where docid=? order by docpathid"), {docID});
    if (rs.recordCount() == 0) return QString();
    const QString path = core::storeFilePath(s_.link.ImageStoragePath, rs.valueAt(0, 1).toString());
    if (stored) *stored = path;
    return QFileInfo(path).isFile() ? path : QString();
}

Transfers::Sending Transfers::prepare(const QString& file) {
    Sending out{file, nullptr, {}};
    if (w_.mnuPDF->isChecked()) {
        const QString pdf =
            shell::settle(core::ConvertPDF(s_.link, file, props_.title, props_.summary, props_.keywords));
        if (!pdf.isEmpty()) {
            out.path = pdf;
            out.pdf = std::make_shared<OwnFile>(pdf);
        }
    }
    if (props_.title.isEmpty()) props_.title = QFileInfo(out.path).fileName();
    out.props = props_;
    return out;
}

void Transfers::uploadFolder(qint32 mainID, qint64 target, const PropertyMap& map) {
    db::Connection& conn = s_.link.sharedConn();
    const QString folderList = core::GetFolderFieldList(s_.link);
    s_.link.SharedSQL = folderList;
    if (!folderList.isEmpty()) {
        const db::Recordset folder = conn.query(
            QStringLiteral("select ") + folderList + QStringLiteral(" from tblmain where mainid=?"), {mainID});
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
            run->docs << qMakePair(storedFile(docs.value(0).toInt()), texts);
        }
    }
    const auto sendDocuments = [this, run] {
        if (run->docs.isEmpty()) return;
        ui::setBusy(true);
        showProgress(int(run->docs.size()));
        w_.panel(3)->setText(percentText(0, int(run->docs.size())));
        uploadNext(run);
    };
    if (props_.title.isEmpty()) {
        sendDocuments();
        return;
    }
    const std::shared_ptr<Server> server = sharedServerOf(s_);
    const Properties collection{props_.title, props_.summary, props_.desc, props_.keywords};
    ui::setBusy(true);
    w_.transferTask()->fetch(
        [server, target, collection] { return createCollection(*server, target, collection); },
        [run, sendDocuments](const ui::PeerTask::Outcome& failed, qint64 created) {
            // The collection was not made (the box says why): nothing goes
            // into another collection in its place.
            if (failed) {
                reportCreateFailure(*failed);
                return;
            }
            run->target = created;
            ui::setBusy(false);
            sendDocuments();
        });
}

void Transfers::uploadNext(std::shared_ptr<Upload> run) {
    const int total = int(run->docs.size());
    while (run->next < total && run->docs[run->next].first.isEmpty())
        setProgress(++run->next, total);
    if (run->next >= total) {
        refreshSelected();
        hideProgress();
        ui::setBusy(false);
        return;
    }
    props_ = run->docs[run->next].second;
    Sending file;
    try {
        file = prepare(run->docs[run->next].first);
    } catch (const MirlError& e) {
        dropFailed(e);
        return;
    }
    DSUpload(file, run->target, [this, run](bool) {
        setProgress(++run->next, int(run->docs.size()));
        uploadNext(run);
    });
}

void Transfers::uploadDocument(qint32 docID, qint64 target, const PropertyMap& map) {
    const QString docList = core::GetDocFieldList(s_.link);
    s_.link.SharedSQL = docList;
    if (docList.isEmpty()) return;
    const db::Recordset doc = s_.link.sharedConn().query(
        QStringLiteral("select ") + docList + QStringLiteral(" from tbldocuments where docid=?"), {docID});
    if (doc.recordCount() == 0) return;
    QString stored;
    const QString file = storedFile(docID, &stored);
    if (stored.isEmpty()) return; // no file row
    assembleProps(doc, 2, map, props_);
    if (file.isEmpty()) {
        ui::MsgBox(QStringLiteral("File not found ") + stored, ui::vbExclamation);
        ui::setBusy(false);
        return;
    }
    DSUpload(prepare(file), target, [this](bool) { refreshSelected(); });
}

void Transfers::DSUpload(const Sending& file, qint64 parentColl, std::function<void(bool)> then) {
    std::shared_ptr<Server> server;
    try {
        server = sharedServerOf(s_);
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("DSUpload"), e, ui::ErrorForm::SourceNumberDescription);
        ui::setBusy(false);
        if (then) then(false);
        return;
    }
    ui::setBusy(true);
    // Our converted copy goes once it is sent (or not); a file of the store
    // is never deleted here.
    w_.transferTask()->fetch(
        [server, file, parentColl] {
            Item created;
            return server->Upload(parentColl, file.path,
                                  {file.props.title, file.props.summary, file.props.desc, file.props.keywords},
                                  created);
        },
        [then = std::move(then)](const ui::PeerTask::Outcome& failed, int code) {
            ui::setBusy(false);
            if (failed) {
                ui::showError(QStringLiteral("DSUpload"), *failed, ui::ErrorForm::SourceNumberDescription);
            } else if (code != result::Ok) {
                ui::MsgBox(QStringLiteral("Upload failed with result: ") + QString::number(code));
            }
            if (then) then(!failed && code == result::Ok);
        });
}

} // namespace mirl::docushare
