#pragma once
// The log-in form of the main program and of the administration program:
// the data sources of the store and their refresh, the name and password
// boxes (no blanks, the whole text selected on entry, trimmed on leaving
// where the program asks), the remembered log-in, when Login is enabled,
// and the Login operation as far as the user check: the connection to the
// chosen data source, the password typed or remembered, the refusal of an
// unknown or disabled account. Each program derives its "frmODBCLogon" from it: the layout, and
// through the hooks below what differs (the authentication mode of the
// database, the rights the user needs, what an accepted log-in starts).
//
// The subclass's constructor lays out the controls and then calls Load():
// constructing the dialog is its loading. exec() returns Accepted after a
// log-in, Rejected when the user cancelled.

#include "core/accounts/UserAccounts.h"
#include "login/Logon.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mirl::core {
class Session;
} // namespace mirl::core

namespace mirl::login {

// What a program's log-in does its own way, besides its hooks.
struct LogonPolicy {
    // Tags of the error boxes: resolving the chosen data source, the Login
    // operation.
    QString resolveTag;
    QString loginTag;
    // A refresh that finds no store file closes the store; else the store
    // read last stays open.
    bool closeMissingStore = false;
    // The hourglass stays over the box of a refused log-in.
    bool busyOverRefusals = false;
    // Giving the inputs back puts the focus into the user-name box.
    bool focusNameOnEnable = false;
    // The name and password boxes lose blanks at either end on leaving.
    bool trimOnLeave = false;
};

class LogonForm : public QDialog {
    Q_OBJECT
public:
    ~LogonForm() override;

    // ---- Controls ----------------------------------------------------------
    QLabel* lblStep3; // "Data Source:"
    QComboBox* cboDSNList;
    QToolButton* btn; // refreshes the data-source list
    QLabel* Label1;   // "User Name:"
    QLineEdit* txtUserName;
    QLabel* Label2; // "Password:"
    QLineEdit* txtPwd;
    QCheckBox* Check1; // "Remember my Login/Password"
    QPushButton* cmdOK;
    QPushButton* cmdExit;

    // ---- Public operations -------------------------------------------------
    void CheckDSNDB();
    void GetDSNs();
    // The connection string of the listed data source; "" after a message.
    QString GetDSNStr();
    // Opens the shared connection; false after a message box.
    bool TestConnection(const QString& ConnectionString);
    void DisableControls();
    void EnableControls();

    // ---- Events ------------------------------------------------------------
    void cmdOKClick();
    void cmdExitClick();
    void btnClick();

protected:
    LogonForm(core::Session& session, LogonPolicy policy, QWidget* parent);

    // Loading: the hooks' start, the store, the remembered data source and
    // log-in.
    void Load();

    // The listed data source's entry. Throws when the store is not open or
    // does not list the name.
    core::DSNEntry chosenEntry();
    // Login is enabled exactly when a data source is chosen and, unless the
    // log-in needs no password, a name and a password are typed.
    void updateLoginButton();
    // A refused log-in: its box (warning icon), the inputs back, the focus
    // in the user-name box, the default pointer.
    void refuse(const QString& text, const QString& title);

    // ---- What each program decides -----------------------------------------
    // Before the store is read at loading.
    virtual void loading() {}
    // After the remembered log-in is filled in at loading.
    virtual void loaded() {}
    // A data source was chosen in the list, preselected at loading, or lost
    // from the list by a refresh.
    virtual void dataSourceChosen() {}
    // The log-in asks for no name and password (the running session's
    // account is checked instead).
    virtual bool passwordless() const { return false; }
    // The program runs from a viewer disc, whose data-source store every
    // account reads: its access is left as the disc gives it.
    virtual bool fromViewerDisc() const { return false; }
    // The connection string of the chosen data source (throws on failure).
    virtual QString resolveDataSource();

    // The account for the log-in: `user`, or, for a log-in by password, the
    // first of `byPassword` the password matches (accounts::passwordMatch),
    // checked aside once the accounts' lock is let go. `told` when the hook
    // refused the log-in itself, and `outcome` what it says, shown once the
    // lock is let go (the inputs then come back).
    struct UserLookup {
        std::optional<accounts::UserRow> user;
        bool told = false;
        core::Outcome outcome = {};
        std::optional<QList<accounts::OwnAccount>> byPassword = {};
    };
    // Runs with the accounts' read lock held: it shows nothing.
    virtual UserLookup findUser() = 0;
    // An active account passed the check.
    virtual void accepted(const accounts::UserRow& user, const QString& password) = 0;
    // Shows what a core procedure ended with, as the program's windows show
    // it (the window host lies above this library).
    virtual void tell(core::Outcome outcome) = 0;

    void done(int r) override;

private:
    // The Login operation once the account was looked up: the password
    // checked aside where it decides, then the user.
    void matchPassword(UserLookup found, const QString& password);
    void checkUser(const UserLookup& found, const QString& password);
    // The Login operation's box of a failure; the inputs back.
    void loginFailed(const MirlError& e);
    void reselect(const QString& chosen);
    // Chooses the list's only data source when nothing is chosen.
    void chooseOnlySource();

    core::Session& session_;
    LogonPolicy policy_;
    Logon logon_;
};

} // namespace mirl::login
