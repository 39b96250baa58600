#pragma once
// What the Field Manager does without its window: the fields of each level
// it lists, the rewrite of the definitions, what the field dialog opens
// with to edit a field, the deletion of a field with its rules and
// question, the wipe after the last folder field, the in-place rename with
// its rules, and whether it may close. The window (frmDesign) owns one
// FieldManager and settles its outcomes.

#include "core/Outcome.h"
#include "designer/UserFields.h"
#include "platform/db/CommandLock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::designer {

class FieldManager {
public:
    // What the field dialog opens with to edit a field.
    struct EditStart {
        QStringList values;          // its drop-down values
        QString docuShareWord;       // "" for none
        bool typeChangeable = false; // the level holds no record
    };
    // How an in-place rename ends: the row keeps its label (cancel) or
    // takes `name`, the name as stored.
    struct Renamed {
        bool cancel = false;
        QString name;
    };

    explicit FieldManager(core::Session& s);

    UserFields fields();

    // The fields of a level; "LoadListView: ..." (with the source) or
    // "LoadDocFields: ..." on failure.
    core::Result<FieldListing> LoadListView();
    core::Result<FieldListing> LoadDocFields();
    // Rewrites the definitions in list order (while the connection is open).
    core::Outcome UpdateDefinitions(const QList<FieldRow>& folderRows, const QList<FieldRow>& docRows);
    // The lock the rewrite takes before its first statement (db::runLocked),
    // the window under `owner` showing the wait.
    static db::CommandLock definitionsLock(QObject* owner);
    // The box of a rewrite that failed with `e` (its lock not had too).
    static core::Outcome definitionsFailed(const MirlError& e);
    // Whether the level holds no record; a failure is told under "DBEmpty"
    // / "DocEmpty" and counts as records being there.
    core::Result<bool> DBEmpty();
    core::Result<bool> DocEmpty();

    // The field `name` of the level as the field dialog edits it; nothing
    // after the box of a failure.
    core::Result<std::optional<EditStart>> EditClick(Level level, const QString& name);
    // Deletes the field `name` of the level, whose list shows `listed`
    // fields: refused without a name, and for the last field of a level
    // that holds records; otherwise asked, and dropped on Yes. An outcome
    // that asks nothing was refused before the question.
    // `onYes` runs once the user has said Yes, before the field goes.
    core::Outcome DeleteClick(Level level, const QString& name, int listed, std::function<void()> onYes = {});
    // DeleteClick's refusals and question; Yes gives what `onYes` gives
    // (done without it), nothing dropped here.
    core::Outcome askDeletion(Level level, const QString& name, int listed,
                              std::function<core::Outcome()> onYes = {});
    // DeleteClick's drop of the field after the Yes.
    core::Outcome dropField(Level level, const QString& name);
    // The box of a deletion that failed with `e` (its lock not had too).
    static core::Outcome deletionFailed(const MirlError& e);
    // After the last folder field has gone: the records, batches and
    // definitions emptied, the document fields `docFields` dropped and the
    // files deleted. True when it ran; what it could not do is told.
    core::Result<bool> DeleteAll(const QStringList& docFields);
    // dropField of the folder field `name` shown alone in its list, and
    // DeleteAll after it when no folder field is left, in one transaction
    // so that no other station's change comes between them; the wipe on a
    // level of its own, so the drop stays when the wipe fails. `wiped` as
    // DeleteAll gives.
    core::Outcome dropLastFolderField(const QString& name, const QStringList& docFields,
                                      core::Result<bool>& wiped);
    // An in-place rename of the field `oldName` to what was typed.
    core::Result<Renamed> rename(Level level, const QString& oldName, const QString& typed);
    // rename's rules before the database: final unless `write` is set,
    // when renameStored is to store the name given.
    core::Result<Renamed> checkRename(Level level, const QString& oldName, const QString& typed, bool& write);
    core::Result<Renamed> renameStored(Level level, const QString& oldName, const QString& name);
    // The box of a rename that failed with `e` (its lock not had too).
    static core::Outcome renameFailed(Level level, const MirlError& e);
    // The locks the deletion's check (reads), the drop (with the wipe when
    // `last`) and the rename take before their first statement
    // (db::runLocked), the window under `owner` showing the wait.
    static db::CommandLock deletionCheckLock(Level level, QObject* owner);
    static db::CommandLock dropLock(Level level, bool last, QObject* owner);
    static db::CommandLock renameLock(Level level, QObject* owner);
    // Refused while folder fields exist without a document field: the
    // window shows the document tab.
    static core::Outcome mayUnload(int folderFields, int documentFields);

    // Trims `name`; refused, with its box, when it is longer than 18.
    static core::Outcome CheckFieldLength(QString& name);

private:
    core::Result<bool> emptyAt(Level level, const QString& tag);

    core::Session& s_;
};

} // namespace mirl::designer
