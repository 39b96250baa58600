/*
 * Opens the owner's server connection for the log-in dialog and turns any failure into an Outcome
 * carrying its message box, worded by whether the log-in is guided.
 */
#include "login/ServerOwner.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionFields.h"
#include "platform/db/DbErrors.h"

namespace mirl::login {

QString ServerOwner::loginConnectionString() const {
    db::ConnectionFields f;
    f.kind = db::ConnectionFields::Kind::Server;
    f.server = serverName();
    f.database = QStringLiteral("postgres");
    // Login and Pwd are read as ConnectServer last set them, so it sets them before calling this.
    f.user = Login;
    f.password = Pwd;
    return f.build();
}

core::Outcome ServerOwner::ConnectServer(bool ownAccount, const QString& typedLogin, const QString& password,
                                         bool guided) {
    // The session's own account stands for the Windows log-on.
    Login = ownAccount ? QString() : guided ? typedLogin.trimmed() : typedLogin;
    Pwd = ownAccount ? QString() : password;
    try {
        SQLServer().open(loginConnectionString());
        return {};
    } catch (...) {
        // Unguided, every failure reads "ConnectServer: " followed by the error's source, number
        // and text.
        if (!guided) {
            const MirlError e = currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
            return core::Outcome::failed(e, {QStringLiteral("ConnectServer: ") + sourceNumberDescription(e), ui::vbOKOnly});
        }
        const MirlError e = currentError(QStringLiteral("ConnectServer"), QStringLiteral("Unknown error."));
        // Guided, a refused login is named by typedLogin as passed, untrimmed, under the title
        // "Login"; other errors show the number and text without the source.
        if (e.number() == db::err::LoginFailed)
            return core::Outcome::failed(e, {QStringLiteral("Login in failed for user '") + typedLogin + QLatin1Char('\''),
                                             ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login")});
        return core::Outcome::failed(e, {QStringLiteral("ConnectServer: ") + numberDescription(e), ui::vbOKOnly});
    }
}

} // namespace mirl::login
