/*
 * Builds the console's lists and runs its deletions, the loading of the log switches and the
 * session's close, returning Result or Outcome values with failures labelled by routine name. Each
 * list method copies rows from AdminAccounts, accesslog or retention into ListEntry values. Each
 * entry is keyed by a letter and the row's number, such as U12 for user 12. Deletions check the
 * refusal first, then run the write through keepsAnAdministrator. closing runs once and ends by
 * releasing the shared recordset and connection.
 */
#include "admin/Console.h"

#include "admin/AdminAccounts.h"
#include "admin/GroupStore.h"
#include "admin/Module1.h"
#include "admin/RetentionStore.h"
#include "core/Recordsets.h"
#include "core/accounts/History.h"
#include "core/accounts/UserAccounts.h"
#include "platform/db/Connection.h"

namespace mirl::admin {
namespace {

// Off while no type exists, or while the first type's switch holds 0.
bool retentionOff(const QList<retention::FolderType>& types) {
    // A null UseRet on the first type counts as on; only the first type's switch is read.
    return types.isEmpty() || (!types[0].UseRet.isNull() && types[0].UseRet.toInt() == 0);
}

} // namespace

Console::Console(AdminSession& s) : s_(s) {}

Console::Switches Console::treeSwitches() {
    // The shared recordset is closed before reading, as accessLog and retentionTypes also do.
    core::CloseRS(s_.link);
    Switches out;
    out.logging = accesslog::masterSwitch(s_.link);
    out.retentionOff = retentionOff(retention::list(s_.link));
    return out;
}

ConsoleListing Console::users() {
    ConsoleListing out;
    for (const UserListRow& u : listUsers(s_.link)) {
        ListEntry e{QStringLiteral("U%1").arg(u.UserID), u.UserName, QStringLiteral("User"), u.UserID,
                    {u.FullName, u.UserDesc, dateText(u.CreateDate)}};
        // A disabled account keeps its row but gets another icon and a tooltip.
        if (u.AcctStat == accounts::kDisabled) {
            e.icon = QStringLiteral("UserDisabled");
            e.toolTip = u.UserName + QStringLiteral(" has been disabled.");
        }
        out.entries.append(e);
    }
    return out;
}

ConsoleListing Console::groupsListed() {
    ConsoleListing out;
    for (const GroupListRow& g : listGroups(s_.link))
        out.entries.append({QStringLiteral("G%1").arg(g.GrpID), g.GrpName, QStringLiteral("Group"), g.GrpID,
                            {g.GrpDesc, dateText(g.CreateDate)}});
    return out;
}

ConsoleListing Console::accessLog() {
    ConsoleListing out;
    core::CloseRS(s_.link);
    // An empty table gives no value, which is told apart here from a master switch that is off.
    if (const std::optional<bool> logging = accesslog::masterSwitch(s_.link)) {
        out.nodeImage = *logging ? QStringLiteral("FolEnable") : QStringLiteral("FolDisable");
        out.logging = *logging;
    } else {
        // Nothing set up yet: one entry that opens the switches.
        out.logging = false;
        out.entries.append({QStringLiteral("AccessLog"), QStringLiteral("Access logging is not set up yet."),
                            QStringLiteral("FolDisable")});
    }
    return out;
}

ConsoleListing Console::retentionTypes() {
    ConsoleListing out;
    core::CloseRS(s_.link);
    const QList<retention::FolderType> types = retention::list(s_.link);
    // TimeX shows only when types exist and the first one's switch is off; an empty list keeps
    // Time even though retentionOff holds.
    out.nodeImage = retentionOff(types) && !types.isEmpty() ? QStringLiteral("TimeX") : QStringLiteral("Time");
    for (const retention::FolderType& t : types) {
        const QVariant& event = t.EventID;
        out.entries.append({QStringLiteral("R%1").arg(t.FolTypeID),
                            t.FolType,
                            QStringLiteral("FolTime"),
                            t.FolTypeID,
                            {t.RetPeriod, !event.isNull() && event.toInt() == retention::kEventBased
                                              ? QStringLiteral("Event-based")
                                              : QStringLiteral("Timed-based")}});
    }
    return out;
}

core::Result<ConsoleListing> Console::GetFolTypes() {
    try {
        return {retentionTypes(), {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("GetFolders"), e)};
    }
}

core::Result<ConsoleListing> Console::RefreshList(const QString& key) {
    try {
        // The key picks the listing; any key not matched returns an empty Result with no box.
        if (key == QLatin1String("Users")) return {users(), {}};
        if (key == QLatin1String("Groups")) return {groupsListed(), {}};
        if (key == QLatin1String("AccessLog")) return {accessLog(), {}};
        if (key == QLatin1String("Ret")) return GetFolTypes();
        if (key == QLatin1String("Auth")) {
            core::Result<int> mode = GetMode(s_);
            ConsoleListing out;
            // Mode 1 shows the own log-in text; any other value, including the 0 a failed GetMode
            // returns, shows the other text, and GetMode's outcome goes back with the listing.
            out.entries.append({QStringLiteral("XAuth"),
                                mode.value == 1 ? QStringLiteral("Use Mirl Authentication")
                                                : QStringLiteral("Use Windows Authentication"),
                                QStringLiteral("Auth")});
            return {out, std::move(mode.outcome)};
        }
        return {};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("RefList"), e)};
    }
}

