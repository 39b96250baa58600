/*
 * Carries out the administration log-in's steps on the shared AdminSession, which every method
 * reads or fills. ownAccounts and findUser find the account by name and password, and IsAdmin
 * checks the group's right. start then fills the session and runs the remaining steps in order,
 * each after the boxes of the one before.
 */
#include "admin/AdminLogin.h"

#include "admin/GroupStore.h"
#include "admin/Module1.h"
#include "cipher/PassPhrase.h"
#include "core/Recordsets.h"
#include "core/accounts/History.h"
#include "core/identity/Identity.h"
#include "login/LoginRules.h"

namespace mirl::admin {

AdminLogin::AdminLogin(AdminSession& s) : s_(s) {}

void AdminLogin::loading() {
    GetAdminSettings(s_);
}

QList<accounts::OwnAccount> AdminLogin::ownAccounts(const QString& userName) {
    QList<accounts::OwnAccount> found = accounts::ownAccountsNamed(s_.link, userName);
    // The shared recordset is closed once the accounts are read, before findUser matches the
    // password against them.
    core::CloseRS(s_.link);
    return found;
}

std::optional<accounts::UserRow> AdminLogin::findUser(const QString& userName, const QString& password) {
    return accounts::passwordMatch(ownAccounts(userName), password);
}

core::Result<bool> AdminLogin::IsAdmin(int grpID) {
    try {
        return {groups::grantsAdmin(s_.link, grpID), {}};
    } catch (const std::exception& e) {
        return {false, core::Outcome::failed(QStringLiteral("IAdmin"), e)};
    }
}

core::Outcome AdminLogin::start(const accounts::UserRow& user, const QString& dataSource, const QString& userName,
                                const QString& password, bool remember) {
    s_.settings.DataSource = dataSource;
    s_.settings.LoginUserName = userName;
    s_.rights.CurrentUserID = user.UserID;
    s_.rights.UserGrpID = user.GrpID;
    core::Result<QString> station = core::GetIPAddress();
    // The station is stored even when the lookup failed; that failure's boxes are shown before the
    // rest runs.
    s_.rights.StationID = station.value;
    return std::move(station.outcome).thenShown([this, password, remember] {
        if (remember) {
            s_.settings.RememberUser = QStringLiteral("1");
            s_.settings.LoginPassword = cipher::encipherStored(password);
        } else {
            s_.settings.RememberUser = QStringLiteral("0");
            s_.settings.LoginPassword.clear();
        }
        return core::inTurn({
            [this] { return GetLog(s_); },
            [this] { return core::LogHistory(s_, core::hist::AdminLogIn, 0, 0); },
            [this] {
                SaveAdminSettings(s_);
                // LoggedIn is set only in the last step, after the settings are saved.
                s_.rights.LoggedIn = true;
                return login::tellAccountsCountedAsOne(s_.link);
            },
        });
    });
}

} // namespace mirl::admin
