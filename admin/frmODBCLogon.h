#pragma once
// The administration program's log-in "Login": the administrator picks a
// data source of the store, types a name and password and presses Login.
// The dialog opens the shared connection, finds the account by name (bound)
// and checks the typed password against its stored hash, requires an active
// account whose group has the administration right, and only then records
// the log-in (history row when both switches ask for it) and saves the
// remembered log-in. It always checks the program's own names and passwords;
// the database's authentication mode plays no part here.
//
// Constructing the dialog is its loading. exec() returns Accepted after a
// log-in, Rejected when the administrator gave up.

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mirl::core {
class DSNStore;
}

namespace mirl::admin {

class AdminSession;

class frmODBCLogon : public QDialog {
    Q_OBJECT
public:
    explicit frmODBCLogon(AdminSession& session, QWidget* parent = nullptr);
    ~frmODBCLogon() override;

    // ---- Controls ----------------------------------------------------------
    QLabel* Image1;
    QLabel* lblStep3; // "Data Source:"
    QComboBox* cboDSNList;
    QToolButton* btn; // refresh the data-source list
    QFrame* Line1;
    QLabel* Label1; // "User Name:"
    QLineEdit* txtUserName;
    QLabel* Label2; // "Password:"
    QLineEdit* txtPwd;
    QCheckBox* Check1;
    QPushButton* cmdOK;
    QPushButton* cmdExit;

    // ---- Public operations -------------------------------------------------
    void GetDSNs();
    void CheckDSNDB();
    // The connection string of the listed data source; "" after a message.
    QString GetDSNStr();
    // Opens the shared connection; false after a message box.
    bool TestConnection(const QString& ConnectionString);
    // Whether the group has the administration right; false after a message
    // box when the right cannot be read.
    bool IsAdmin(int GrpID);
    void DisableControls();
    void EnableControls();

    // ---- Events ------------------------------------------------------------
    void cmdOKClick();
    void cmdExitClick();
    void btnClick();

protected:
    void done(int r) override;

private:
    void updateLoginButton();
    void refuse(const QString& text, const QString& title);

    AdminSession& s_;
    std::unique_ptr<core::DSNStore> store_;
};

} // namespace mirl::admin
