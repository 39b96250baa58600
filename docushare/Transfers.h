#pragma once
// The transfers between the two sides of the DocuShare window: server
// documents dropped on a local folder are downloaded into it, local folders
// and documents dropped on the server list are uploaded to the selected
// collection. The window reads its own state at the drop (the folder under
// it, the chosen rows, the selected collection, the dragged local node) and
// hands it here; the transfer reaches the window only through TransferView.
//
// A drop is a run of steps on the window's transfer task: the server is
// asked on a worker thread, one document at a time, and each document's
// rows are written on the window's thread when it is here whole; the bar
// and the percentage move after each. Documents done before a failure stay.
// A second drop while one runs is refused; closing the window cancels the
// run, and a file it had started to fetch goes with it.
//
// What a drop ends with is an outcome for the window to settle: the boxes
// of its start are returned, those of later steps handed to
// TransferView::tell; a step that comes after a box runs once it is shown.
// The run has ended when a settled outcome leaves the window's transfer
// task idle: the window keeps the hourglass until then.

#include "core/Outcome.h"
#include "docushare/Properties.h"
#include "platform/db/CommandLock.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace mirl {
class MirlError;
}

namespace mirl::core {
class PrivateCopy;
class Session;
}

namespace mirl::ui {
class PeerTask;
}

namespace mirl::docushare {

struct Item;

// "<done / total * 100, halves to the even neighbour>%"; "0%" for no total.
QString percentText(int done, int total);

// What a transfer needs of the DocuShare window.
class TransferView {
public:
    // The window's task for transfers: one drop at a time.
    virtual ui::PeerTask& transferTask() = 0;
    // Whether documents go up as PDF (File > Upload as PDF).
    virtual bool uploadAsPdf() const = 0;
    // The bar from 0 of `total`; its move to `done` with the percentage; its end.
    virtual void showProgress(int total) = 0;
    virtual void setProgress(int done, int total) = 0;
    virtual void hideProgress() = 0;
    // A download ended: the local tree is built again.
    virtual void downloadEnded() = 0;
    // An upload reached the server: the selected collection is listed again.
    virtual void refreshSelected() = 0;
    // The boxes a later step of the run left: the window settles them.
    virtual void tell(core::Outcome o) = 0;
    // The window a step's wait for another station's change shows under.
    virtual QObject* waitsUnder() = 0;

protected:
    ~TransferView() = default;
};

class Transfers {
public:
    Transfers(TransferView& view, core::Session& s);
    ~Transfers();

    // A drop of the list's rows (handle, chosen) on local folder `mainID`:
    // the download of the chosen ones.
    core::Outcome download(qint32 mainID, const QList<QPair<QString, bool>>& rows);
    // A drop of local node `localKey` ("F<n>", "D<n>"; "" for none) on the
    // list while `collectionKey` is selected ("" for none, or the server's
    // root): the upload.
    core::Outcome upload(const QString& collectionKey, const QString& localKey);

    // The lock each downloaded document's rows take before their first
    // statement (db::runLocked), the window under `owner` showing the wait.
    static db::CommandLock downloadLock(QObject* owner);

private:
    struct Download;
    struct Upload;
    struct Sending;

    core::Outcome downloadNext(std::shared_ptr<Download> run);
    // The fetched document's rows and file (`file`, which `keep` holds,
    // moves into the store) under downloadLock, then the next document.
    void fetched(const std::shared_ptr<Download>& run, const Item& item, std::shared_ptr<const void> keep,
                 const QString& file);
    // Its rows and file; the box of a failure.
    core::Outcome stored(const std::shared_ptr<Download>& run, const Item& item, const QString& file);
    core::Outcome downloadEnd();
    core::Outcome uploadFolder(qint32 mainID, qint64 target, const PropertyMap& map);
    core::Outcome uploadDocument(qint32 docID, qint64 target, const PropertyMap& map);
    core::Outcome uploadNext(std::shared_ptr<Upload> run);
    // Sends one file as a new document of collection `parentColl`; a refusal
    // shows "Upload failed with result: <n>". Then, once the boxes are
    // shown, `then` with whether it arrived.
    core::Outcome DSUpload(const Sending& file, qint64 parentColl, std::function<core::Outcome(bool)> then);
    // A copy of this account's alone of a document's stored file, made from
    // it opened through the store's folders; null when its row names none,
    // or the file is missing or refused (`why` says which). `stored` gets
    // the full path the row names ("" without one).
    std::shared_ptr<core::PrivateCopy> storedFile(qint32 docID, QString* stored = nullptr, QString* why = nullptr);
    // A document's file as it is sent: converted to PDF when asked (the
    // conversion's boxes come first).
    core::Result<Sending> prepare(const std::shared_ptr<core::PrivateCopy>& copy);
    core::Outcome dropFailed(const MirlError& e);

    TransferView& view_;
    core::Session& s_;
    PropTexts props_;
};

} // namespace mirl::docushare
