/*
 * Serves the group dialog on top of the group store. open reads a group and makes it the group
 * edited, in grpID_ and the session's EditGrpID alike. AddGroup turns the dialog's values into a
 * GroupSave and saves it under the last-administrator check. Failures come back as outcomes for
 * the dialog to show.
 */
#include "admin/GroupEditor.h"

#include "admin/AdminAccounts.h"
#include "admin/Module1.h"

namespace mirl::admin {

GroupEditor::GroupEditor(AdminSession& s) : s_(s) {}

core::Result<QList<groups::UserEntry>> GroupEditor::ListUsers() {
    try {
        return {groups::usersWithoutGroup(s_.link), {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("ListUsers"), e)};
    }
}

// A group that is gone leaves both the editor's group and the session's untouched.
std::optional<GroupEditor::Opened> GroupEditor::open(int grpID) {
    const std::optional<groups::GroupRecord> g = groups::readGroup(s_.link, grpID);
    if (!g) return std::nullopt;
    grpID_ = g->GrpID;
    s_.EditGrpID = grpID_;
    return Opened{*g, groups::membersOf(s_.link, grpID), groups::usersWithoutGroup(s_.link)};
}

core::Result<GroupEditor::Saved> GroupEditor::AddGroup(const QString& name, const QString& description,
                                                       const groups::Flags& flags, const QList<int>& members,
                                                       const QList<groups::UserEntry>& available) {
    try {
        groups::GroupSave g;
        g.GrpID = grpID_;
        g.GrpName = name;
        g.GrpDesc = description;
        g.flags = flags;
        g.members = members;
        // Members of this group moved out: the others in the list had no group.
        if (grpID_ != 0)
            for (const groups::UserEntry& u : available)
                if (u.GrpID == grpID_) g.removed << u.UserID;
        // The save runs inside keepsAnAdministrator through the lambda, which records its result.
        // A false return yields the last-administrator box and Saved::No before that result is
        // read.
        groups::SaveResult result = groups::SaveResult::Saved;
        if (!keepsAnAdministrator(s_.link, [&] { result = groups::saveGroup(s_.link, g); }))
            return {Saved::No, core::Outcome::stopped(
                                   {lastAdministratorText(), ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Group")})};
        if (result == groups::SaveResult::NameTaken)
            return {Saved::NameTaken,
                    core::Outcome::stopped({QStringLiteral("An error occurred while trying to create the group ") +
                                                g.GrpName + QStringLiteral(".\r\nThe account already exists."),
                                            ui::vbOKOnly | ui::vbCritical, QStringLiteral("Group")})};
        // For a new group, saveGroup has put the inserted number into g.GrpID, so the next save on
        // this editor updates that group instead of inserting another.
        grpID_ = g.GrpID;
        s_.EditGrpID = g.GrpID;
        return {Saved::Yes, {}};
    } catch (const std::exception& e) {
        return {Saved::No, core::Outcome::failed(QStringLiteral("AddGrp"), e)};
    }
}

core::Outcome GroupEditor::AddGroupFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("AddGrp"), e);
}

} // namespace mirl::admin
