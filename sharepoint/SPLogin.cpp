/*
 * Carries out the log-in steps that the dialog drives, with all state kept in the module state.
 * startLogin reads the stored settings and then replaces the user with the process's own domain
 * and user. takeUser, tidyAddress and takeEntries copy the dialog's boxes into that state.
 * SPConnected makes a portal, keeps it, and opens the document root on the task's worker thread,
 * taking the root as SPFolder only when the open succeeds.
 */
#include "sharepoint/SPLogin.h"

#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"
#include "sharepoint/Portal.h"
#include "sharepoint/SPModule.h"

namespace mirl::sharepoint {

namespace {

// Any failure clears SPFolder, so a failed log-in leaves no folder to list. PermissionDenied gets
// its own Login box; every other error gets the "SPConnected: <number> - <description>" box.
core::Outcome notConnected(const MirlError& e) {
    module().SPFolder.reset();
    if (e.number() == portal::PermissionDenied)
        return core::Outcome::failed(
            e, {QStringLiteral("Permission denied."), ui::vbExclamation, QStringLiteral("Login")});
    return core::Outcome::failed(
        e, {QStringLiteral("SPConnected: ") + numberDescription(e), ui::vbOKOnly, QString::fromLatin1(kLibraryTitle)});
}

} // namespace

LoginStart startLogin() {
    LoadSPSettings();
    SPModule& m = module();
    // The box always starts with the process's own domain and user; the
    // stored user is read but not shown.
    m.LoginUserSP =
        GetEnvVar(QStringLiteral("USERDOMAIN")) + QLatin1Char('\\') + GetEnvVar(QStringLiteral("USERNAME"));
    return {m.LoginUserSP, m.SPLocation};
}

QString takeUser(const QString& typed) {
    module().LoginUserSP = typed.trimmed();
    return module().LoginUserSP;
}

QString tidyAddress(const QString& typed) {
    QString address = typed.trimmed();
    // Only one separator is chopped, so "srv//" becomes "srv/".
    if (address.endsWith(QLatin1Char('/')) || address.endsWith(QLatin1Char('\\'))) address.chop(1);
    return address;
}

void takeEntries(const QString& user, const QString& password, const QString& address) {
    SPModule& m = module();
    m.LoginUserSP = user;
    m.LoginPasswordSP = password;
    m.SPLocation = address;
}

void SPConnected(ui::PeerTask& task, std::function<void(core::Outcome)> done) {
    SPModule& m = module();
    std::shared_ptr<Portal> portal;
    try {
        portal = createPortal();
    } catch (const MirlError& e) {
        done(notConnected(e));
        return;
    }
    m.SPPortal = portal;
    task.fetch(
        [portal, root = documentsRoot(m.SPLocation), user = m.LoginUserSP, password = m.LoginPasswordSP] {
            return portal->openFolder(root, user, password);
        },
        [done = std::move(done)](const ui::PeerTask::Outcome& error, const PortalFolder& folder) {
            if (error) {
                done(notConnected(*error));
                return;
            }
            module().SPFolder = folder;
            done({});
        });
}

} // namespace mirl::sharepoint
