/*
 * Wraps the data-source store and the shared connection for the log-in form. GetDSNs opens the
 * store file and keeps it in store_, entry reads from that store, and closeStore releases it, so
 * entry works only after a successful GetDSNs. Failures come back as Outcome values, except in
 * entry, which throws.
 */
#include "login/Logon.h"

#include "cipher/PassPhrase.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"

#include <QFileInfo>

namespace mirl::login {

Logon::Logon(core::Session& s) : s_(s) {}
Logon::~Logon() = default;

core::Outcome Logon::CheckDSNDB(bool fitAccess) {
    return core::CheckDSNDB(fitAccess);
}

core::Result<std::optional<QStringList>> Logon::GetDSNs(bool closeMissing) {
    try {
        const QString path = core::DSNStorePath();
        // A missing store file returns no list. The store read last is kept unless closeMissing
        // asks to drop it.
        if (!QFileInfo::exists(path)) {
            if (closeMissing) store_.reset();
            return {std::nullopt, {}};
        }
        // The old store is destroyed before the new one opens the same path, so the two never hold
        // the file at once.
        store_.reset();
        store_ = std::make_unique<core::DSNStore>(path);
        return {store_->names(), {}};
    } catch (const std::exception& e) {
        // On failure the list is empty rather than absent, so the form still clears its list and
        // shows the outcome; store_ may already have been released.
        return {QStringList(), core::Outcome::failed(QStringLiteral("GetDSNs"), e)};
    }
}

void Logon::closeStore() {
    store_.reset();
}

core::DSNEntry Logon::entry(const QString& name) {
    if (!store_)
        throw MirlError(db::err::ObjectClosed, QStringLiteral("DSNStore"),
                        QStringLiteral("The data-source store is not open."));
    return store_->entry(name);
}

core::Result<bool> Logon::TestConnection(const QString& connectionString) {
    try {
        db::Connection& conn = s_.link.sharedConn();
        // An open connection is closed first, so the test always opens on the string given.
        if (conn.isOpen()) conn.close();
        conn.open(connectionString);
        // The session records the kind of database the connection reached.
        s_.link.DBKind = conn.kind();
        return {true, {}};
    } catch (...) {
        // Any exception, standard or not, is turned into a MirlError with source "Mirl" and
        // "Unknown failure" as defaults.
        const MirlError e = currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
        return {false, core::Outcome::failed(e, {QStringLiteral("TestConnection: ") + sourceNumberDescription(e), ui::vbOKOnly})};
    }
}

QString Logon::password(const QString& inTheBox) const {
    // PwdTyped is set by any edit of the box, so the text is used as typed. Otherwise the box
    // still holds the remembered stored form, which is deciphered first.
    return s_.rights.PwdTyped ? inTheBox : cipher::decipherStored(inTheBox);
}

std::optional<ui::Box> Logon::refusal(const std::optional<accounts::UserRow>& user) {
    if (!user)
        return ui::Box(QStringLiteral("Invalid UserName and/or Password. Please try again."),
                       ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login..."));
    // Any status other than kActive counts as disabled.
    if (user->AcctStat != accounts::kActive)
        return ui::Box(QStringLiteral("This account has been disabled. Please ask your Administrator for assistant."),
                       ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Access Denied!"));
    return std::nullopt;
}

} // namespace mirl::login
