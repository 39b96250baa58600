#pragma once
// Groups and their fourteen permission flags as the group dialog reads and
// saves them, without a window. A save is one transaction: the group row
// (a new group's number comes back from the insert), its permission row
// (made when it is missing) and the memberships, written by account number.
// Deleting a group removes its permission and owner rows and takes its
// members out of it, in one transaction. Every value is bound; failures
// throw MirlError and leave nothing half done.

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::admin::groups {

inline constexpr int kFlagCount = 14;

struct FlagDef {
    const char* box;     // check box name
    const char* caption; // its caption
    const char* column;  // tblPerm column
};
// The flags in the dialog's order (three a row): Administration first.
const std::array<FlagDef, kFlagCount>& flagTable();

using Flags = std::array<bool, kFlagCount>; // in flagTable() order

struct GroupRecord {
    int GrpID = 0;
    QString GrpName;
    QString GrpDesc;
    Flags flags{};           // a flag is set when its column holds 1
    bool hasPermRow = false; // the group has a tblPerm row
};
std::optional<GroupRecord> readGroup(core::Link& link, int grpID);
// Whether the group's permission row grants administration (holds 1).
bool grantsAdmin(core::Link& link, int grpID);

struct UserEntry {
    int UserID = 0;
    QString UserName;
    int GrpID = 0;
};
// The members of a group, by name.
QList<UserEntry> membersOf(core::Link& link, int grpID);
// The accounts in no group (group 0), by name.
QList<UserEntry> usersWithoutGroup(core::Link& link);

struct GroupSave {
    int GrpID = 0; // 0: a new group
    QString GrpName;
    QString GrpDesc;
    Flags flags{};
    QList<int> members; // accounts put into the group
    QList<int> removed; // members taken out of it
};

enum class SaveResult { Saved, NameTaken };
// Creates or updates the group; a new group's name must be free (letter
// case ignored). On success GrpID holds the group's number.
SaveResult saveGroup(core::Link& link, GroupSave& g);

// Deletes the group, its permission and owner rows, and sets its members'
// group to 0.
void deleteGroup(core::Link& link, int grpID);

} // namespace mirl::admin::groups
