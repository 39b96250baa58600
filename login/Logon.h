#pragma once
// What the data-source log-in does without its window: the store's data
// sources and the entry of the one chosen, the shared connection opened on
// it, the password to check (as typed, or the remembered one deciphered),
// and the refusal of an unknown or disabled account. The log-in form
// (LogonForm) owns one Logon and shows its outcomes.

#include "core/Outcome.h"
#include "core/accounts/UserAccounts.h"
#include "core/settings/DSNStore.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::login {

class Logon {
public:
    explicit Logon(core::Session& s);
    ~Logon();

    // The store made when missing (core::CheckDSNDB).
    static core::Outcome CheckDSNDB(bool fitAccess);
    // The store's data sources; nothing when the store file is missing
    // (`closeMissing` then closes the store read last). "GetDSNs: ..." on
    // failure.
    core::Result<std::optional<QStringList>> GetDSNs(bool closeMissing);
    // The store read last is given up.
    void closeStore();
    // The entry of a listed data source. Throws when the store is not open
    // or does not list the name.
    core::DSNEntry entry(const QString& name);
    // Opens the shared connection on the string; false after
    // "TestConnection: ...". The schema upgrade waits until a user has
    // logged in.
    core::Result<bool> TestConnection(const QString& connectionString);
    // The password to check: what was typed, or the remembered log-in still
    // in the box, deciphered. Either way it is checked against the stored
    // hash, never compared as text.
    QString password(const QString& inTheBox) const;
    // The box that refuses the account found for a log-in; nothing for an
    // active account.
    static std::optional<ui::Box> refusal(const std::optional<accounts::UserRow>& user);

private:
    core::Session& s_;
    std::unique_ptr<core::DSNStore> store_;
};

} // namespace mirl::login
