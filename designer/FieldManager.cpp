#include "designer/FieldManager.h"

#include "core/Session.h"
#include "platform/db/Connection.h"

namespace mirl::designer {
namespace {

// The failure being handled (inside a catch block only): number 0 and no
// source for one without a number.
MirlError fieldManagerFailure() {
    return currentError(QString(), QStringLiteral("Unknown error."));
}

core::Outcome plainBox(const MirlError& e, const QString& text) {
    return core::Outcome::failed(e, {text, ui::vbOKOnly});
}

core::Outcome managerWarning(const QString& text, const QString& title = QString()) {
    return core::Outcome::stopped({text, ui::vbOKOnly | ui::vbExclamation, title});
}

QString managerDuplicateMessage() {
    return QStringLiteral("Field name already exists in the database.  Please enter a different field name.");
}

} // namespace

FieldManager::FieldManager(core::Session& s) : s_(s) {}

UserFields FieldManager::fields() {
    return UserFields(s_.link.sharedConn());
}

core::Result<FieldListing> FieldManager::LoadListView() {
    try {
        return {fields().listFields(Level::Folder), {}};
    } catch (...) {
        return {{},
                core::Outcome::failed(QStringLiteral("LoadListView"), fieldManagerFailure(),
                                      core::Outcome::Form::SourceNumberDescription)};
    }
}

core::Result<FieldListing> FieldManager::LoadDocFields() {
    try {
        return {fields().listFields(Level::Document), {}};
    } catch (...) {
        return {{}, core::Outcome::failed(QStringLiteral("LoadDocFields"), fieldManagerFailure())};
    }
}

core::Outcome FieldManager::UpdateDefinitions(const QList<FieldRow>& folderRows,
                                              const QList<FieldRow>& docRows) {
    try {
        if (s_.link.sharedConn().isOpen()) fields().writeDefinitions(folderRows, docRows);
        return {};
    } catch (...) {
        const MirlError e = fieldManagerFailure();
        return plainBox(e, sourceNumberDescription(e));
    }
}

core::Result<bool> FieldManager::emptyAt(Level level, const QString& tag) {
    try {
        return {fields().isEmpty(level), {}};
    } catch (const MirlError& e) {
        return {false, core::Outcome::failed(tag, e)};
    }
}

core::Result<bool> FieldManager::DBEmpty() {
    return emptyAt(Level::Folder, QStringLiteral("DBEmpty"));
}

core::Result<bool> FieldManager::DocEmpty() {
    return emptyAt(Level::Document, QStringLiteral("DocEmpty"));
}

core::Result<std::optional<FieldManager::EditStart>> FieldManager::EditClick(Level level,
                                                                             const QString& name) {
    EditStart start;
    try {
        UserFields f = fields();
        start.values = f.dropdownValues(name);
        start.docuShareWord = docuShareWord(f.docuShareCode(name));
    } catch (...) {
        const MirlError e = fieldManagerFailure();
        return {std::nullopt, plainBox(e, numberDescription(e))};
    }
    // A failure to tell whether records exist is told, and the type stays.
    core::Result<bool> empty = level == Level::Folder ? DBEmpty() : DocEmpty();
    start.typeChangeable = empty.value;
    core::Outcome told;
    told.add(std::move(empty.outcome));
    return {start, std::move(told)};
}

core::Outcome FieldManager::DeleteClick(Level level, const QString& name, int listed,
                                        std::function<void()> onYes) {
    return askDeletion(level, name, listed, [this, level, name, onYes = std::move(onYes)] {
        if (onYes) onYes();
        return dropField(level, name);
    });
}

core::Outcome FieldManager::askDeletion(Level level, const QString& name, int listed,
                                        std::function<core::Outcome()> onYes) {
    const bool folder = level == Level::Folder;
    if (name.isEmpty()) return managerWarning(QStringLiteral("Please select a field to delete."));
    try {
        if (listed == 1 && !fields().isEmpty(level))
            return managerWarning(
                folder ? QStringLiteral("Deleting the last folder field is not allowed because there "
                                        "are records in the system. Please delete all existing records "
                                        "and try again.")
                       : QStringLiteral("Deleting the last document field is not allowed because there "
                                        "are records in the system. Please delete all existing records "
                                        "and try again."),
                QStringLiteral("Delete Field"));
    } catch (...) {
        // Without knowing whether records exist nothing is deleted.
        return deletionFailed(fieldManagerFailure());
    }
    return core::Outcome::ask(
        {QStringLiteral("Delete ") + name.toUpper() +
             QStringLiteral("?  ALL data associated with this field will be deleted.  Are you sure?"),
         ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2, QStringLiteral("Delete Confirmation")},
        [onYes = std::move(onYes)](int answer) {
            if (answer != ui::vbYes) return core::Outcome::cancelled();
            return onYes ? onYes() : core::Outcome();
        });
}

core::Outcome FieldManager::dropField(Level level, const QString& name) {
    try {
        fields().dropField(level, name);
        return {};
    } catch (...) {
        return deletionFailed(fieldManagerFailure());
    }
}

core::Outcome FieldManager::deletionFailed(const MirlError& e) {
    return plainBox(e, numberDescription(e));
}

core::Result<bool> FieldManager::DeleteAll(const QStringList& docFields) {
    try {
        const QStringList kept = fields().deleteAll(s_.link.ImageStoragePath, docFields);
        core::Outcome told;
        if (!kept.isEmpty())
            told.add(core::Outcome::stopped(
                {QStringLiteral("DeleteAll: UserFields - %1 file(s) could not be deleted, the first: %2")
                     .arg(kept.size())
                     .arg(kept.first()),
                 ui::vbOKOnly}));
        return {true, std::move(told)};
    } catch (...) {
        const MirlError e = fieldManagerFailure();
        return {false, plainBox(e, QStringLiteral("DeleteAll: ") + e.source() + QStringLiteral(" - ") +
                                       e.description())};
    }
}

core::Result<FieldManager::Renamed> FieldManager::rename(Level level, const QString& oldName,
                                                         const QString& typed) {
    Renamed r{true, typed.trimmed()};
    if (isReservedName(r.name))
        return {r, managerWarning(QStringLiteral(
                       "RET FOLDER TYPE is a reserve fieldname. Please enter a different name."))};
    if (r.name.isEmpty()) return {r, {}};
    // A folder field's name is the same name in any case; a document field's
    // only as written.
    const bool same =
        level == Level::Folder ? r.name.compare(oldName, Qt::CaseInsensitive) == 0 : r.name == oldName;
    if (same) return {{false, level == Level::Folder ? oldName : r.name}, {}};
    QString upper = r.name;
    if (!CheckValidChars(upper)) return {r, {}};
    core::Outcome fits = CheckFieldLength(r.name);
    if (!fits.isDone()) return {r, std::move(fits)};
    r.name = r.name.toUpper();
    try {
        fields().renameField(level, oldName, r.name);
    } catch (...) {
        const MirlError e = fieldManagerFailure();
        if (e.number() == err::FieldExists)
            return {r, managerWarning(managerDuplicateMessage(), QStringLiteral("Field exists..."))};
        if (level == Level::Folder)
            return {r, plainBox(e, QStringLiteral("UpdateFolderField: %1 - %2 - %3")
                                       .arg(e.number())
                                       .arg(e.source(), e.description()))};
        if (e.number() == err::InvalidFieldName)
            return {r, managerWarning(
                           QStringLiteral("Invalid field name.  Make sure that it does not include invalid "
                                          "characters or punctuation."),
                           QStringLiteral("Invalid field name..."))};
        return {r, plainBox(e, numberDescription(e, QStringLiteral(" ")))};
    }
    r.cancel = false;
    return {r, {}};
}

core::Outcome FieldManager::mayUnload(int folderFields, int documentFields) {
    if (documentFields == 0 && folderFields > 0)
        return core::Outcome::stopped(
            {QStringLiteral("Document field is required. You must create at least one field."),
             ui::vbOKOnly | ui::vbInformation, QStringLiteral("Document Field")});
    return {};
}

core::Outcome FieldManager::CheckFieldLength(QString& name) {
    name = name.trimmed();
    if (name.size() > kMaxNameLength)
        return managerWarning(QStringLiteral("Maximum characters for field name is 18."));
    return {};
}

} // namespace mirl::designer
