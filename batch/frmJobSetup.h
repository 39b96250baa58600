#pragma once
// "Job Setup": lists the capture jobs and adds, edits and deletes them.
// Opened modally from the administrative settings panel only.
//
// States: Browsing (boxes locked, "&Add" enabled), Adding (after "&Add":
// boxes emptied and open, "&Update" saves a new job), Editing (after "&Edit"
// on a job picked in the list: "&Update" rewrites it). "&Cancel" and a
// successful save return to Browsing. Button captions decide what a press
// means, as the user sees them.

#include "batch/JobSetup.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
}

namespace mirl::batch {

class frmJobSetup : public QDialog {
    Q_OBJECT
public:
    // Constructing is loading: the columns are made and the jobs listed.
    explicit frmJobSetup(core::Session& session, QWidget* parent = nullptr);
    ~frmJobSetup() override;

    QLabel* lblJobName;
    QLineEdit* txtJobName; // at most 50 characters
    QLabel* lblJobDesc;
    QLineEdit* txtJobDesc; // at most 100
    QLabel* lblJobFolder;
    QLineEdit* txtJobFolder; // at most 254
    QPushButton* cmdBrowse;
    QLabel* lblThreshold;
    QLineEdit* txtThreshold; // digits only, 0 .. 99999
    QLabel* lblBytes;
    QLabel* lblNote;
    QCheckBox* chkDocSep;   // "Do not separate documents"
    QPushButton* cmdAdd;    // "&Add" / "&Cancel"
    QPushButton* cmdEdit;   // "&Edit" / "&Update"
    QPushButton* cmdDelete; // "&Delete"
    QPushButton* cmdClose;  // "Close"
    QGroupBox* Frame1;      // "Available Jobs:"
    QTreeWidget* ListView1; // one item per job; its key is "KEY" + JobID

    // True from "&Add" until the new job is saved or the entry cancelled.
    bool adding() const { return adding_; }

    void LoadListView();
    void DisableControls();
    void EnableControls();
    // `mode` is "Add" or "Update". Checked and written once another
    // station's change of the jobs is over (the window shows the wait,
    // which can be left).
    void AddUpdateJob(const QString& mode);
    // Once asked, and once another station's change of the jobs is over.
    void DeleteJob();

    // The handlers.
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdBrowse_Click();
    void ListView1_Click();

    // The key of a list item ("KEY12") and the JobID it stands for.
    static QString itemKey(const QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's parts, in order.
    void buildControls();
    void layOut();
    void connectControls();
    void fitToJobs(const QWidget* parent);
    void ClearJobFields();
    // Checks the entry and writes it (see AddUpdateJob); a folder missing
    // is asked for, then made (`makeFolder`).
    void writeJob(bool adding, const JobEntry& job, const QString& thresholdText, qint32 jobID,
                  bool makeFolder);
    // Whether the checks accepted the entry; a refusal is told, its box focused.
    bool accepted(const JobCheck& c);
    // The window after a job was written (`there`: an edited job still was).
    void jobWritten(bool there);
    // The list's columns as wide as their texts; where the list is not wide
    // enough for all of them, the description and then the folder (on a
    // small screen the date and the station too) give up room, shortened in
    // the middle (the whole text is the cell's tool tip).
    void fitColumns();
    QList<int> columnWants() const;
    // What losing the focus does to a box: trimmed; the folder also loses
    // one trailing "/".
    void tidy(QLineEdit* box);
    void refuse(const QString& text, QLineEdit* focus, bool select);
    void setLocked(QLineEdit* box, bool locked);
    qint32 selectedJobID() const;
    // The job as the boxes hold it.
    JobEntry entry() const;

    // What cmdAdd and cmdEdit do next; their captions follow.
    enum class AddAction { Add, Cancel };
    enum class EditAction { Edit, Update };
    void setAddAction(AddAction action);
    void setEditAction(EditAction action);

    core::Session& s_;
    JobSetup setup_;
    AddAction addAction_ = AddAction::Add;
    EditAction editAction_ = EditAction::Edit;
    bool adding_ = false;
};

} // namespace mirl::batch
