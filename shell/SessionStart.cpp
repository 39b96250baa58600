/*
 * Carries a log-in from the connected database to a running session, writing into the shared
 * Session's link, rights and settings as it goes. The dialog calls GetAuthMode first, then
 * ownAccounts or findDirectoryUser to find the account, admit to set the station, connection facts
 * and rights, and enter for the remaining steps. archiveDue, fieldsUndefined and RetExpired answer
 * what opens next. Most steps report through Outcome values instead of throwing, so one failed
 * step's box is shown while the log-in goes on.
 */
#include "shell/SessionStart.h"

#include "cipher/PassPhrase.h"
#include "core/Recordsets.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/FieldLists.h"
#include "core/identity/Identity.h"
#include "core/schema/SchemaUpgrade.h"
#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/PlacementSweep.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/SqlDialect.h"
#include "login/LoginRules.h"

#include <QDate>
#include <QLoggingCategory>

namespace mirl::shell {
namespace {
Q_LOGGING_CATEGORY(lcSession, "mirl.shell.session")
}

SessionStart::SessionStart(core::Session& s) : s_(s) {}

core::Result<SessionStart::AuthChoice> SessionStart::GetAuthMode() {
    try {
        core::CloseRS(s_.link);
        const std::optional<login::AuthRow> auth = login::readAuthMode(s_.link);
        // No row, or AuthMode 1, gives the default choice, the program's own log-in. Any other
        // mode, such as 2, gives ownLogin false with the stored domain deciphered and trimmed.
        if (!auth || auth->AuthMode == 1) return {AuthChoice{}, {}};
        return {AuthChoice{false, cipher::decipherStored(auth->AuthDom).trimmed()}, {}};
    } catch (const std::exception& e) {
        return {AuthChoice{}, core::Outcome::failed(QStringLiteral("GetAuthMode"), e)};
    }
}

QList<accounts::OwnAccount> SessionStart::ownAccounts(const QString& userName) {
    QList<accounts::OwnAccount> found = accounts::ownAccountsNamed(s_.link, userName);
    // The typed name is kept in the settings even when no account matches, before any password is
    // checked.
    s_.settings.LoginUserName = userName;
    return found;
}

core::Result<SessionStart::Found> SessionStart::findDirectoryUser(const QString& domain) {
    // directoryLogin writes the session's account name into LoginUserName. A false value ends here
    // with told set, passing on its Outcome.
    core::Result<bool> known = core::directoryLogin(s_.rights, domain, &s_.settings.LoginUserName);
    if (!known.value) return {Found{std::nullopt, true}, std::move(known.outcome)};
    QString refusal;
    Found found{login::findDirectoryUser(s_.link, s_.settings.LoginUserName, domain, &refusal)};
    // An empty refusal means nothing was said, and the user, if any, is returned; otherwise the
    // refusal becomes the box and told keeps the dialog from saying more.
    if (refusal.isEmpty()) return {found, {}};
    found.told = true;
    return {found, core::Outcome::stopped({refusal, ui::vbOKOnly | ui::vbExclamation})};
}

core::Result<bool> SessionStart::admit(int userID, int grpID, bool remember) {
    // RememberUser is set even when the log-in is refused below.
    s_.settings.RememberUser = remember ? QStringLiteral("1") : QStringLiteral("0");
    core::Result<QString> station = core::GetIPAddress();
    // The station value is used whatever its outcome; a failure's box joins told and does not end
    // the log-in.
    s_.rights.StationID = station.value;
    core::Outcome told;
    told.add(std::move(station.outcome));
    db::Connection& conn = s_.link.sharedConn();
    // Kept as written: file paths and server names keep their letter case.
    s_.link.ConnStrUpper = conn.connectionString();
    // A SQLite connection yields an embedded file path instead of a database name, so only one of
    // DBName and AccessDBPath is set here.
    if (!conn.dialect().isSQLite())
        s_.link.DBName = core::GetDBName(s_.link.ConnStrUpper);
    else
        s_.link.AccessDBPath = db::ConnectionString(s_.link.ConnStrUpper).embeddedFile();
    s_.rights.CurrentUserID = userID;
    s_.rights.UserGrpID = grpID;

    // Group 0 means no group. The user and group IDs are already stored in rights when this
    // refusal returns.
    if (grpID == 0)
        return {false, std::move(told).endWith(core::Outcome::stopped(
                           {QStringLiteral("Access denied. Your current privilege does not allow you to login. "
                                           "Please ask your Administrator for assistant."),
                            ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login")}))};
    // GetPerm does not throw; its failure box joins told and the log-in goes on.
    told.add(GetPerm(grpID));
    // An administrator skips the empty-database check, since only an administrator can define the
    // first fields.
    if (!s_.rights.PermAdmin) {
        core::Result<bool> empty = core::ColEmpty(s_.link);
        told.add(std::move(empty.outcome));
        if (empty.value) {
            s_.rights.PwdTyped = true;
            return {false, std::move(told).endWith(core::Outcome::stopped(
                               {QStringLiteral("Database is currently empty. No field has been defined yet. "
                                               "You'll need to login with an ") +
                                    ui::programTitle() +
                                    QStringLiteral(" Administrator account in order to define index fields."),
                                ui::vbOKOnly | ui::vbInformation}))};
        }
    }
    return {true, std::move(told)};
}

core::Outcome SessionStart::enter(const Entry& e) {
    // The user is in: bring an older database up to date.
    return core::inTurn({
        [this] { return core::CheckTables(s_); },
        [this, e] {
            // A database file left as it is goes on: the log-in reads it as
            // before, and the box says why its access stayed.
            core::Outcome told = s_.link.sharedConn().dialect().isSQLite()
                                     ? core::fitDatabaseAccess(s_.link.AccessDBPath)
                                     : core::Outcome();
            core::shareStoreModes(s_);
            // Batch folders that share folders with the archives hold no
            // batch: said at every start until the installation keeps them
            // apart.
            if (!e.viewer)
                if (const QStringList clash = core::siteFoldersClash(); !clash.isEmpty())
                    told.add(core::Outcome::stopped({clash.join(QStringLiteral("\n\n")), ui::vbOKOnly | ui::vbExclamation}));
            return told;
        },
        // Accounts of one name (from before the database kept the rule) are
        // told to whoever can put them right, at every log-in until then.
        [this] { return s_.rights.PermAdmin ? login::tellAccountsCountedAsOne(s_.link) : core::Outcome(); },
        [this, e] {
            // A passwordless log-in leaves the remembered switch, name and password as they were.
            if (!e.passwordless) {
                if (e.remember) {
                    s_.settings.RememberUser = QStringLiteral("1");
                    s_.settings.LoginUserName = e.userName;
                    // The password goes into the settings enciphered.
                    s_.settings.LoginPassword = cipher::encipherStored(e.password);
                } else {
                    s_.settings.RememberUser = QStringLiteral("0");
                    // Forgetting clears only the password; LoginUserName is kept.
                    s_.settings.LoginPassword.clear();
                }
            }
            return GetLogging();
        },
        [this, e] { return e.viewer ? core::Outcome() : core::LogHistory(s_, core::hist::LogIn, 0, 0); },
        [this, e] {
            if (!e.viewer) RemoveAbandonedPlacements();
            // The settings, including the remembered log-in from the step above, are saved before
            // the session counts as logged in.
            core::SaveSettings(s_.settings);
            s_.rights.LoggedIn = true;
            return core::Outcome();
        },
    });
}

core::Outcome SessionStart::GetPerm(int grpID) {
    try {
        login::loadPermissions(s_, grpID);
        return {};
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("GtPrm"), e);
    }
}

core::Outcome SessionStart::GetLogging() {
    try {
        login::loadLogSwitches(s_);
        return {};
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("GetLog"), e);
    }
}

void SessionStart::RemoveAbandonedPlacements() {
    // Files a station killed halfway through adding a document placed in
    // the store for a row it never wrote.
    try {
        // A failure only logs a warning, and the log-in goes on.
        core::removeAbandonedPlacements(s_.link.sharedConn(), s_.link.ImageStoragePath);
    } catch (const std::exception& e) {
        qCWarning(lcSession) << "placed files not checked:" << e.what();
    }
}

bool SessionStart::archiveDue() {
    // CloseRS runs on both sides of the expiry check, judged against today's local date; an
    // exception from the check is not caught here.
    core::CloseRS(s_.link);
    const bool due = login::expiryDue(s_.link, QDate::currentDate());
    core::CloseRS(s_.link);
    return due;
}

core::Result<bool> SessionStart::fieldsUndefined() {
    return core::ColEmpty(s_.link);
}

core::Result<bool> SessionStart::RetExpired() {
    try {
        // A failure gives false with its box, so nothing is treated as expired.
        return {login::retentionExpired(s_.link, QDate::currentDate()), {}};
    } catch (const std::exception& e) {
        return {false, core::Outcome::failed(QStringLiteral("RetExpired"), e)};
    }
}

} // namespace mirl::shell
