/*
 * Holds a query result as one flat list of cells, row after row, so the cell of (row, column) sits
 * at row * fieldCount + column. pos_ is a 0-based cursor: -1 means BOF and rowCount_ means EOF.
 * Every read, whether at the cursor or at any row, goes through read(), which turns stored-date
 * text into QDateTime only when the value is asked for and keeps no converted copy. Failed
 * preconditions throw MirlError, and setValueAt and removeRow change only these cells.
 */
#include "platform/db/Recordset.h"

#include "platform/base/MirlError.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

namespace mirl::db {

namespace {
const QString kRecordsetSource = QStringLiteral("Recordset");
}

Recordset::Recordset() = default;

Recordset::Recordset(QList<FieldInfo> fields, QList<QVariantList> rows, QList<bool> storedDates)
    : open_(true), fields_(std::move(fields)), storedDates_(std::move(storedDates)), pos_(0) {
    // storedDates_ is padded to one flag per field so that read() can index it by any valid
    // column.
    storedDates_.resize(fields_.size(), false);
    const qsizetype width = fields_.size();
    cells_.reserve(width * rows.size());
    // resize also cuts a row longer than the field list, so extra values are dropped.
    for (QVariantList& row : rows) {
        // A short row reads as NULLs rather than past its end.
        row.resize(width);
        for (QVariant& v : row)
            cells_.append(std::move(v));
    }
    // pos_ starts at 0, so a non-empty result is on its first row. An empty one has bof() true
    // through rowCount_ == 0 and eof() true because 0 >= 0.
    rowCount_ = int(rows.size());
}

Recordset Recordset::fromCells(QList<FieldInfo> fields, QList<QVariant> cells, QList<bool> storedDates) {
    Recordset rs(std::move(fields), {}, std::move(storedDates));
    const qsizetype width = rs.fields_.size();
    // With no fields the result stays at zero rows whatever cells are given, which also keeps the
    // division below away from zero.
    if (width == 0) return rs;
    // A trailing partial row is dropped: with 3 fields and 8 cells, 6 cells are kept and there are
    // 2 rows.
    cells.resize(cells.size() - cells.size() % width);
    rs.rowCount_ = int(cells.size() / width);
    rs.cells_ = std::move(cells);
    return rs;
}

QVariant Recordset::read(int row, int column) const {
    const QVariant& v = cells_[row * fields_.size() + column];
    // Only non-null, non-QDateTime values of stored-date columns are converted; if the conversion
    // gives an invalid QDateTime, the raw value is returned.
    if (!storedDates_[column] || v.isNull() || v.typeId() == QMetaType::QDateTime) return v;
    const QDateTime dt = SqlDialect::toDateTime(v);
    return dt.isValid() ? QVariant(dt) : v;
}

void Recordset::close() {
    open_ = false;
    fields_.clear();
    cells_.clear();
    rowCount_ = 0;
    storedDates_.clear();
    pos_ = -1;
}

void Recordset::requireOpen() const {
    if (!open_)
        throw MirlError(err::ObjectClosed, kRecordsetSource,
                        QStringLiteral("Operation is not allowed when the object is closed."));
}

void Recordset::requireRow() const {
    requireOpen();
    if (bof() || eof())
        throw MirlError(err::NoCurrentRow, kRecordsetSource,
                        QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                                       "Requested operation requires a current record."));
}

int Recordset::absolutePosition() const {
    if (!open_) return -1;
    // On an empty open result bof() is checked first, so the answer is -2, not -3.
    if (bof()) return -2;
    if (eof()) return -3;
    return pos_ + 1;
}

void Recordset::setAbsolutePosition(int position) {
    requireOpen();
    // Example: with 5 rows, position 3 sets pos_ to 2.
    if (position < 1 || position > rowCount_)
        throw MirlError(err::NoCurrentRow, kRecordsetSource,
                        QStringLiteral("Row %1 is out of range.").arg(position));
    pos_ = position - 1;
}

void Recordset::moveFirst() {
    requireOpen();
    // On an empty result this leaves pos_ at 0, which is both BOF and EOF.
    pos_ = 0;
}

void Recordset::moveLast() {
    requireOpen();
    pos_ = rowCount_ == 0 ? 0 : rowCount_ - 1;
}

void Recordset::moveNext() {
    requireOpen();
    if (eof())
        throw MirlError(err::NoCurrentRow, kRecordsetSource, QStringLiteral("Either BOF or EOF is True."));
    // From the last row this sets pos_ to rowCount_, which is EOF; only a move that starts at EOF
    // throws.
    ++pos_;
}

void Recordset::movePrevious() {
    requireOpen();
    if (bof())
        throw MirlError(err::NoCurrentRow, kRecordsetSource, QStringLiteral("Either BOF or EOF is True."));
    // From the first row this reaches -1, which is BOF.
    --pos_;
}

int Recordset::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const FieldInfo& Recordset::field(int index) const {
    requireOpen();
    if (index < 0 || index >= fields_.size())
        throw MirlError(
            err::ItemNotFound, kRecordsetSource,
            QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                           "name or ordinal (%1).")
                .arg(index));
    return fields_[index];
}

const FieldInfo& Recordset::field(const QString& name) const {
    requireOpen();
    const int i = fieldIndex(name);
    if (i < 0)
        throw MirlError(
            err::ItemNotFound, kRecordsetSource,
            QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                           "name or ordinal (%1).")
                .arg(name));
    return fields_[i];
}

QVariant Recordset::value(int index) const {
    // The field is checked before the row, so an out-of-range index reports ItemNotFound even at
    // BOF or EOF.
    field(index);
    requireRow();
    return read(pos_, index);
}

QVariant Recordset::value(const QString& name) const {
    const int i = fieldIndex(name);
    // fieldIndex is tried first so that the usual path avoids a second scan; field(name) is called
    // only to throw with the name in its message.
    if (i < 0) field(name); // throws
    return value(i);
}

QString Recordset::text(const QString& name) const {
    const QVariant v = value(name);
    return v.isNull() ? QString() : v.toString();
}

int Recordset::toInt(const QString& name) const {
    const QVariant v = value(name);
    return v.isNull() ? 0 : v.toInt();
}

QVariant Recordset::valueAt(int row, int column) const {
    requireOpen();
    if (row < 0 || row >= rowCount_ || column < 0 || column >= fields_.size())
        throw MirlError(err::ItemNotFound, kRecordsetSource,
                        QStringLiteral("Row %1, field %2 is out of range.").arg(row).arg(column));
    return read(row, column);
}

void Recordset::setValueAt(int row, int column, const QVariant& value) {
    // The stored value is kept raw, so a text date written to a stored-date column is still
    // converted on each later read.
    valueAt(row, column); // range check
    cells_[row * fields_.size() + column] = value;
}

void Recordset::removeRow(int row) {
    requireOpen();
    if (row < 0 || row >= rowCount_)
        throw MirlError(err::ItemNotFound, kRecordsetSource,
                        QStringLiteral("Row %1 is out of range.").arg(row));
    // The row's cells are removed as one block of fieldCount values starting at its offset.
    cells_.remove(row * fields_.size(), fields_.size());
    --rowCount_;
    // Example: with pos_ at 4, removing row 2 moves pos_ to 3. If the current row itself is
    // removed, pos_ stays and the next row takes its place; if that was the last row, pos_ equals
    // rowCount_, which is EOF.
    if (pos_ > row) --pos_;
}

} // namespace mirl::db
