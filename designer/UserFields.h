#pragma once
// The user-defined fields of folders and documents on an open connection:
// each field is a column of tblMain or tblDocuments, one definition row, its
// drop-down values in tblType and its DocuShare property in tblDocuShare,
// all tied together by the field's name.
//
// Every operation that changes something runs as one transaction: when any
// step fails, the columns and all rows are as they were before, and the
// failure is thrown (MirlError). Column facts (names, types, sizes) come
// from the catalog. Field names compare without case on both engines.
//
// On SQLite, which cannot alter a column, a change of type or size rebuilds
// the table inside the transaction with every row, index and the table's
// auto-number counter kept, so folder and document numbers are never given
// out twice.

#include "designer/FieldRows.h"
#include "designer/FieldRules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::db {
class Connection;
struct ColumnInfo;
} // namespace mirl::db

namespace mirl::designer {

// What the field dialog gives for one field.
struct FieldSpec {
    QString name;                            // a storable name (FieldRules.h)
    QString typeWord;                        // "Text", "Integer" or "Date"
    int size = 0;                            // the size box's value; the column's size for Text
    QString docuShare = QStringLiteral("0"); // property code "0" (none) to "4"
    QStringList values;                      // drop-down values in list order; empty keeps the stored ones
};

// The fields of one level as the Field Manager lists them.
struct FieldListing {
    // False when the level's table has a single column (the Field
    // Manager's list then keeps what it shows).
    bool hasColumns = false;
    QList<FieldRow> rows;
};

class UserFields {
public:
    explicit UserFields(db::Connection& conn);

    // The fields in definition order when definitions exist, otherwise in
    // the table's column order. A definition that names no column throws.
    FieldListing listFields(Level level);
    // A column of that name (compared without case) exists in the level's table.
    bool fieldExists(Level level, const QString& name);
    // The level's table holds no row.
    bool isEmpty(Level level);
    // Columns of the level's table beyond its own numbers.
    int userFieldCount(Level level);

    // Stores a field's drop-down values and DocuShare property in place of
    // the built-in steps, inside the same transaction: the field dialog runs
    // them itself to report each under its own name. Throwing undoes the
    // whole add or change.
    using ExtraSteps = std::function<void()>;

    // Adds the column, its definition row (type code "10"/"4"/"8" and the
    // size), its drop-down values (Text and Integer) and its DocuShare row
    // (codes "1" to "4"). Refuses a 16th field, a name that exists in any
    // case and a name that breaks the rule.
    void addField(Level level, const FieldSpec& spec, const ExtraSteps& extras = {});
    // Renames the field from `oldName` (the column, its definition row, its
    // drop-down and DocuShare rows), changes the column's type (only while
    // the level holds no record) or a Text column's size, replaces its
    // drop-down values when `spec.values` holds any (Text and Integer) and
    // sets or ("0") removes its DocuShare property.
    void changeField(Level level, const QString& oldName, const FieldSpec& spec,
                     const ExtraSteps& extras = {});
    // Renames a field and carries the new name into its definition,
    // drop-down and DocuShare rows. A name that differs only in case renames
    // nothing.
    void renameField(Level level, const QString& oldName, const QString& newName);
    // Drops the column with its definition, drop-down and DocuShare rows.
    void dropField(Level level, const QString& name);

    QStringList dropdownValues(const QString& fieldName);
    // Replaces the stored values of a field by `values` (nothing when empty).
    void replaceDropdownValues(const QString& fieldName, const QStringList& values);
    void removeDropdownValue(const QString& fieldName, const QString& value);
    // The stored DocuShare code of a field, "" when it has none.
    QString docuShareCode(const QString& fieldName);
    // "1" to "4" set the property, anything else removes it.
    void setDocuShare(const QString& fieldName, const QString& code);

    // Rewrites the definition rows of each level whose list has rows, in
    // list order, with the lists' type words and sizes.
    void writeDefinitions(const QList<FieldRow>& folderRows, const QList<FieldRow>& docRows);

    // The wipe after the last folder field has gone: empties the record,
    // batch, definition, drop-down and DocuShare tables and drops the
    // document columns `docFields`, then deletes the files the document
    // paths (below `imageRoot`) and batch documents named. Refused while a
    // folder exists. Returns the files that could not be deleted.
    QStringList deleteAll(const QString& imageRoot, const QStringList& docFields);
    // deleteAll's rows and columns, in a transaction (a level of the
    // caller's when one is open); returns the files to delete once it
    // has been committed.
    QStringList wipeRecords(const QString& imageRoot, const QStringList& docFields);
    // Deletes `files`; returns those that could not be deleted.
    static QStringList removeFiles(const QStringList& files);
    // The tables the wipe writes.
    static QStringList wipeTables();
    // The tables writeDefinitions writes.
    static QStringList definitionTables();

private:
    const db::ColumnInfo* findColumn(const QList<db::ColumnInfo>& cols, const QString& name) const;
    void requireStorable(const QString& name) const;
    void addColumn(Level level, const QString& name, const QString& typeWord, int size);
    void alterColumn(Level level, const QString& name, const QString& typeWord, int size);
    void renameColumn(Level level, const QString& oldName, const QString& newName);
    void renameRows(Level level, const QString& oldName, const QString& newName);
    void rebuildSQLiteTable(const QString& table, const QString& column, const QString& newDefinition);
    void dropPostgresChecks(const QString& table, const QString& column);

    db::Connection& conn_;
};

} // namespace mirl::designer
