#pragma once
// The transfers between the two sides of the DocuShare window: server
// documents dropped on a local folder are downloaded into it, local folders
// and documents dropped on the server list are uploaded to the selected
// collection. The window calls these from its drop handlers; they read the
// window's own state (DragItem, LocalHitNode, the selected server node,
// mnuPDF) rather than the dragged data.

#include "docushare/Properties.h"

#include <QString>
#include <QtGlobal>

class QTreeWidgetItem;

namespace mirl {
class MirlError;
}

namespace mirl::core {
class Session;
}

namespace mirl::docushare {

class frmDocuShare;

// "<done / total * 100, halves to the even neighbour>%"; "0%" for no total.
QString percentText(int done, int total);

class Transfers {
public:
    Transfers(frmDocuShare& w, core::Session& s) : w_(w), s_(s) {}

    // A drop on the document list: the upload.
    void ListView1_OLEDragDrop();
    // A drop on the local tree, on `target` (nullptr: none): the download.
    void MirlTV_OLEDragDrop(QTreeWidgetItem* target);

    // Sends one file as a new document of collection `parentColl`; a
    // refusal shows "Upload failed with result: <n>". `tempPdf`: the file is
    // our converted copy and is deleted afterwards. True when it arrived.
    bool DSUpload(const QString& fileToSend, qint64 parentColl, const QString& title, const QString& summary,
                  const QString& desc, const QString& keywords, bool tempPdf = false);

    // The property texts the last transfer assembled.
    const PropTexts& props() const { return props_; }
    // The store path ("<8 hex>/<name>") of the last downloaded document.
    const QString& DocRelPath() const { return docRelPath_; }

private:
    void downloadOne(const QString& handle, qint32 mainID, const DownloadFields& fields);
    void uploadFolder(qint32 mainID, qint64 target, const PropertyMap& map);
    void uploadDocument(qint32 docID, qint64 target, const PropertyMap& map);
    // The stored file of a document, or "" when its row or file is missing;
    // `stored` gets the full path the row names.
    QString storedFile(qint32 docID, QString* stored = nullptr);
    // Sends a document's file (converted to PDF when asked) with props_.
    void sendFile(const QString& file, qint64 target);
    void showProgress(int total);
    void setProgress(int done, int total);
    void hideProgress();
    void dropFailed(const MirlError& e);

    frmDocuShare& w_;
    core::Session& s_;
    PropTexts props_;
    QString docRelPath_;
};

} // namespace mirl::docushare
