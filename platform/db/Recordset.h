#pragma once
// The rows of one query, read at once (a static, client-side result): row
// count, absolute position, BOF/EOF, fields by position or by name without
// case, each field's type number and defined size.
//
// An empty result has BOF and EOF both set. Reading a field while BOF or EOF
// is set throws MirlError(err::NoCurrentRow); an unknown field name throws
// MirlError(err::ItemNotFound).

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace mirl::db {

struct FieldInfo {
    QString name;        // as the engine reports it (PostgreSQL folds unquoted names to lower case)
    int type = 0;        // type number, see FieldTypes.h
    int definedSize = 0; // declared size of text columns, else the value's byte size
};

class Recordset {
public:
    Recordset(); // closed
    // `storedDates`: columns whose values are a date and time as the
    // embedded kind stores them (text); they are read as QDateTime. The
    // conversion waits until a value is asked for: a list shows a screenful
    // of a thousand rows, and each conversion asks the system for the local
    // time zone.
    Recordset(QList<FieldInfo> fields, QList<QVariantList> rows, QList<bool> storedDates = {});
    // The same from the values row after row, as many to a row as there are
    // fields: a thousand rows are then one block, not a thousand.
    static Recordset fromCells(QList<FieldInfo> fields, QList<QVariant> cells, QList<bool> storedDates = {});

    bool isOpen() const { return open_; }
    void close();

    int recordCount() const { return rowCount_; }
    // 1 .. recordCount on a row; -2 at BOF, -3 at EOF, -1 when closed.
    int absolutePosition() const;
    void setAbsolutePosition(int position); // 1-based
    bool bof() const { return pos_ < 0 || rowCount_ == 0; }
    bool eof() const { return pos_ >= rowCount_; }

    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();

    int fieldCount() const { return int(fields_.size()); }
    const FieldInfo& field(int index) const;
    const FieldInfo& field(const QString& name) const;
    int fieldIndex(const QString& name) const; // -1 when missing; case ignored
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    const QList<FieldInfo>& fields() const { return fields_; }

    // Values of the current row.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    bool isNull(const QString& name) const { return value(name).isNull(); }
    // The value as text, "" for NULL (what string concatenation of a field gives).
    QString text(const QString& name) const;
    int toInt(const QString& name) const; // 0 for NULL
    // Any row, for models that show the whole result.
    QVariant valueAt(int row, int column) const;

    // Changes to the rows read, not to the database: a value saved by other
    // means, and a row deleted by other means (a current row after it moves
    // up by one; the deleted current row's place goes to the row after it).
    void setValueAt(int row, int column, const QVariant& value);
    void removeRow(int row);

private:
    void requireOpen() const;
    void requireRow() const;
    QVariant read(int row, int column) const;

    bool open_ = false;
    QList<FieldInfo> fields_;
    // Row after row, fieldCount() values to a row.
    QList<QVariant> cells_;
    int rowCount_ = 0;
    QList<bool> storedDates_;
    int pos_ = -1;
};

} // namespace mirl::db
