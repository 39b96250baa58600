#pragma once
// "SharePoint Document Title": asks a title for a document and uploads the
// last dropped document again when OK is pressed (on a worker thread; the
// dialog closes when it is done, and closing it first cancels it). Nothing
// in the connector opens it; it is kept for whoever needs it.

#include "sharepoint/DropView.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::ui {
class PeerTask;
}

namespace mirl::sharepoint {

class frmSPCreateDoc : public QDialog, private DropView {
    Q_OBJECT
public:
    explicit frmSPCreateDoc(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* txtTitle = nullptr;
    QPushButton* cmdCreate = nullptr;
    QPushButton* Command1 = nullptr;

    void cmdCreate_Click();
    void done(int result) override;

private:
    // ---- DropView: the upload's task, and the boxes of its later steps ----
    ui::PeerTask& dropTask() override { return *task_; }
    void tell(core::Outcome o) override;
    QObject* waitsUnder() override { return this; }

    ui::PeerTask* task_;
};

} // namespace mirl::sharepoint
