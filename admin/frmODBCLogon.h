#pragma once
// The administration program's log-in "Login" (login/LogonForm.h): the
// administrator picks a data source of the store, types a name and password
// and presses Login. The account must be active and its group must hold the
// administration right; only then is the log-in recorded (history row when
// both switches ask for it) and the remembered log-in saved. It always
// checks the program's own names and passwords; the database's
// authentication mode plays no part here.
//
// Constructing the dialog is its loading. exec() returns Accepted after a
// log-in, Rejected when the administrator gave up.

#include "admin/AdminLogin.h"
#include "login/LogonForm.h"

class QFrame;

namespace mirl::admin {

class AdminSession;

class frmODBCLogon : public login::LogonForm {
    Q_OBJECT
public:
    explicit frmODBCLogon(AdminSession& session, QWidget* parent = nullptr);
    ~frmODBCLogon() override;

    // ---- Controls besides the form's ---------------------------------------
    QLabel* Image1;
    QFrame* Line1;

    // Whether the group has the administration right; false after a message
    // box when the right cannot be read.
    bool IsAdmin(int GrpID);

protected:
    void loading() override;
    UserLookup findUser() override;
    void accepted(const accounts::UserRow& user, const QString& password) override;
    void tell(core::Outcome outcome) override;

private:
    AdminLogin login_;
};

} // namespace mirl::admin
