#pragma once
// What the main program's log-in does without its window once the form has
// connected: the log-in the chosen database asks for, the account for a
// name and password or for the running session's account, and the start
// of the session for an account that passed the check: its group and
// rights, the database brought up to date, the remembered log-in, the log
// switches, the history row and the settings, and the checks after which
// an administrator's windows open. The log-in dialog (frmODBCLogon) owns
// one SessionStart, settles its outcomes and drives the main window.

#include "core/Outcome.h"
#include "core/accounts/UserAccounts.h"

#include <QString>

#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::shell {

class SessionStart {
public:
    // The log-in the chosen database asks for.
    struct AuthChoice {
        bool ownLogin = true; // the program's own names and passwords
        QString domain;       // else: the directory source, deciphered
    };
    // The account for a log-in; `told` when the log-in was refused and said
    // so already.
    struct Found {
        std::optional<accounts::UserRow> user;
        bool told = false;
    };
    // How the user entered.
    struct Entry {
        QString userName;
        QString password;
        bool remember = false;
        bool passwordless = false; // the running session's account
        bool viewer = false;       // the viewer edition
    };

    explicit SessionStart(core::Session& s);

    // The mode of the connected database; "GetAuthMode: ..." on failure.
    core::Result<AuthChoice> GetAuthMode();
    // The accounts a log-in by that name may reach, the password to be
    // matched against them (accounts::passwordMatch). Throws MirlError.
    QList<accounts::OwnAccount> ownAccounts(const QString& userName);
    // The running session's account, judged by the rule of account names and
    // known to the directory `domain`; only the account of exactly that
    // name imported from that source signs on this way, and none while
    // another counts as one with it. A refusal is told.
    core::Result<Found> findDirectoryUser(const QString& domain);

    // The first steps of the session for the account that passed the check:
    // the station, the connection's facts, the user and group; refused (and
    // told) for an account in no group, and for a user without the
    // administration right while no field is defined. The group's rights
    // are set ("GtPrm: ..." on failure).
    core::Result<bool> admit(int userID, int grpID, bool remember);
    // The rest, each step after the boxes of the one before: the database
    // brought up to date and its files' modes, the folders that clash and
    // the accounts of one name told (the latter to administrators), the
    // log-in remembered or forgotten, the log switches ("GetLog: ..."), the
    // history row, the placements a killed station left, the settings.
    core::Outcome enter(const Entry& e);

    // What an administrator's log-in opens next: folders due for archiving
    // (throws MirlError), no field defined, retention run out
    // ("RetExpired: ..." on failure).
    bool archiveDue();
    core::Result<bool> fieldsUndefined();
    core::Result<bool> RetExpired();

private:
    // The steps of the session's start.
    core::Outcome GetPerm(int grpID);
    core::Outcome GetLogging();
    void RemoveAbandonedPlacements();

    core::Session& s_;
};

} // namespace mirl::shell
