#pragma once
// "Index": the indexing station. The left pane lists the batches waiting for
// indexing and holds one entry row per document field; the right side shows
// the pages of the batch document being indexed, with a splitter bar
// between the two.
//
// Choosing a batch claims it for this user and station (a claim another
// station made first is refused); its documents are then shown one at a
// time, lowest number first. Refreshing the list, choosing another batch and
// closing the window hand the claimed batch back to the queue; the batch
// ends, and its own folder goes, when its last document is gone. A batch this
// user and station held in a program that no longer runs is offered again.
// Batch documents are addressed by their BatchDocID, never by the file the
// viewer shows. That work is the station's (IndexStation); the window keeps
// the field panel and the viewer and settles what the station ends with.

#include "batch/IndexStation.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace mirl::core {
class Session;
}
namespace mirl::imaging {
class PageDocument;
}
namespace mirl::imageview {
class PageView;
}

namespace mirl::batch {

class frmIndex : public QWidget {
    Q_OBJECT
public:
    explicit frmIndex(core::Session& session, QWidget* parent = nullptr);
    ~frmIndex() override;

    // A batch to choose the next time the window is activated: its number
    // (exact), or else its name (the whole name, any letter case). Both are
    // emptied once used.
    qint32 BatchID = 0;
    QString BatchName;
    // Sets both; a window already on screen chooses the batch at once.
    void preselect(qint32 batchID, const QString& name);

    // ---- Controls ----------------------------------------------------------
    QWidget* Picture1;  // left pane
    QFrame* Picture2;   // splitter bar
    QGroupBox* Frame1;  // viewer frame; its title is the page caption
    imageview::PageView* ImgEdit1;
    // The pages ImgEdit1 shows.
    const imaging::PageDocument& pageDocument() const { return *document_; }
    QLabel* lblBatches;
    QComboBox* cboBatches;
    QToolButton* cmdRefresh;
    QLabel* Label2;
    QLabel* Label3; // documents left in the claimed batch
    QPushButton* cmdSubmit;
    QPushButton* cmdDelete;
    QPushButton* cmdCancel;
    QPushButton* cmdFirstPage;
    QPushButton* cmdPreviousPage;
    QPushButton* cmdNextPage;
    QPushButton* cmdLastPage;
    QMenu* mnuPopUp1;
    QAction* mnuZoomIn;
    QAction* mnuZoomOut;
    QAction* mnuRotLeft;
    QAction* mnuRotRight;
    QAction* mnuFlip;
    QAction* mnuDelPage;
    QAction* mnuClose;

    // Field panel rows, from 1: row 1 DocID and row 2 MainID (hidden; row 2
    // carries the claimed batch's folder), then one per document field.
    int rowCount() const { return int(Text1_.size()) - 1; }
    QLineEdit* Text1(int row) const { return Text1_.value(row); }
    QComboBox* Combo1(int row) const { return Combo1_.value(row); }
    QLabel* Label1(int row) const { return Label1_.value(row); }
    // The text a row's entry holds: the drop-down's chosen item or the box's text.
    QString rowText(int row) const;

    // The claimed batch (0: none) and the batch document shown.
    qint32 claimedBatch() const { return station_.claimed(); }
    const std::optional<BatchDocRow>& currentDoc() const { return station_.current(); }

    // ---- Operations ----------------------------------------------------------
    void ClearFields();
    void EnableFields();
    void DisableFields();
    void DisableAll();
    void EnableAll();
    void LoadBatches();
    void CheckBatch();
    void GetDocs();
    void UpdateBatchStatus();
    void DeleteDoc();
    // The commit (cmdSubmit): checks the entries, stamps, stores the
    // document and shows the next one.
    void Commit();
    // Checks the entries; false after telling the user (focus on the refused entry).
    bool ValidateData();
    // Shows page 1 of the current document's file as it was judged (`path`
    // must name it); any other path empties the viewer.
    void DisplayImage(const QString& path);
    void ClearImage();
    void EnablePage();
    void DelPage();
    void RotLeft();
    void RotRight();
    void Flip();
    void ZoomIn();
    void ZoomOut();
    void FirstPage();
    void PreviousPage();
    void NextPage();
    void LastPage();
    // The preselection by BatchID / BatchName.
    void Form_Activate();
    // The viewer's right button: the pop-up menu (not shown for a null position).
    void ImgEdit1_MouseDown(const QPoint& globalPos);

    // The splitter: the pane widens by `xTwips`, the pointer's place inside the bar.
    void Picture2_MouseMove(int xTwips);
    int paneWidth() const { return paneWidth_; }

    // The size the window opens at, and the least that shows the whole pane.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    // The constructor's parts, in order.
    void buildPane();
    void buildViewer();
    void buildPopUp();
    void connectControls();
    void buildPanel();
    void layoutControls();
    void pageMoved();
    // Turns the page shown by `degrees` clockwise and saves it.
    void turn(int degrees, const char* tag);
    qint32 selectedBatch() const;
    // The station has let go of the batch: says so and lists the queue again.
    void noLongerAvailable(core::Outcome told);
    // The viewer's page (or whole file) was changed or deleted elsewhere.
    void shownPageLost(bool fileGone);
    void enableListing();
    // The field panel's entries for the station, and back with what its
    // checks rewrote.
    QList<IndexEntry> panelEntries() const;
    void putBack(const QList<IndexEntry>& entries);
    // ValidateData; `fields`, when given, gets the accepted values.
    bool checkEntries(QList<core::DocumentField>* fields);
    // What the check of `entries` ended with, shown: the entries as it
    // rewrote them, its box, the focus on a refused entry.
    bool showCheck(const QList<IndexEntry>& entries, core::Result<EntryCheck> checked,
                   QList<core::DocumentField>* fields);

    core::Session& s_;
    IndexStation station_;
    imaging::PageDocument* document_ = nullptr; // the pages shown (a child of the window)
    QList<QLineEdit*> Text1_;
    QList<QComboBox*> Combo1_;
    QList<QLabel*> Label1_;
    QGridLayout* rows_ = nullptr;
    int paneWidth_ = 4185; // twips
    bool splitterMoving_ = false;
    bool closed_ = false;
    // Operations under way that show a document or the list; a commit's
    // count may outlive the window, so it is kept by a handle to this.
    std::shared_ptr<int> operating_ = std::make_shared<int>(0);
};

} // namespace mirl::batch
