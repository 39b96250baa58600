/*
 * Checks and carries out the field dialog's saves through UserFields on the session's shared
 * connection, returning every refusal or failure as an Outcome box rather than showing it. An add
 * or a change hands UserFields a closure of the dialog's own steps: the drop-down values and the
 * DocuShare property. A step's MirlError is rethrown as StepFailed with its box already worded, so
 * the save's caller can tell it from a failure of the add or change itself. The lock helpers only
 * describe which tables a save or a value removal locks, and how.
 */
#include "designer/FieldEditor.h"

#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "designer/FieldManager.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"

namespace mirl::designer {
namespace {

// A stopped outcome in an OK box with the exclamation icon.
core::Outcome warning(const QString& text, const QString& title = QString()) {
    return core::Outcome::stopped({text, ui::vbOKOnly | ui::vbExclamation, title});
}

// Pairs the entry to go back to, and whether to select its text, with the warning box.
core::Result<FieldEditor::Refused> refuse(FieldEditor::Entry entry, const QString& text, const QString& title,
                                          bool select = false) {
    return {{entry, select}, warning(text, title)};
}

// A step of the save that failed, already worded under the step's name.
struct StepFailed {
    // Thrown out of the step closure through UserFields and caught by AddNewField or UpdateField,
    // which return told as it stands.
    core::Outcome told;
};

QString messageDuplicate() {
    return QStringLiteral("Field name already exists in the database.  Please enter a different field name.");
}

} // namespace

FieldEditor::FieldEditor(core::Session& s) : s_(s) {}

core::Result<FieldEditor::Refused> FieldEditor::SaveCheck(const QString& name, bool typeChosen, bool sized,
                                                          const QString& size) {
    // The checks run in this order and stop at the first refusal, so an empty name is told before
    // a missing type.
    if (name.isEmpty())
        return refuse(Entry::Name, QStringLiteral("Please enter a fieldname."),
                      QStringLiteral("Missing Field Name..."));
    if (isReservedName(name))
        return refuse(
            Entry::Name,
            QStringLiteral("RET FOLDER TYPE is a reserve fieldname. Please enter a different name."),
            QStringLiteral("Missing Field Name..."));
    if (!typeChosen)
        return refuse(Entry::Type, QStringLiteral("Please select a data type."),
                      QStringLiteral("Missing Data Type..."));
    if (sized) {
        if (size.isEmpty())
            return refuse(Entry::Size, QStringLiteral("Please enter a field size."),
                          QStringLiteral("Missing Field Size..."));
        // toInt gives 0 for text that is no number, so "abc" gets the zero-size refusal, while
        // "300" is above kMaxTextSize and is refused with its text selected.
        const int n = size.toInt();
        if (n == 0)
            return refuse(Entry::Size, QStringLiteral("Field size cannot have a zero value."),
                          QStringLiteral("Invalid Field Size..."));
        if (n > kMaxTextSize)
            return refuse(Entry::Size, QStringLiteral("Maximum field size is 255."),
                          QStringLiteral("Field size too large..."), true);
    }
    // Checked on a copy, so the name the caller passed stays as typed.
    QString copy = name;
    if (!CheckValidChars(copy))
        return refuse(Entry::Name, QStringLiteral("Invalid field name."), QString(), true);
    return {};
}

core::Result<bool> FieldEditor::FieldExists(Level level, const QString& name) {
    try {
        // On success the outcome is empty. On a MirlError the value is false, so a failed lookup
        // lets the add go on, with the failure told first.
        return {UserFields(s_.link.sharedConn()).fieldExists(level, name), {}};
    } catch (const MirlError& e) {
        return {false,
                core::Outcome::failed(
                    level == Level::Folder ? QStringLiteral("FFExists") : QStringLiteral("DFExists"), e)};
    }
}

void FieldEditor::AddDropdownValues(UserFields& fields, const FieldSpec& f) {
    const core::FieldKindRule& kind = core::fieldKindOfWord(f.typeWord);
    // Only Text and Integer fields keep drop-down values; for any other kind this step does
    // nothing.
    if (!kind.is(core::FieldKind::Text) && !kind.is(core::FieldKind::Integer)) return;
    try {
        // Replaces the field's whole list of values with f.values.
        fields.replaceDropdownValues(f.name, f.values);
    } catch (const MirlError& e) {
        throw StepFailed{core::Outcome::failed(
            e, {QStringLiteral("AddDropdownValues: ") + numberDescription(e, QStringLiteral(" ")),
                ui::vbOKOnly})};
    }
}

void FieldEditor::DSProperty(UserFields& fields, const QString& FieldName, const QString& code) {
    try {
        fields.setDocuShare(FieldName, code);
    } catch (const MirlError& e) {
        // Worded "DSProperty: number - source - description", unlike the drop-down step's form.
        throw StepFailed{core::Outcome::failed(
            e, {QStringLiteral("DSProperty: %1 - %2 - %3").arg(e.number()).arg(e.source(), e.description()),
                ui::vbOKOnly})};
    }
}

UserFields::ExtraSteps FieldEditor::steps(const FieldSpec& f, bool propertyAlways) {
    // The closure keeps its own copies of f and propertyAlways but captures this, so the
    // FieldEditor must outlive the save that runs it. It opens its own UserFields on the shared
    // connection.
    return [this, f, propertyAlways] {
        UserFields fields(s_.link.sharedConn());
        AddDropdownValues(fields, f);
        // An add skips the property when its code is "0", while a change always passes the code
        // on, "0" included.
        if (propertyAlways || f.docuShare != QLatin1String("0")) DSProperty(fields, f.name, f.docuShare);
    };
}

core::Result<FieldEditor::Saved> FieldEditor::AddNewField(Level level, const FieldSpec& f, int listed) {
    // listed counts the fields already shown, so at kMaxFields the add is refused before the
    // database is asked.
    if (listed >= kMaxFields)
        return {Saved::No, warning(QStringLiteral("The maximum number of fields is 15."),
                                   QStringLiteral("Reached maximum fields..."))};
    core::Result<bool> exists = FieldExists(level, f.name);
    core::Outcome told;
    // A failed lookup is kept in told and comes first in whatever the add returns.
    told.add(std::move(exists.outcome));
    if (exists.value)
        return {Saved::No,
                std::move(told).endWith(warning(messageDuplicate(), QStringLiteral("Field exists...")))};
    try {
        UserFields(s_.link.sharedConn()).addField(level, f, steps(f, false));
    } catch (StepFailed& step) {
        return {Saved::No, std::move(told).endWith(std::move(step.told))};
    } catch (const MirlError& e) {
        return {Saved::No, std::move(told).endWith(saveFailed(level, true, e))};
    }
    return {Saved::Added, std::move(told)};
}

core::Result<FieldEditor::Saved> FieldEditor::UpdateField(Level level, const QString& oldName,
                                                          const FieldSpec& f, int oldSize) {
    QString name = f.name;
    // Checked on a copy, since CheckFieldLength trims the string it is given.
    core::Outcome fits = FieldManager::CheckFieldLength(name);
    if (!fits.isDone()) return {Saved::TooLong, std::move(fits)};
    try {
        UserFields fields(s_.link.sharedConn());
        // The rule asks the folders whatever the level.
        if (core::fieldKindOfWord(f.typeWord).is(core::FieldKind::Text) && f.size < oldSize &&
            !fields.isEmpty(Level::Folder))
            return {Saved::SmallerSize, warning(QStringLiteral("Decreasing the field size is not allowed."))};
        fields.changeField(level, oldName, f, steps(f, true));
    } catch (StepFailed& step) {
        return {Saved::No, std::move(step.told)};
    } catch (const MirlError& e) {
        return {Saved::No, saveFailed(level, false, e)};
    }
    return {Saved::Changed, {}};
}

// Folder failures use the plain form, and document failures put the source first.
core::Outcome FieldEditor::saveFailed(Level level, bool adding, const MirlError& e) {
    if (level == Level::Folder)
        return core::Outcome::failed(adding ? QStringLiteral("ANFField") : QStringLiteral("UFField"), e);
    return core::Outcome::failed(adding ? QStringLiteral("ANDField") : QStringLiteral("UpdateDocField"), e,
                                 core::Outcome::Form::SourceNumberDescription);
}

core::Outcome FieldEditor::RemoveValue(const QString& fieldName, const QString& value) {
    try {
        UserFields(s_.link.sharedConn()).removeDropdownValue(fieldName, value);
        return {};
    } catch (...) {
        return removeFailed(currentError(QString(), QStringLiteral("Unknown error.")));
    }
}

core::Outcome FieldEditor::removeFailed(const MirlError& e) {
    return core::Outcome::failed(e, {sourceNumberDescription(e), ui::vbOKOnly});
}

db::CommandLock FieldEditor::saveLock(Level level, QObject* owner) {
    // A save takes its level's table as sole writer, while a value's removal below only takes
    // writes on tblType.
    return {{levelTable(level)}, db::LockKind::SoleWriter, owner};
}

db::CommandLock FieldEditor::valueRemovalLock(QObject* owner) {
    return {{QStringLiteral("tblType")}, db::LockKind::Writes, owner};
}

} // namespace mirl::designer
