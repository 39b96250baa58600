#pragma once
// What the field dialog does without its window: the rules of its entries
// (each refusal in its box, with the entry to put right), the add or change
// of a field with its drop-down values and DocuShare property in one
// transaction (a step that fails is told under its own name and undoes the
// whole save), and the removal of a drop-down value. The dialog
// (frmAddField) owns one FieldEditor and settles its outcomes.

#include "core/Outcome.h"
#include "designer/UserFields.h"

#include <QString>

class QObject;

namespace mirl::db {
struct CommandLock;
}

namespace mirl::core {
class Session;
}

namespace mirl::designer {

class FieldEditor {
public:
    // The entry a refused save sends the user back to.
    enum class Entry { None, Name, Type, Size };
    struct Refused {
        Entry entry = Entry::None;
        bool select = false; // the entry's text selected
    };
    // How a save ended.
    enum class Saved {
        No,          // refused or failed, and told
        Added,       // a new field: the dialog stays for the next one
        Changed,     // an edited field: the dialog closes
        TooLong,     // the name is longer than 18 (told)
        SmallerSize, // a Text field's size may not shrink while records exist (told)
    };

    explicit FieldEditor(core::Session& s);

    // The entries' rules, in the order the user is told: a name, not the
    // reserved one, a type, a size (when the type takes one: given, not
    // zero, at most 255), valid characters.
    static core::Result<Refused> SaveCheck(const QString& name, bool typeChosen, bool sized,
                                           const QString& size);
    // Whether the level has a field of that name; a failure is told under
    // "FFExists" / "DFExists" and counts as no such field.
    core::Result<bool> FieldExists(Level level, const QString& name);
    // Adds the field to the level, whose list shows `listed` fields:
    // refused at 15 fields and for a name that exists. "ANFField: ..." /
    // "ANDField: <source> - ..." on failure.
    core::Result<Saved> AddNewField(Level level, const FieldSpec& f, int listed);
    // Changes the field `oldName` of the level; a Text field's size may
    // shrink only while no folder holds a record (`oldSize` is its size
    // when the dialog opened). "UFField: ..." / "UpdateDocField: <source> -
    // ..." on failure.
    core::Result<Saved> UpdateField(Level level, const QString& oldName, const FieldSpec& f, int oldSize);
    // The box of an add (`adding`) or a change of the level's field that
    // failed with `e`, as those tell their failures: also for one that
    // could not have its lock.
    static core::Outcome saveFailed(Level level, bool adding, const MirlError& e);
    // Removes a drop-down value of the field at once.
    core::Outcome RemoveValue(const QString& fieldName, const QString& value);
    // RemoveValue's box of a failure `e` (its lock not had too).
    static core::Outcome removeFailed(const MirlError& e);
    // The locks a save and a value's removal take before their first
    // statement (db::runLocked), the dialog under `owner` showing the wait.
    static db::CommandLock saveLock(Level level, QObject* owner);
    static db::CommandLock valueRemovalLock(QObject* owner);

private:
    // The save's own steps inside its transaction: the drop-down values
    // (Text and Integer) and the DocuShare property, each failure told
    // under the step's name; a change sets or removes the property, an add
    // sets one only when it has one.
    UserFields::ExtraSteps steps(const FieldSpec& f, bool propertyAlways);
    void AddDropdownValues(UserFields& fields, const FieldSpec& f);
    void DSProperty(UserFields& fields, const QString& FieldName, const QString& code);

    core::Session& s_;
};

} // namespace mirl::designer
