#pragma once
// "Batch Information": the start of every batch. The user picks a job and
// the folder the batch's documents will be filed into, names the batch and
// gives it a priority and a description; OK writes the batch, makes its
// folder and hands over to the scanning station. Shown modeless from the
// main window's Scan/Import commands and again by the station after it has
// closed or discarded a batch.
//
// Stages: opened (job list) -> job chosen (folder list) -> folder chosen
// (name and description; OK once the name is not empty) -> started (this
// window closes and the station opens).

#include "batch/BatchStart.h"
#include "platform/base/MirlError.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace mirl::core {
class Session;
}

namespace mirl::batch {

class frmBatchInfo : public QDialog {
    Q_OBJECT
public:
    // Constructing is loading: the job and folder lists are filled.
    // `openStation` shows the scanning station: once a batch has started, or
    // when OK finds it still open on another batch. `heldBatch` names the
    // batch an open scanning station holds ("" when none): no batch starts
    // while a station holds one, since the station works on its own batch
    // only.
    frmBatchInfo(core::Session& session, std::function<void()> openStation,
                 std::function<QString()> heldBatch = {}, QWidget* parent = nullptr);
    ~frmBatchInfo() override;

    QLabel* lblJobs;
    QComboBox* cboJobs; // item data: JobID
    QLabel* Label2;     // the chosen job's description
    QLabel* lblFolders;
    QComboBox* cboFolders; // item data: MainID
    QLabel* lblName;
    QLineEdit* txtBatchName; // at most 50 characters
    QLabel* lblDesc;
    QLineEdit* txtDesc; // at most 50
    QLabel* lblPriority;
    QSpinBox* UpDown1;      // 1 .. 5
    QLineEdit* txtPriority; // UpDown1's read-only box: the priority digit
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    void LoadJobs();
    void LoadFolders();
    void InsertBatch();

    // The handlers.
    void cboJobs_Click();
    void cboFolders_Change();
    void txtBatchName_Change();

private:
    // What the start ended with, told; the station opens after a start.
    void batchStarted(StartResult result, const std::optional<MirlError>& failed);

    core::Session& s_;
    std::function<void()> openStation_;
    std::function<QString()> heldBatch_;
};

} // namespace mirl::batch
