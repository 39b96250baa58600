#pragma once
// What the upload dialog's value pickers list for a field, without a
// window: the database's entries in the order the server gives them, each
// with its description, then the job-metadata placeholders and "[BLANK]".
// The picker (frmChoice) shows the list.

#include "core/Outcome.h"

#include <QString>
#include <QStringList>

namespace mirl::imanage {

class Database;

struct ChoiceList {
    QStringList entries;
    QStringList descriptions; // by position; "" where an entry has none

    // What the picker lists for the field key (compared without case) on the
    // dialog's current database; `classText` is the dialog's Class box. A
    // subclass needs a class first: refused, with its box. Throws MirlError
    // while no database can be reached.
    static core::Result<ChoiceList> of(const QString& key, const QString& classText);
};

// The list for a field key on `db`. A "SUBCLASS" list with an empty class
// box is empty.
ChoiceList choiceList(const QString& key, Database& db, const QString& classText);

} // namespace mirl::imanage
