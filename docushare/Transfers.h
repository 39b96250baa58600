#pragma once
// The transfers between the two sides of the DocuShare window: server
// documents dropped on a local folder are downloaded into it, local folders
// and documents dropped on the server list are uploaded to the selected
// collection. The window calls these from its drop handlers; they read the
// window's own state (DragItem, LocalHitNode, the selected server node,
// mnuPDF) rather than the dragged data.
//
// A drop is a run of steps on the window's transfer task: the server is
// asked on a worker thread, one document at a time, and each document's
// rows are written on the window's thread when it is here whole; the bar
// and the percentage move after each. Documents done before a failure stay.
// A second drop while one runs is refused; closing the window cancels the
// run, and a file it had started to fetch goes with it.

#include "docushare/Properties.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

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
    Transfers(frmDocuShare& w, core::Session& s);
    ~Transfers();

    // A drop on the document list: the upload.
    void ListView1_OLEDragDrop();
    // A drop on the local tree, on `target` (nullptr: none): the download.
    void MirlTV_OLEDragDrop(QTreeWidgetItem* target);
    // The run was cancelled (the window closes, the log-out): its bar goes.
    void abandon();

    // The property texts the last transfer assembled.
    const PropTexts& props() const { return props_; }
    // The store path ("<8 hex>/<name>") of the last downloaded document.
    const QString& DocRelPath() const { return docRelPath_; }

private:
    struct Download;
    struct Upload;
    struct Sending;

    bool busy() const;
    void downloadNext(std::shared_ptr<Download> run);
    void downloadEnd(const std::shared_ptr<Download>& run);
    void uploadFolder(qint32 mainID, qint64 target, const PropertyMap& map);
    void uploadDocument(qint32 docID, qint64 target, const PropertyMap& map);
    void uploadNext(std::shared_ptr<Upload> run);
    // Sends one file as a new document of collection `parentColl`; a refusal
    // shows "Upload failed with result: <n>". Then `then` with whether it
    // arrived.
    void DSUpload(const Sending& file, qint64 parentColl, std::function<void(bool)> then);
    // The stored file of a document, or "" when its row or file is missing;
    // `stored` gets the full path the row names.
    QString storedFile(qint32 docID, QString* stored = nullptr);
    // A document's file as it is sent: converted to PDF when asked.
    Sending prepare(const QString& file);
    void showProgress(int total);
    void setProgress(int done, int total);
    void hideProgress();
    void dropFailed(const MirlError& e);
    void refreshSelected();

    frmDocuShare& w_;
    core::Session& s_;
    PropTexts props_;
    QString docRelPath_;
};

} // namespace mirl::docushare
