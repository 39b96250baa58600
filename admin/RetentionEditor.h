#pragma once
// What the "Retention" dialog does without its window: the types and the
// site's switch it lists, whether it is browsing, adding a type or editing
// one (Add and Edit take their captions and their next step from that),
// the rule of a period, and the writes of a type and of the switch. The
// dialog (frmRet) owns one RetentionEditor and settles its outcomes.

#include "admin/RetentionStore.h"
#include "core/Outcome.h"

#include <QList>
#include <QString>

namespace mirl::admin {

class AdminSession;

class RetentionEditor {
public:
    enum class Mode { Browsing, Adding, Editing };
    struct Listing {
        QList<retention::FolderType> types; // in the order they were made
        bool enabled = false;               // types exist and the site's switch is on
    };

    explicit RetentionEditor(AdminSession& s);

    Mode mode() const { return mode_; }
    // Add begins a new type, Edit an edit of the selected one; Cancel (and
    // every write that went through) goes back to browsing.
    void setMode(Mode mode) { mode_ = mode; }

    // "RefLvw: ..." on failure.
    core::Result<Listing> RefListview();
    // The period's rule: given, whole days from 1 to 999999; each refusal
    // in its box.
    core::Outcome Validate(const QString& period);
    // Update: adds the type (adding) or changes type `folTypeID` (editing),
    // back to browsing when it went through. The period is checked first.
    // "AddRet:..." / "UpdateRec: ..." on failure.
    core::Outcome update(int folTypeID, const QString& name, const QString& period, int eventID);
    // Deletes the type `name` unless a folder uses it (told in a box).
    // "DelFoltype: ...".
    core::Outcome DelFolType(int folTypeID, const QString& name);
    // Writes the site's switch into every type; "Accept: ...".
    core::Outcome Accept(bool on);

    // The writes above, and the box of one that failed with `e` (also
    // before it began, its lock not had): Update's in the words of the
    // mode it ran in.
    enum class Write { Update, Delete, Accept };
    core::Outcome failed(Write write, const std::exception& e) const;

private:
    AdminSession& s_;
    Mode mode_ = Mode::Browsing;
};

} // namespace mirl::admin