core::Result<QList<ListEntry>> Console::SortUsers(const QString& by) {
    try {
        QList<ListEntry> out;
        // by goes through listUsers' column check, so a name that is not a tbluser column fails as
        // SortUsers; unlike users(), a disabled account is dimmed instead of given an icon.
        for (const UserListRow& u : listUsers(s_.link, by)) {
            ListEntry e(QStringLiteral("U%1").arg(u.UserID), u.UserName, QString(), u.UserID,
                        {u.FullName, u.UserDesc, dateText(u.CreateDate)});
            if (u.AcctStat == accounts::kDisabled) {
                e.dimmed = true;
                e.toolTip = u.UserName + QStringLiteral(" has been disabled.");
            }
            out.append(e);
        }
        return {out, {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("SortUsers"), e)};
    }
}

core::Result<QList<ListEntry>> Console::SortGrps(const QString& by) {
    try {
        QList<ListEntry> out;
        for (const GroupListRow& g : listGroups(s_.link, by))
            out.append({QStringLiteral("G%1").arg(g.GrpID), g.GrpName, QString(), g.GrpID,
                        {g.GrpDesc, dateText(g.CreateDate)}});
        return {out, {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("SortGrps"), e)};
    }
}

namespace {

core::Outcome confirmed(core::Box question) {
    return core::Outcome::ask(std::move(question), [](int answer) {
        // Yes gives an empty outcome so the caller goes on; any other answer cancels.
        return answer == ui::vbYes ? core::Outcome() : core::Outcome::cancelled();
    });
}

} // namespace

core::Outcome Console::confirmDelUser() {
    return confirmed({QStringLiteral("Are you sure you want to delete the selected user(s)?"),
                      ui::vbYesNo | ui::vbExclamation});
}

core::Outcome Console::DelUser(const QList<int>& userIDs) {
    try {
        // The refusal is checked before any transaction, so a refused list writes nothing.
        if (const std::optional<QString> refusal = userDeletionRefused(userIDs, s_.rights.CurrentUserID))
            return core::Outcome::stopped({*refusal, ui::vbOKOnly | ui::vbExclamation});
        // The deletion runs as the guarded save; if it would leave no administrator, this box
        // returns instead of an error.
        if (!keepsAnAdministrator(s_.link, [&] { deleteUsers(s_.link, userIDs); }))
            return core::Outcome::stopped({lastAdministratorText(), ui::vbOKOnly | ui::vbExclamation});
        return core::Outcome();
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("DelUser"), e);
    }
}

core::Outcome Console::confirmDelGrp(const QString& name) {
    return confirmed(
        {QStringLiteral("Are you sure you want to delete the group ") + name + QStringLiteral("?"),
         ui::vbYesNo | ui::vbExclamation});
}

core::Outcome Console::DelGrp(int grpID) {
    try {
        // The Administrators group is refused by name first; the guard still covers any other
        // group whose deletion would leave no administrator.
        if (const std::optional<QString> refusal = groupDeletionRefused(s_.link, grpID))
            return core::Outcome::stopped({*refusal, ui::vbOKOnly | ui::vbExclamation});
        if (!keepsAnAdministrator(s_.link, [&] { groups::deleteGroup(s_.link, grpID); }))
            return core::Outcome::stopped({lastAdministratorText(), ui::vbOKOnly | ui::vbExclamation});
        return core::Outcome();
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("DelGrp"), e);
    }
}

core::Outcome Console::DelUserFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("DelUser"), e);
}

core::Outcome Console::DelGrpFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("DelGrp"), e);
}

core::Result<std::optional<accesslog::Values>> Console::EditLog() {
    try {
        core::CloseRS(s_.link);
        // An empty value with no box means the table has no row yet; a failure also returns
        // nothing, but with the ELog box.
        return {accesslog::load(s_.link), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, core::Outcome::failed(QStringLiteral("ELog"), e)};
    }
}

core::Outcome Console::closing() {
    // closed_ turns a second call into a no-op, so the log-out row and the settings save happen
    // once.
    if (closed_) return {};
    closed_ = true;
    return core::LogHistory(s_, core::hist::AdminLogOut, 0, 0).thenShown([this] {
        SaveAdminSettings(s_);
        // The shared recordset is released before the connection is closed and released.
        s_.link.SharedRS.reset();
        if (s_.link.SharedConn && s_.link.SharedConn->isOpen()) s_.link.SharedConn->close();
        s_.link.SharedConn.reset();
        return core::Outcome();
    });
}

} // namespace mirl::admin
