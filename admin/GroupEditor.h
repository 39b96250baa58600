#pragma once
// What the "Group" dialog does without its window: the accounts it offers,
// the stored group it opens with, and the save of the group, its flags and
// its members, which never takes away the last administrator. Which
// accounts stand in which list is the dialog's; the save takes the members
// and, of the accounts left available, takes out of the group only those
// that were in it when it was read. The dialog (frmGroup) owns one
// GroupEditor and settles its outcomes.

#include "admin/GroupStore.h"
#include "core/Outcome.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirl::admin {

class AdminSession;

class GroupEditor {
public:
    // How a save ended.
    enum class Saved { Yes, No, NameTaken };
    struct Opened {
        groups::GroupRecord group;
        QList<groups::UserEntry> members;   // by name
        QList<groups::UserEntry> available; // the accounts in no group, by name
    };

    explicit GroupEditor(AdminSession& s);

    // The group edited; 0 for a new group.
    int groupID() const { return grpID_; }

    // The accounts in no group; "ListUsers: ..." on failure.
    core::Result<QList<groups::UserEntry>> ListUsers();
    // The stored group with its members and the accounts it may take, and
    // it becomes the group edited; nothing when it is gone. Throws
    // MirlError.
    std::optional<Opened> open(int grpID);

    // Creates or updates the group. `members` are account numbers;
    // `available` the accounts listed outside it, each with the group it had
    // when read. Refused when the name is taken (a new group) or the last
    // administrator would go; "AddGrp: ..." on failure.
    core::Result<Saved> AddGroup(const QString& name, const QString& description, const groups::Flags& flags,
                                 const QList<int>& members, const QList<groups::UserEntry>& available);
    // The box of a save that failed with `e` before it began (the
    // accounts' lock not had).
    static core::Outcome AddGroupFailed(const MirlError& e);

private:
    AdminSession& s_;
    int grpID_ = 0;
};

} // namespace mirl::admin
