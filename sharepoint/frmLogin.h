#pragma once
// The connector's log-in dialog "SharePoint Login": its boxes and buttons,
// and its loading, which fills the user box with the process's domain and
// user and the address box with the stored address.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::sharepoint {

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    QLineEdit* txtUserName = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtServer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblPassword = nullptr; // lblLabels(1)
    QLabel* lblAddress = nullptr;  // lblLabels(3)

    void cmdCancel_Click();

private:
    void Form_Load();
};

} // namespace mirl::sharepoint
