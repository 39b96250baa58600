#pragma once
// The administration console's work without its window: what each area of
// the tree lists, the pictures of the nodes that follow stored switches,
// the deletion of accounts and groups with its question and refusals, the
// switches the access-log dialog opens with, and what closing the console
// writes and releases. The window (frmManager) owns one Console, shows the
// entries it returns and settles its outcomes.

#include "admin/AccessLogStore.h"
#include "admin/ConsoleEntries.h"
#include "core/Outcome.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirl::admin {

class AdminSession;

// What an area of the tree lists.
struct ConsoleListing {
    QList<ListEntry> entries;
    QString nodeImage;           // the area's node picture; "" leaves it as it is
    std::optional<bool> logging; // the Access Logging row's check, where the area sets it
};

class Console {
public:
    explicit Console(AdminSession& s);

    // The switches the tree's nodes show when it is built: the access-log
    // master switch (nothing while logging is not set up) and whether
    // retention is off (no type, or the first type's switch holding 0).
    // Throws MirlError.
    struct Switches {
        std::optional<bool> logging;
        bool retentionOff = true;
    };
    Switches treeSwitches();

    // What the area of the node `key` lists ("Users", "Groups", "AccessLog",
    // "Ret", "Auth"; any other key lists nothing). A failure ends in
    // "RefList: ..." with nothing listed; the retention types' own failure
    // in "GetFolders: ...", the mode's in "GetMode: ..." (the area then
    // shows the program's own log-in).
    core::Result<ConsoleListing> RefreshList(const QString& key);
    // The retention types with the node's picture; "GetFolders: ...".
    core::Result<ConsoleListing> GetFolTypes();
    // The accounts or groups ordered by a list column's key, as a click on
    // its header sorts them: disabled accounts dimmed, no pictures.
    // "SortUsers: ..." / "SortGrps: ..." on failure.
    core::Result<QList<ListEntry>> SortUsers(const QString& by);
    core::Result<QList<ListEntry>> SortGrps(const QString& by);

    // Asks whether to delete the selected accounts: done on Yes, cancelled
    // otherwise.
    static core::Outcome confirmDelUser();
    // Deletes the accounts unless the logged-in administrator is among them
    // or the last administrator would go (each refusal in its box). Done
    // only when they were deleted; "DelUser: ..." on failure.
    core::Outcome DelUser(const QList<int>& userIDs);
    // The same for a group (`name` as the list shows it): the Administrators
    // group is never deleted. "DelGrp: ...".
    static core::Outcome confirmDelGrp(const QString& name);
    core::Outcome DelGrp(int grpID);
    // The boxes of a deletion that failed with `e` before it began (the
    // accounts' lock not had).
    static core::Outcome DelUserFailed(const MirlError& e);
    static core::Outcome DelGrpFailed(const MirlError& e);

    // The switches the access-log dialog opens with (nothing when logging is
    // not set up); "ELog: ..." on failure.
    core::Result<std::optional<accesslog::Values>> EditLog();

    // Closing the console, once: the log-out row when both switches ask for
    // it, then (after its box, if any) the settings and the connection
    // released.
    core::Outcome closing();

private:
    ConsoleListing users();
    ConsoleListing groupsListed();
    ConsoleListing accessLog();
    ConsoleListing retentionTypes();

    AdminSession& s_;
    bool closed_ = false;
};

} // namespace mirl::admin
