/*
 * Turns the entry rows' text into column values and applies an update to an existing document row
 * and its expiry row. columnValue picks between the text box and the drop-down by field kind and
 * converts through core::storedFieldValue; updateDocument writes the chosen values and then
 * adjusts tblarch inside one transaction, and announces the change only after the commit.
 */
#include "records/DocumentRecords.h"

#include "core/fields/FieldKinds.h"
#include "core/fields/FieldRows.h"
#include "core/fields/Validators.h"
#include "core/records/RecordNotices.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

namespace mirl::records {

namespace {

const QString kDocumentRecordsSource = QStringLiteral("frmDocs");

// A null of type QString, so the bound parameter is a typed null rather than an invalid QVariant.
QVariant null() {
    return QVariant(QMetaType::fromType<QString>());
}

bool isNumber(QString text) {
    return core::IsValidNumber(text);
}

bool isDate(QString text) {
    return core::IsValidDate(text);
}

} // namespace

std::optional<QVariant> columnValue(const db::Connection& conn, const core::FieldRow& row, const QString& box,
                                    const QString& list, SaveKind kind) {
    const core::FieldKind field = row.kind().kind;
    const QString t = box.trimmed();
    if (field == core::FieldKind::Integer) {
        // The box wins whenever it holds a number; box "x" with list "7" falls through to the list
        // and stores 7, and neither being a number gives null.
        if (!t.isEmpty() && isNumber(t))
            return core::storedFieldValue(conn, row.type, t, kDocumentRecordsSource);
        if (!list.trimmed().isEmpty() && isNumber(list))
            return core::storedFieldValue(conn, row.type, list.trimmed(), kDocumentRecordsSource);
        return null();
    }
    if (field == core::FieldKind::Date) {
        // Unlike numbers, a filled box is never passed over: box "x" with a date in the list gives
        // null, since the list is read only when the box is empty.
        const QString from = !t.isEmpty() ? t : list.trimmed();
        if (from.isEmpty()) return kind == SaveKind::Update ? std::optional<QVariant>(null()) : std::nullopt;
        return isDate(from) ? core::storedFieldValue(conn, row.type, from, kDocumentRecordsSource) : null();
    }
    if (field == core::FieldKind::Text) {
        if (!t.isEmpty()) return t;
        if (!list.isEmpty()) return kind == SaveKind::Add ? list.trimmed() : list;
        return kind == SaveKind::Add ? null() : QVariant(QString(""));
    }
    return std::nullopt;
}

void updateDocument(db::Connection& conn, qint32 mainID, qint32 docID,
                    const QList<core::DocumentField>& fields, const ExpiryChange& expiry) {
    const db::SqlDialect& dialect = conn.dialect();
    db::Transaction t(conn);
    const auto gone = [docID] {
        return MirlError(db::err::RowDeleted, kDocumentRecordsSource,
                         QStringLiteral("Document %1 no longer exists.").arg(docID));
    };
    // With nothing to set, an existence query stands in for the update so a deleted document is
    // still reported.
    if (fields.isEmpty()) {
        if (conn.scalar(QStringLiteral("select docid from tbldocuments where docid=?"), {docID}).isNull())
            throw gone();
    } else {
        QStringList sets;
        QVariantList values;
        for (const core::DocumentField& f : fields) {
            // Fields and values are built in the same order, with docID appended last for the
            // where clause; fields A and B bind A, B, docID against "set A=?,B=? where docid=?",
            // names quoted by the dialect.
            sets << dialect.quoteField(f.name) + QStringLiteral("=?");
            values << f.value;
        }
        values << docID;
        // An update matching no row returns 0 and is taken as the document being gone.
        if (conn.exec(
                QStringLiteral("update tblDocuments set %1 where docid=?").arg(sets.join(QLatin1Char(','))),
                values) == 0)
            throw gone();
    }
    switch (expiry.kind) {
    case ExpiryChange::Set:
        // Set adds the expiry row when the document has none, starting it with arch 0, and
        // otherwise only changes its date.
        if (conn.scalar(QStringLiteral("select docid from tblarch where docid=?"), {docID}).isNull())
            conn.exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,?,?,0)"),
                      {mainID, docID, dialect.dateValue(expiry.date)});
        else
            conn.exec(QStringLiteral("update tblarch set expdate=? where docid=?"),
                      {dialect.dateValue(expiry.date), docID});
        break;
    case ExpiryChange::Remove:
        conn.exec(QStringLiteral("delete from tblarch where docid=?"), {docID});
        break;
    case ExpiryChange::Keep:
        break;
    }
    // The notice goes out after the commit, so listeners never hear of a change before it is
    // committed.
    t.commit();
    core::RecordNotices::documentsChanged(mainID);
}

} // namespace mirl::records
