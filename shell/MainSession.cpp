/*
 * Carries out the main window's session work over one core::Session: idle counting, start-up
 * checks, the log-out history row and the closing of the shared connection and recordsets.
 * Timer1Tick adds the tick's interval to the idle time while the pointer rests and reports when
 * the idle limit is reached, and restartIdle sets the count back to zero. The clean-up methods run
 * each closing step through ignoring, so a failing step only logs a warning and the steps after it
 * still run.
 */
#include "shell/MainSession.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/FieldLists.h"
#include "core/settings/AppSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "shell/FieldDefinitions.h"

#include <QLoggingCategory>

namespace mirl::shell {
namespace {
Q_LOGGING_CATEGORY(lcMainSession, "mirl.shell.main")

// Clean-up steps go on whatever one of them raises.
template <typename F> void ignoring(const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qCWarning(lcMainSession) << step << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcMainSession) << step << "failed";
    }
}

} // namespace

MainSession::MainSession(core::Session& s) : s_(s) {}

bool MainSession::Timer1Tick(int intervalMs, const QPoint& pointer, int tasksRunning) {
    core::Handover::Idle& idle = s_.handover.IdleState;
    idle.CursorX = pointer.x();
    idle.CursorY = pointer.y();
    // Only the horizontal position is compared, so a pointer moved straight up or down still adds
    // to the idle time. With a 1000 ms interval and a resting pointer, 60 ticks give 60000 ms,
    // which is 1.0 idle minute.
    if (idle.CursorX == idle.LastX)
        idle.IdleMs += intervalMs;
    else
        idle.IdleMs = 0;
    idle.LastX = idle.CursorX;
    idle.LastY = idle.CursorY;
    // The idle log-out waits until the work has ended (its own deadline
    // bounds it), so it never acts in the middle of one.
    if (tasksRunning > 0) idle.IdleMs = 0;
    idle.IdleMinutes = idle.IdleMs / 1000.0 / 60.0;
    return idle.IdleMinutes >= kIdleMinutes;
}

void MainSession::restartIdle() {
    s_.handover.IdleState.IdleMs = 0;
}

void MainSession::applyDefaultSwitch(const QStringList& args) {
    shell::applyDefaultSwitch(s_, args);
}

bool MainSession::DbIsEmpty() {
    s_.link.SharedSQL = core::GetFolderFieldList(s_.link);
    return s_.link.SharedSQL.isEmpty();
}

core::Result<bool> MainSession::ColEmpty() {
    return core::ColEmpty(s_.link);
}

bool MainSession::showAtStartup() const {
    return s_.settings.AdminScreen == QLatin1String("1");
}

bool MainSession::adminPanelDue() const {
    return s_.rights.PermAdmin && (showAtStartup() || s_.rights.ForceAdminPanel);
}

core::Outcome MainSession::logOutRow(bool inactivity) {
    // When logging is off, or its log-in/out switch is off, no row is written and an empty Outcome
    // is returned.
    if (!s_.rights.LogEnabled || !s_.rights.LogInOut) return {};
    return core::UpdateHist(s_,
                            inactivity ? QStringLiteral("Desktop Client - Inactivity Log Out")
                                       : QStringLiteral("Desktop Client - Log Out"),
                            0, 0);
}

void MainSession::ClrResource() {
    core::Link& link = s_.link;
    ignoring("close connection", [&] {
        if (link.SharedConn && link.SharedConn->isOpen()) link.SharedConn->close();
    });
    ignoring("close recordset", [&] {
        if (link.SharedRS && link.SharedRS->isOpen()) link.SharedRS->close();
    });
    ignoring("close recordset", [&] {
        if (link.SharedRS2 && link.SharedRS2->isOpen()) link.SharedRS2->close();
    });
    // The three handles are reset even when a close failed, so afterwards the Link holds none of
    // them.
    link.SharedConn.reset();
    link.SharedRS.reset();
    link.SharedRS2.reset();
}

void MainSession::exitConnection() {
    core::Link& link = s_.link;
    ignoring("CloseConnection", [&] { CloseConnection(link); });
    ignoring("close recordset", [&] {
        if (link.SharedRS && link.SharedRS->isOpen()) link.SharedRS->close();
    });
    // Unlike ClrResource, this leaves SharedRS2 as it is.
    link.SharedRS.reset();
}

void MainSession::saveSettings() {
    ignoring("SaveSettings", [this] { core::SaveSettings(s_.settings); });
}

void CloseConnection(core::Link& link) {
    if (link.SharedConn && link.SharedConn->isOpen()) link.SharedConn->close();
    link.SharedConn.reset();
}

} // namespace mirl::shell
