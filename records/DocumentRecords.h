#pragma once
// What the document forms store: the value each document column takes from
// its entry row, and the update of an existing document with its expiry row.
// New documents and versions go through core::writeDocument.

#include "core/records/DocumentWriter.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::core {
struct FieldRow;
}

namespace mirl::records {

enum class SaveKind { Add, Update };

// The value of a document column from its row's text box `box` and
// drop-down `list`, by the column's type (the checks have run):
//   Integer    the box's number, else the list's number, else null;
//   Date/Time  the box's date when the box is filled (null when it is no
//              date), else the list's; nothing in either: null on update,
//              not assigned on add;
//   Text       the box trimmed, else the list (trimmed on add, as chosen on
//              update), else null on add and "" on update;
//   any other type is not assigned.
// nullopt means "not assigned".
std::optional<QVariant> columnValue(const db::Connection& conn, const core::FieldRow& row, const QString& box,
                                    const QString& list, SaveKind kind);

// What an update does to the document's own expiry row (tblArch).
struct ExpiryChange {
    enum Kind { Keep, Set, Remove };
    Kind kind = Keep;
    QDate date; // for Set
};

// In one transaction: the document's field values, then its expiry row
// (added or re-dated by Set, deleted by Remove, untouched by Keep). Throws
// MirlError; db::err::RowDeleted, writing nothing, when the document is gone.
void updateDocument(db::Connection& conn, qint32 mainID, qint32 docID,
                    const QList<core::DocumentField>& fields, const ExpiryChange& expiry);

} // namespace mirl::records
