#pragma once
// The connector's upload dialog "Upload to iManage". Here: its caption from
// the string table and its Close command, which saves the remembered log-in
// settings.

#include <QDialog>

class QPushButton;

namespace mirl::imanage {

class frmImanage : public QDialog {
    Q_OBJECT
public:
    explicit frmImanage(QWidget* parent = nullptr);

    QPushButton* cmdICancel = nullptr;

    // Close: saves the settings (when remembering is on) and unloads.
    void cmdICancel_Click();

private:
    void Form_Load();
};

} // namespace mirl::imanage
