#pragma once
// Logging on to the DocuShare server without a window: the log-on the
// dialog's entries or the stored settings ask for, the new server object
// that becomes the session's, the log-on itself on a worker thread, and
// what a log-on that went through stores (the entries, the password
// enciphered, the history row, the settings) and leaves (DSLoggedIn).
//
// The dialog (frmDSLogin) and the workspace's archive command (DSArchive)
// ask the questions that come before (the entries missing, an address
// without https) and settle what these end with.

#include "core/Outcome.h"
#include "platform/docushare/DsServer.h"

#include <QString>

#include <functional>

namespace mirl::core {
class Session;
struct SettingsMirror;
} // namespace mirl::core
namespace mirl::ui {
class PeerTask;
}

namespace mirl::docushare {

// The log-on the entries ask for: the proxy address only when the proxy is
// ticked and both host and port are given.
LogonParams logonRequest(const QString& address, bool proxyTicked, const QString& host, const QString& port,
                         const QString& user, const QString& password);

// The log-on the stored settings ask for (the password deciphered); Options
// 1 and the address "http://" when no address is stored.
LogonParams storedLogon(const core::SettingsMirror& mirror);

// What a refused log-on says: the server's own refusal of the account (a
// wrong password) as the dialog always said it, and a failure of the way to
// the server (no connection, a certificate that is not trusted) with why.
QString logonFailureText(int code, const QString& why);

// The log-on dialog's entries, tidied.
struct LogonEntries {
    QString address;
    bool proxyTicked = false;
    QString proxyHost;
    QString proxyPort;
    QString userName;
    QString password;
};

// Logs on with a new server object, which becomes the session's whatever
// the server answers, on `task`; then `done` on the window's thread. Done:
// logged on, the entries stored (the password enciphered), the history row
// written (its failure's box first) and the settings saved, DSLoggedIn set.
// Failed: DSLoggedIn cleared and the box says why (a missing client, the
// server's refusal, any other failure). A client that cannot be made ends
// at once, before `task` is asked.
void logOn(core::Session& s, ui::PeerTask& task, const LogonEntries& entries,
           std::function<void(core::Outcome)> done);

// The log-on of a command that needs the server (the workspace's archive
// command) with the stored settings `p`, on a task of its own that lives
// with `owner`. The server object becomes the session's, and DSLogonResult
// takes the server's answer; `done` gets true when it took the log-on.
// Without a client: the box of the missing client, nothing else.
core::Outcome logOnStored(core::Session& s, const LogonParams& p, QObject* owner, std::function<void(bool)> done);

} // namespace mirl::docushare
