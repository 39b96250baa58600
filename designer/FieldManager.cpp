/*
 * Runs the field manager's list, edit, rename and delete steps through UserFields on the session's
 * shared connection; each returns a Result or an Outcome carrying the box to show. A deletion asks
 * first: askDeletion refuses the last field of a level that holds records, then returns a question
 * whose answer runs the drop. Dropping the last folder field also wipes the records in the same
 * transaction, and the files of those records are deleted only after the commit. The lock helpers
 * name the tables each step locks, and how.
 */
#include "designer/FieldManager.h"

#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"

namespace mirl::designer {
namespace {

// The failure being handled (inside a catch block only): number 0 and no
// source for one without a number.
MirlError fieldManagerFailure() {
    // Called in catch (...) blocks, so any exception, not only a MirlError, is turned into one.
    return currentError(QString(), QStringLiteral("Unknown error."));
}

core::Outcome plainBox(const MirlError& e, const QString& text) {
    return core::Outcome::failed(e, {text, ui::vbOKOnly});
}

core::Outcome managerWarning(const QString& text, const QString& title = QString()) {
    return core::Outcome::stopped({text, ui::vbOKOnly | ui::vbExclamation, title});
}

// What the wipe after the last folder field could not do.
core::Outcome filesKept(const QStringList& kept) {
    // An empty list means every file went, so there is no box.
    if (kept.isEmpty()) return {};
    // With three files kept and the first named a.tif it reads "DeleteAll: UserFields - 3 file(s)
    // could not be deleted, the first: a.tif".
    return core::Outcome::stopped(
        {QStringLiteral("DeleteAll: UserFields - %1 file(s) could not be deleted, the first: %2")
             .arg(kept.size())
             .arg(kept.first()),
         ui::vbOKOnly});
}

core::Outcome wipeFailed(const MirlError& e) {
    return plainBox(e, QStringLiteral("DeleteAll: ") + e.source() + QStringLiteral(" - ") + e.description());
}

QString managerDuplicateMessage() {
    return QStringLiteral("Field name already exists in the database.  Please enter a different field name.");
}

} // namespace

FieldManager::FieldManager(core::Session& s) : s_(s) {}

// Each call builds a new UserFields on the shared connection, so nothing is kept between steps.
UserFields FieldManager::fields() {
    return UserFields(s_.link.sharedConn());
}

core::Result<FieldListing> FieldManager::LoadListView() {
    try {
        // The folder list's failure is worded with the source first, and the document list's below
        // in the plain form.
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

core::Outcome FieldManager::definitionsFailed(const MirlError& e) {
    return plainBox(e, sourceNumberDescription(e));
}

db::CommandLock FieldManager::definitionsLock(QObject* owner) {
    // The definitions write takes writes on every definition table at once.
    return {UserFields::definitionTables(), db::LockKind::Writes, owner};
}

core::Outcome FieldManager::UpdateDefinitions(const QList<FieldRow>& folderRows,
                                              const QList<FieldRow>& docRows) {
    try {
        // With the shared connection closed nothing is written, and the call still reports
        // success.
        if (s_.link.sharedConn().isOpen()) fields().writeDefinitions(folderRows, docRows);
        return {};
    } catch (...) {
        return definitionsFailed(fieldManagerFailure());
    }
}

core::Result<bool> FieldManager::emptyAt(Level level, const QString& tag) {
    try {
        return {fields().isEmpty(level), {}};
    } catch (const MirlError& e) {
        // On failure the level counts as not empty, and the failure is told under tag.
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
        // Values and DocuShare word are read together; a failure of either ends with no edit start
        // at all.
        start.docuShareWord = docuShareWord(f.docuShareCode(name));
    } catch (...) {
        const MirlError e = fieldManagerFailure();
        return {std::nullopt, plainBox(e, numberDescription(e))};
    }
    // A failure to tell whether records exist is told, and the type stays.
    core::Result<bool> empty = level == Level::Folder ? DBEmpty() : DocEmpty();
    // The type may change only when the level is known to be empty. A failed check gives false, so
    // the type stays fixed and the failure is told with the start.
    start.typeChangeable = empty.value;
    core::Outcome told;
    told.add(std::move(empty.outcome));
    return {start, std::move(told)};
}

core::Outcome FieldManager::DeleteClick(Level level, const QString& name, int listed,
                                        std::function<void()> onYes) {
    // After a Yes, onYes runs before the field is dropped, and the drop's outcome is what the
    // answer returns.
    return askDeletion(level, name, listed, [this, level, name, onYes = std::move(onYes)] {
        if (onYes) onYes();
        return dropField(level, name);
    });
}

core::Outcome FieldManager::askDeletion(Level level, const QString& name, int listed,
                                        std::function<core::Outcome()> onYes) {
    const bool folder = level == Level::Folder;
    // An empty name is refused before the database is asked.
    if (name.isEmpty()) return managerWarning(QStringLiteral("Please select a field to delete."));
    try {
        // The level is checked for records only when this is the last field listed; with several
        // listed, the question comes at once.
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
    // The box defaults to its second button, No. The closure runs only when the caller settles the
    // answer.
    return core::Outcome::ask(
        {QStringLiteral("Delete ") + name.toUpper() +
             QStringLiteral("?  ALL data associated with this field will be deleted.  Are you sure?"),
         ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2, QStringLiteral("Delete Confirmation")},
        [onYes = std::move(onYes)](int answer) {
            // Any answer but Yes cancels.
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
        return {true, filesKept(fields().deleteAll(s_.link.ImageStoragePath, docFields))};
    } catch (...) {
        return {false, wipeFailed(fieldManagerFailure())};
    }
}

core::Outcome FieldManager::dropLastFolderField(const QString& name, const QStringList& docFields,
                                                core::Result<bool>& wiped) {
    wiped = {false, {}};
    core::Outcome dropped;
    core::Outcome wipeTold;
    QStringList files;
    try {
        // The drop and the wipe share one transaction, so a throw before the commit leaves both
        // undone.
        db::Transaction both(s_.link.sharedConn());
        dropped = dropField(Level::Folder, name);
        // The wipe follows only when the drop succeeded and no user folder field is left.
        if (dropped.isDone() && fields().userFieldCount(Level::Folder) == 0) {
            try {
                files = fields().wipeRecords(s_.link.ImageStoragePath, docFields);
                wiped.value = true;
            } catch (...) {
                // A failed wipe is caught inside the transaction so the drop still commits; its
                // box goes out in wiped.outcome.
                wipeTold = wipeFailed(fieldManagerFailure());
            }
        }
        both.commit();
    } catch (...) {
        // A throw from the transaction, its commit or the count ends with nothing counted as
        // wiped.
        wiped.value = false;
        return deletionFailed(fieldManagerFailure());
    }
    // The rows are gone first: a file that stays behind is only an orphan.
    wiped.outcome = wiped.value ? filesKept(UserFields::removeFiles(files)) : std::move(wipeTold);
    return dropped;
}

core::Result<FieldManager::Renamed> FieldManager::rename(Level level, const QString& oldName,
                                                         const QString& typed) {
    bool write = false;
    core::Result<Renamed> r = checkRename(level, oldName, typed, write);
    // Only a name that passed every check is written; otherwise checkRename's result goes back as
    // it stands.
    return write ? renameStored(level, oldName, r.value.name) : r;
}

core::Result<FieldManager::Renamed> FieldManager::checkRename(Level level, const QString& oldName,
                                                              const QString& typed, bool& write) {
    write = false;
    // Starts cancelled with the trimmed text; cancel is cleared only for an unchanged name or a
    // rename that was stored.
    Renamed r{true, typed.trimmed()};
    if (isReservedName(r.name))
        return {r, managerWarning(QStringLiteral(
                       "RET FOLDER TYPE is a reserve fieldname. Please enter a different name."))};
    // An empty name cancels without a box.
    if (r.name.isEmpty()) return {r, {}};
    // A folder field's name is the same name in any case; a document field's
    // only as written.
    const bool same =
        level == Level::Folder ? r.name.compare(oldName, Qt::CaseInsensitive) == 0 : r.name == oldName;
    // An unchanged folder name keeps its stored spelling: "Name" typed for "NAME" gives "NAME" and
    // writes nothing.
    if (same) return {{false, level == Level::Folder ? oldName : r.name}, {}};
    QString upper = r.name;
    // Invalid characters cancel without a box here, and the check works on a copy.
    if (!CheckValidChars(upper)) return {r, {}};
    core::Outcome fits = CheckFieldLength(r.name);
    if (!fits.isDone()) return {r, std::move(fits)};
    // Stored names are upper-cased, so "Client" is written as "CLIENT".
    r.name = r.name.toUpper();
    write = true;
    return {r, {}};
}

core::Result<FieldManager::Renamed> FieldManager::renameStored(Level level, const QString& oldName,
                                                               const QString& name) {
    Renamed r{true, name};
    try {
        fields().renameField(level, oldName, r.name);
    } catch (...) {
        const MirlError e = fieldManagerFailure();
        // A duplicate name is a warning at either level, but an invalid name gets its own warning
        // only at the document level.
        if (e.number() == err::FieldExists)
            return {r, managerWarning(managerDuplicateMessage(), QStringLiteral("Field exists..."))};
        if (level == Level::Document && e.number() == err::InvalidFieldName)
            return {r, managerWarning(
                           QStringLiteral("Invalid field name.  Make sure that it does not include invalid "
                                          "characters or punctuation."),
                           QStringLiteral("Invalid field name..."))};
        // Every other failure gets the level's own box from renameFailed.
        return {r, renameFailed(level, e)};
    }
    r.cancel = false;
    return {r, {}};
}

core::Outcome FieldManager::renameFailed(Level level, const MirlError& e) {
    if (level == Level::Folder)
        return plainBox(e, QStringLiteral("UpdateFolderField: %1 - %2 - %3")
                               .arg(e.number())
                               .arg(e.source(), e.description()));
    return plainBox(e, numberDescription(e, QStringLiteral(" ")));
}

core::Outcome FieldManager::mayUnload(int folderFields, int documentFields) {
    // Folder fields may not be left without any document field; with no fields at all the unload
    // goes on.
    if (documentFields == 0 && folderFields > 0)
        return core::Outcome::stopped(
            {QStringLiteral("Document field is required. You must create at least one field."),
             ui::vbOKOnly | ui::vbInformation, QStringLiteral("Document Field")});
    return {};
}

core::Outcome FieldManager::CheckFieldLength(QString& name) {
    name = name.trimmed();
    // Measured after trimming, so surrounding spaces do not count, and the trimmed name is written
    // back to the caller.
    if (name.size() > kMaxNameLength)
        return managerWarning(QStringLiteral("Maximum characters for field name is 18."));
    return {};
}

db::CommandLock FieldManager::deletionCheckLock(Level level, QObject* owner) {
    return {{levelTable(level)}, db::LockKind::Reads, owner};
}

db::CommandLock FieldManager::dropLock(Level level, bool last, QObject* owner) {
    // Dropping the last field may wipe the records, so it takes the wipe tables; otherwise it
    // takes only its level's table.
    return {last ? UserFields::wipeTables() : QStringList{levelTable(level)}, db::LockKind::SoleWriter,
            owner};
}

db::CommandLock FieldManager::renameLock(Level level, QObject* owner) {
    return {{levelTable(level)}, db::LockKind::SoleWriter, owner};
}

} // namespace mirl::designer
