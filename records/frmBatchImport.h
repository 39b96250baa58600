#pragma once
// "Create Documents For Currently Selected Folder": TIFF files are gathered
// into an ordered list, and runs of them chosen by the user are joined, in
// list order, into one multi-page file in the temporary folder, taken off the
// list, and handed to the import document form (frmDocs2), which records the
// document in the folder the workspace shows. The dialog closes with the last
// saved document. No command of the programs opens it.

#include <QDialog>
#include <QStringList>

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace mirl::core {
class Session;
}

namespace mirl::imaging {
class PageDocument;
}

namespace mirl::imageview {
class PageView;
}

namespace mirl::records {

class DocumentHost;

class frmBatchImport : public QDialog {
    Q_OBJECT
public:
    frmBatchImport(core::Session& s, DocumentHost& host, QWidget* parent = nullptr);

    // ---- Controls ----
    QPushButton* cmdSelect; // "&Browse"
    QPushButton* cmdNewDoc; // "&Create Doc"
    QPushButton* cmdCancel; // "E&xit"
    QGroupBox* Frame2;
    QListWidget* List1;
    QPushButton* cmdUp;
    QPushButton* cmdDown;
    imageview::PageView* ImgEdit1; // the preview
    QLabel* Label1;                // the previewed file's path
    QMenu* mnuMyPopUp;
    QAction* mnuNewDoc;
    QAction* mnuRemove;
    QAction* mnuRemoveAll;
    // Never shown.
    QPushButton* cmdRemove;
    QPushButton* cmdClear;
    QPushButton* cmdImport;
    QProgressBar* ProgressBar1;

    // The list's entries, top to bottom.
    QStringList entries() const;
    // The document file built by the last Create Doc ("" before one was).
    QString builtFile() const { return built_; }

    // Adds the files of one choice in the Open dialog to the end of the list.
    void SeparateFiles(const QStringList& chosen);

    // ---- Events ----
    void cmdSelectClick();
    void cmdNewDocClick();
    void cmdCancelClick();
    void cmdUpClick();
    void cmdDownClick();
    void cmdRemoveClick();
    void mnuRemoveAllClick();
    void cmdClearClick();
    void cmdImportClick();
    void List1Click();
    void List1DragDrop(const QStringList& files);

    // Escape and the close box are Exit.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<bool> selection() const;
    void refill(const QStringList& entries);
    void clearPreview();
    void preview(const QString& file);
    void afterMove(int select);

    core::Session& s_;
    DocumentHost& host_;
    imaging::PageDocument* document_ = nullptr; // the file previewed (a child of the window)
    QString built_;
};

} // namespace mirl::records
