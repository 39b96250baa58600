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
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCoreApplication>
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

} // namespace

QString percentText(int done, int total) {
    if (total <= 0) return QStringLiteral("0%");
    // nearbyint keeps the default rounding mode: halves to the even neighbour.
    return QString::number(qint64(std::nearbyint(double(done) / double(total) * 100.0))) + QLatin1Char('%');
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
    // Let the bar and the percentage paint between items.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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

// ---------------------------------------------------------------------------
// Download

void Transfers::MirlTV_OLEDragDrop(QTreeWidgetItem* target) {
    if (!w_.DragItem || !target) return;
    const qint32 mainID = folderOfNode(target);
    if (mainID == 0) return;
    ui::setBusy(true);
    const int count = w_.ListView1->topLevelItemCount();
    showProgress(count);
    try {
        const DownloadFields fields(s_.link.sharedConn(), PropertyMap::load(s_.link.sharedConn()));
        // The list is read first: the window keeps painting during a transfer.
        QList<QPair<QString, bool>> rows;
        for (int i = 0; i < count; ++i) {
            const QTreeWidgetItem* row = w_.ListView1->topLevelItem(i);
            rows << qMakePair(frmDocuShare::keyOf(row), row->isSelected());
        }
        for (int i = 0; i < count; ++i) {
            if (rows[i].second) downloadOne(rows[i].first, mainID, fields);
            setProgress(i + 1, count);
        }
        w_.RetrieveFolders();
        hideProgress();
        w_.DragItem = nullptr;
        ui::setBusy(false);
    } catch (const MirlError& e) {
        dropFailed(e);
    }
}

void Transfers::downloadOne(const QString& handle, qint32 mainID, const DownloadFields& fields) {
    Server& server = serverOf(s_);
    Item item;
    int code = server.LoadProps(handle, item);
    dsSession(s_).DSLogonResult = QString::number(code);
    if (code != result::Ok)
        throw MirlError(code, QStringLiteral("DSServer"),
                        QStringLiteral("The properties of %1 could not be loaded").arg(handle));
    props_ = PropTexts{item.title, item.summary, item.keywords, item.description};
    const DownloadName name = downloadName(item.name);

    // Into a file of our own first: no row is written and nothing enters
    // the store until the whole file is here.
    const QString temp = [this] {
        QTemporaryFile t((s_.link.SystemTempPath.isEmpty() ? folders::privateTemp() : s_.link.SystemTempPath) +
                         QStringLiteral("/dsXXXXXX"));
        t.setAutoRemove(false);
        if (!t.open())
            throw MirlError(err::PathFileAccess, kSource, QStringLiteral("No temporary file: ") + t.errorString());
        return t.fileName();
    }();
    struct Cleanup {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{temp};

    code = server.Download(handle, temp);
    dsSession(s_).DSLogonResult = QString::number(code);
    if (code != result::Ok) {
        const QString why = server.lastError();
        throw MirlError(code, QStringLiteral("DSServer"),
                        QStringLiteral("The file of \"%1\" could not be downloaded").arg(item.title) +
                            (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    const QFileInfo got(temp);
    if (!got.isFile() || (item.size >= 0 && got.size() != item.size))
        throw MirlError(err::PathFileAccess, kSource,
                        QStringLiteral("The file of \"%1\" did not arrive whole").arg(item.title));

    core::NewDocument doc;
    doc.mainID = mainID;
    doc.fields = fields.values(props_);
    doc.file = temp;
    doc.placement = core::Placement::Move;
    doc.uniquePrefix = name.prefix;
    doc.uniqueExtension = name.extension;
    const core::WrittenDocument written = core::writeDocument(s_.link.sharedConn(), s_.link.ImageStoragePath, doc);
    docRelPath_ = written.imagePath;
    s_.handover.CurrentDocID = written.docID;
}

// ---------------------------------------------------------------------------
// Upload

void Transfers::ListView1_OLEDragDrop() {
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

void Transfers::sendFile(const QString& file, qint64 target) {
    QString toSend = file;
    bool converted = false;
    if (w_.mnuPDF->isChecked()) {
        const QString pdf =
            shell::settle(core::ConvertPDF(s_.link, file, props_.title, props_.summary, props_.keywords));
        if (!pdf.isEmpty()) {
            toSend = pdf;
            converted = true;
        }
    }
    if (props_.title.isEmpty()) props_.title = QFileInfo(toSend).fileName();
    DSUpload(toSend, target, props_.title, props_.summary, props_.desc, props_.keywords, converted);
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
    if (!props_.title.isEmpty()) {
        target = CreateNewColl(s_, target, props_.title, props_.summary, props_.desc, props_.keywords);
        // The collection was not made (the box has said why): nothing goes
        // into another collection in its place.
        if (target == 0) return;
    }
    const QString docList = core::GetDocFieldList(s_.link);
    s_.link.SharedSQL = docList;
    if (docList.isEmpty()) return;
    db::Recordset docs = conn.query(QStringLiteral("select ") + docList +
                                        QStringLiteral(" from tbldocuments where MainID=? order by DocID"),
                                    {mainID});
    const int total = docs.recordCount();
    if (total == 0) return;
    showProgress(total);
    w_.panel(3)->setText(percentText(0, total));
    int done = 0;
    for (docs.moveFirst(); !docs.eof(); docs.moveNext()) {
        const QString file = storedFile(docs.value(0).toInt());
        if (!file.isEmpty()) {
            props_ = PropTexts{};
            assembleProps(docs, 2, map, props_);
            sendFile(file, target);
        }
        setProgress(++done, total);
    }
    w_.DisplaySubCollections(GetDSHandle(frmDocuShare::keyOf(w_.DSBrowserTV->currentItem())));
    hideProgress();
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
    sendFile(file, target);
    w_.DisplaySubCollections(GetDSHandle(frmDocuShare::keyOf(w_.DSBrowserTV->currentItem())));
}

bool Transfers::DSUpload(const QString& fileToSend, qint64 parentColl, const QString& title,
                         const QString& summary, const QString& desc, const QString& keywords, bool tempPdf) {
    int code = result::Ok;
    try {
        Item created;
        code = serverOf(s_).Upload(parentColl, fileToSend, {title, summary, desc, keywords}, created);
    } catch (const MirlError& e) {
        if (tempPdf) QFile::remove(fileToSend);
        ui::showError(QStringLiteral("DSUpload"), e, ui::ErrorForm::SourceNumberDescription);
        ui::setBusy(false);
        return false;
    }
    // Our converted copy only; a file of the store is never deleted here.
    if (tempPdf) QFile::remove(fileToSend);
    ui::setBusy(false);
    if (code != result::Ok) ui::MsgBox(QStringLiteral("Upload failed with result: ") + QString::number(code));
    return code == result::Ok;
}

} // namespace mirl::docushare
