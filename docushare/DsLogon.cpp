/*
 * Builds log-on parameters from the dialog's entries or from the stored settings, runs
 * Server::Logon on a worker through ui::PeerTask, and turns the answer into a core::Outcome or a
 * bool. logOn creates the server object, has the task fetch the code and the error text, and hands
 * the server to the session before it judges the answer. Only result::Ok leads on to loggedOn,
 * which stores the entries and sets DSLoggedIn. logOnStored takes the same path on a detached task
 * and keeps the numeric answer in DSLogonResult.
 */
#include "docushare/DsLogon.h"

#include "cipher/PassPhrase.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/settings/AppSettings.h"
#include "docushare/DsSession.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"

#include <QCoreApplication>

namespace mirl::docushare {

namespace {

// The text both log-ons show when createServer fails with err::CantCreateObject.
const QString kMissingClient = QStringLiteral("DocuShare Windows Client needs to be installed on this workstation.");

// How the dialog tells of a failure that is not the server's answer.
core::Outcome logonFailed(const MirlError& e) {
    // A server object that could not be created gets the exclamation box with kMissingClient; any
    // other error is described by its source and number.
    if (e.number() == err::CantCreateObject) return core::Outcome::failed(e, {kMissingClient, ui::vbExclamation});
    return core::Outcome::failed(e, {QStringLiteral("Docushare Login: ") + sourceNumberDescription(e)});
}

// The entries of a log-on that went through, kept for the next one.
core::Outcome loggedOn(core::Session& s, const LogonEntries& e) {
    s.settings.DocuShareLocation = e.address;
    s.settings.ProxyHostName = e.proxyHost;
    s.settings.ProxyPort = e.proxyPort;
    s.settings.DSUserName = e.userName;
    // An empty password is stored empty, not enciphered.
    s.settings.DSPwd = e.password.isEmpty() ? QString() : cipher::encipherStored(e.password);
    // UseProxy is kept as the text "1" or "0"; storedLogon counts only an exact "1" as ticked.
    s.settings.UseProxy = e.proxyTicked ? QStringLiteral("1") : QStringLiteral("0");
    // The continuation captures the session by pointer, so the session must still exist when it
    // runs.
    core::Session* session = &s;
    // The settings fields above are already changed in memory here; saving them and setting
    // DSLoggedIn wait for the continuation that thenShown runs after the history outcome.
    return core::LogHistory(s, core::hist::DocuShareLogin, s.handover.DSMainID, 0)
        .thenShown([session] {
            core::SaveSettings(session->settings);
            session->handover.DSLoggedIn = true;
            return core::Outcome();
        });
}

} // namespace

LogonParams logonRequest(const QString& address, bool proxyTicked, const QString& host, const QString& port,
                         const QString& user, const QString& password) {
    LogonParams p;
    p.address = address;
    if (proxyTicked && !host.isEmpty() && !port.isEmpty()) {
        p.proxyAddress = QStringLiteral("http://") + host + QLatin1Char(':') + port + QLatin1Char('/');
        p.useProxy = true;
    }
    p.userName = user;
    p.password = password;
    return p;
}

LogonParams storedLogon(const core::SettingsMirror& mirror) {
    LogonParams p = logonRequest(mirror.DocuShareLocation, mirror.UseProxy == QLatin1String("1"), mirror.ProxyHostName,
                                 mirror.ProxyPort, mirror.DSUserName, cipher::decipherStored(mirror.DSPwd));
    if (p.address.isEmpty()) {
        p.address = QStringLiteral("http://");
        p.options = 1;
    }
    return p;
}

QString logonFailureText(int code, const QString& why) {
    // Example: a code at or above result::NetworkBase with the reason "timeout" gives "Login
    // Failed! timeout"; a lower code, or an empty reason, gets the fixed retry text.
    if (code >= result::NetworkBase && !why.isEmpty()) return QStringLiteral("Login Failed! ") + why;
    return QStringLiteral("Login Failed! Please try again.");
}

void logOn(core::Session& s, ui::PeerTask& task, const LogonEntries& entries,
           std::function<void(core::Outcome)> done) {
    // Every failure path clears DSLoggedIn before it builds its outcome; this lambda is copied
    // into the completion handler.
    const auto failed = [&s](const MirlError& e) {
        s.handover.DSLoggedIn = false;
        return logonFailed(e);
    };
    std::shared_ptr<Server> server;
    try {
        // A throw here ends the log-on at once through done, before the task is asked and without
        // a server object for the session.
        server = createServer();
    } catch (...) {
        done(failed(currentError(QStringLiteral("DSServer"), QStringLiteral("Unknown error"))));
        return;
    }
    const LogonParams p = logonRequest(entries.address, entries.proxyTicked, entries.proxyHost, entries.proxyPort,
                                       entries.userName, entries.password);
    core::Session* session = &s;
    task.fetch(
        [server, p] {
            const int code = server->Logon(p);
            return std::make_pair(code, code == result::Ok ? QString() : server->lastError());
        },
        [session, server, entries, failed, done](const ui::PeerTask::Outcome& error,
                                                 const std::pair<int, QString>& got) {
            // The new server object is the session's, logged on or not.
            dsSession(*session).DSServer = server;
            // error holds a failure of the call itself rather than a refusal code, and it is told
            // through logonFailed.
            if (error) {
                done(failed(*error));
                return;
            }
            // A refusal becomes a stopped outcome with the critical box titled Login.
            if (got.first != result::Ok) {
                session->handover.DSLoggedIn = false;
                done(core::Outcome::stopped(
                    {logonFailureText(got.first, got.second), ui::vbCritical, QStringLiteral("Login")}));
                return;
            }
            done(loggedOn(*session, entries));
        });
}

// Returns an empty outcome as soon as the task is started; the result comes later through done.
// Creation errors other than CantCreateObject end as a cancelled outcome with no box.
core::Outcome logOnStored(core::Session& s, const LogonParams& p, QObject* owner, std::function<void(bool)> done) {
    std::shared_ptr<Server> server;
    try {
        server = createServer();
    } catch (const MirlError& e) {
        if (e.number() == err::CantCreateObject)
            return core::Outcome::failed(
                e, {kMissingClient, ui::vbExclamation, QStringLiteral("Missing DocuShare Client")});
        return core::Outcome::cancelled();
    }
    // Here the server is the session's before the log-on starts, while logOn sets it only when the
    // answer arrives.
    dsSession(s).DSServer = server;
    core::Session* session = &s;
    // Shared because the worker writes the code and the completion reads it; it starts at
    // result::Ok.
    auto code = std::make_shared<int>(result::Ok);
    ui::PeerTask::startDetached(owner ? owner : QCoreApplication::instance(), QStringLiteral("DSServer"),
                                err::InvalidProcedureCall, [server, p, code] { *code = server->Logon(p); },
                                [session, code, done](const ui::PeerTask::Outcome& failed) {
                                    // Holds the error number when the call failed, otherwise the
                                    // server's code; done is true only for no failure and
                                    // result::Ok.
                                    dsSession(*session).DSLogonResult =
                                        QString::number(failed ? int(failed->number()) : *code);
                                    done(!failed && *code == result::Ok);
                                });
    return {};
}

} // namespace mirl::docushare
