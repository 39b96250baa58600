/*
 * Reads and changes the user-defined fields of the folder and document tables. A change alters the
 * table's columns and keeps the definition table, tblType (drop-down values) and tblDocuShare in
 * step by field name, inside a db::Transaction committed only after the last step. listFields
 * orders columns by the definition rows, falling back to the table's own column order. A type
 * change on SQLite rebuilds the table from its CREATE statement, split by splitCreate and
 * itemColumnName; elsewhere it uses ALTER COLUMN after dropping length checks. deleteAll empties
 * the wipe tables, drops the named document columns and then deletes the files those rows named.
 */
#include "designer/UserFields.h"

#include "core/fields/FieldKinds.h"
#include "core/fields/FieldLists.h"
#include "core/store/StorePaths.h"
#include "designer/Log.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace mirl::designer {

namespace {

const QString kUserFieldsSource = QStringLiteral("UserFields");

// A name read from the catalog, quoted for a statement. Only names that
// exist in the catalog reach here; doubling the quote keeps any of them one
// identifier.
QString quoteExisting(const QString& name) {
    QString q = name;
    // A column named a"b comes out as "a""b".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool isSystemColumn(Level level, const QString& name) {
    // Compared without case, so a column stored as mainid is a system column on either level;
    // DocID counts only on the document level.
    if (name.compare(QLatin1String("MainID"), Qt::CaseInsensitive) == 0) return true;
    return level == Level::Document && name.compare(QLatin1String("DocID"), Qt::CaseInsensitive) == 0;
}

// The pieces of an SQLite CREATE TABLE statement: each column definition
// or table constraint, and the text after the list ("WITHOUT ROWID").
struct CreateParts {
    QStringList items;
    QString tail;
};

// Splits at the commas of the outer parentheses, skipping quoted names,
// string literals and nested parentheses.
std::optional<CreateParts> splitCreate(const QString& sql) {
    // Example: "CREATE TABLE t (a INT, b TEXT) WITHOUT ROWID" gives the items "a INT" and "b TEXT"
    // and the tail " WITHOUT ROWID".
    CreateParts parts;
    // depth counts open parentheses outside quotes; only commas at depth 1 separate items, so
    // decimal(10,2) or CHECK (x IN (1,2)) stays one item.
    int depth = 0;
    int itemStart = -1;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`') ||
            c == QLatin1Char('[')) {
            // A bracket closes with ] and has no escape; the three quote characters close with
            // themselves, and a doubled one such as 'it''s' is stepped over.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            for (; j < sql.size(); ++j) {
                if (sql.at(j) != close) continue;
                // A doubled quote stands for itself inside the quotes.
                if (close != QLatin1Char(']') && j + 1 < sql.size() && sql.at(j + 1) == close) {
                    ++j;
                    continue;
                }
                break;
            }
            // An unclosed quote leaves the statement unreadable: no parts.
            if (j >= sql.size()) return std::nullopt;
            // Resume at the closing character; the loop's ++i steps past it.
            i = j;
        } else if (c == QLatin1Char('(')) {
            // Only the outermost '(' opens the first item; the text before it, with the table
            // name, is never kept.
            if (depth == 0) itemStart = i + 1;
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
            if (depth < 0) return std::nullopt;
            // The matching ')' ends the last item and the rest becomes the tail; nothing after it
            // is examined.
            if (depth == 0) {
                parts.items << sql.mid(itemStart, i - itemStart).trimmed();
                parts.tail = sql.mid(i + 1);
                return parts;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            parts.items << sql.mid(itemStart, i - itemStart).trimmed();
            itemStart = i + 1;
        }
    }
    // No outer ')' closed the list: no parts.
    return std::nullopt;
}

// The column a definition names; "" for a table constraint.
QString itemColumnName(const QString& item) {
    if (item.isEmpty()) return {};
    const QChar first = item.at(0);
    if (first == QLatin1Char('"') || first == QLatin1Char('`') || first == QLatin1Char('[')) {
        const QChar close = first == QLatin1Char('[') ? QLatin1Char(']') : first;
        QString name;
        for (int j = 1; j < item.size(); ++j) {
            if (item.at(j) == close) {
                // Inside quotes or backticks a doubled close character is one character of the
                // name (`a``b` gives a`b); a bracketed name ends at the first ].
                if (close != QLatin1Char(']') && j + 1 < item.size() && item.at(j + 1) == close) {
                    name += close;
                    ++j;
                    continue;
                }
                return name;
            }
            name += item.at(j);
        }
        // An unterminated quoted name gives "", so the caller skips the item as it does a
        // constraint.
        return {};
    }
    // An unquoted name runs to the first whitespace: "a INT" gives a, "PRIMARY KEY (x)" gives
    // PRIMARY, which the list below marks as a constraint.
    int end = 0;
    while (end < item.size() && !item.at(end).isSpace())
        ++end;
    const QString word = item.left(end);
    // Compared upper-cased, so "unique (x)" is a constraint too.
    static const QStringList constraints = {QStringLiteral("CONSTRAINT"), QStringLiteral("PRIMARY"),
                                            QStringLiteral("UNIQUE"), QStringLiteral("CHECK"),
                                            QStringLiteral("FOREIGN")};
    if (constraints.contains(word.toUpper())) return {};
    return word;
}

} // namespace

UserFields::UserFields(db::Connection& conn) : conn_(conn) {}

// An exact match wins; only without one is a case-insensitive match taken, the first in list
// order. The pointer points into `cols`, so it holds only while that list lives unchanged.
const db::ColumnInfo* UserFields::findColumn(const QList<db::ColumnInfo>& cols, const QString& name) const {
    for (const db::ColumnInfo& c : cols)
        if (c.name == name) return &c;
    for (const db::ColumnInfo& c : cols)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

void UserFields::requireStorable(const QString& name) const {
    // Throws InvalidFieldName for any name isStorableName rejects: blanks around it, a name the
    // dialect refuses, or the reserved name.
    if (!isStorableName(name))
        throw MirlError(err::InvalidFieldName, kUserFieldsSource,
                        QStringLiteral("'%1' is not a valid field name.").arg(name));
}

FieldListing UserFields::listFields(Level level) {
    const QString table = levelTable(level);
    // An empty column list is read as a missing table.
    const QList<db::ColumnInfo> cols = conn_.columns(table);
    if (cols.isEmpty())
        throw MirlError(db::err::TableNotFound, kUserFieldsSource,
                        QStringLiteral("The table %1 is missing.").arg(table));
    const db::Recordset defs = conn_.query(QStringLiteral("select fieldname from %1 order by %2")
                                               .arg(definitionTable(level), definitionKey(level)));

    FieldListing out;
    QList<const db::ColumnInfo*> listed;
    // With definition rows, they alone decide which columns are listed and in what order; each
    // must match a column, exactly or else without case, or the listing fails with CommandError.
    if (defs.recordCount() > 0) {
        for (int i = 0; i < defs.recordCount(); ++i) {
            const QString name = defs.valueAt(i, 0).toString();
            const db::ColumnInfo* c = findColumn(cols, name);
            if (!c)
                throw MirlError(
                    db::err::CommandError, kUserFieldsSource,
                    QStringLiteral("No such column: %1 (defined as a field of %2).").arg(name, table));
            listed << c;
        }
        out.hasColumns = true;
    } else {
        // Without definitions the table's own order is used, skipping the leading system columns;
        // hasColumns is true whenever the table has more than one column.
        out.hasColumns = cols.size() > 1;
        for (int i = systemColumnCount(level); i < cols.size(); ++i)
            listed << &cols.at(i);
    }
    for (const db::ColumnInfo* c : listed) {
        FieldRow row;
        row.name = c->name;
        row.typeName = core::GetFieldTypeName(c->type);
        // Integer columns show size 9 whatever the catalog holds; other kinds show the catalog's
        // size.
        row.size = core::fieldKind(c->type).is(core::FieldKind::Integer) ? 9 : c->size;
        // Inside the class, docuShareCode names the member, which reads tblDocuShare by field
        // name; its code turns into a word, "" when there is none.
        row.docuShare = docuShareWord(docuShareCode(c->name));
        out.rows << row;
    }
    return out;
}

bool UserFields::fieldExists(Level level, const QString& name) {
    return findColumn(conn_.columns(levelTable(level)), name) != nullptr;
}

bool UserFields::isEmpty(Level level) {
    // The level is empty when "select 1" returns a null scalar; the dialect's limit keeps the read
    // to one row.
    return conn_.scalar(QStringLiteral("select 1 from %1").arg(levelTable(level)) + conn_.dialect().limit(1))
        .isNull();
}

int UserFields::userFieldCount(Level level) {
    int n = 0;
    // Counts each column other than MainID (and DocID on the document level), wherever it stands
    // in the table.
    for (const db::ColumnInfo& c : conn_.columns(levelTable(level)))
        if (!isSystemColumn(level, c.name)) ++n;
    return n;
}

void UserFields::addField(Level level, const FieldSpec& spec, const ExtraSteps& extras) {
    requireStorable(spec.name);
    if (!isTypeWord(spec.typeWord))
        throw MirlError(err::InvalidFieldName, kUserFieldsSource,
                        QStringLiteral("Unknown field type '%1'.").arg(spec.typeWord));
    db::Transaction t(conn_);
    // Count and clash are checked inside the transaction, before the ALTER; with 15 user columns
    // already, a 16th is refused with TooManyFields.
    if (userFieldCount(level) >= kMaxFields)
        throw MirlError(err::TooManyFields, kUserFieldsSource,
                        QStringLiteral("The maximum number of fields is 15."));
    // fieldExists falls back to a match without case, so "DATE1" clashes with an existing "date1".
    if (fieldExists(level, spec.name))
        throw MirlError(err::FieldExists, kUserFieldsSource,
                        QStringLiteral("Field name already exists in the database.  Please enter a different "
                                       "field name."));
    addColumn(level, spec.name, spec.typeWord, spec.size);
    // The definition row records the type code ("10", "4" or "8"), not the type word.
    conn_.exec(QStringLiteral("insert into %1 (fieldname,fieldtype,fieldsize) values (?,?,?)")
                   .arg(definitionTable(level)),
               {spec.name, typeCode(spec.typeWord), spec.size});
    // Given extras replace the default follow-up steps entirely. Without them, drop-down values
    // are stored for any non-Date field (an empty list leaves tblType alone), and a DocuShare row
    // is written only for a known code.
    if (extras) {
        extras();
    } else {
        if (!core::fieldKindOfWord(spec.typeWord).is(core::FieldKind::Date))
            replaceDropdownValues(spec.name, spec.values);
        if (!docuShareWord(spec.docuShare).isEmpty()) setDocuShare(spec.name, spec.docuShare);
    }
    t.commit();
    qCInfo(lcDesigner) << "field added" << levelTable(level) << spec.name << spec.typeWord << spec.size;
}

void UserFields::changeField(Level level, const QString& oldName, const FieldSpec& spec,
                             const ExtraSteps& extras) {
    requireStorable(spec.name);
    if (!isTypeWord(spec.typeWord))
        throw MirlError(err::InvalidFieldName, kUserFieldsSource,
                        QStringLiteral("Unknown field type '%1'.").arg(spec.typeWord));
    db::Transaction t(conn_);
    const QString table = levelTable(level);
    QList<db::ColumnInfo> cols = conn_.columns(table);
    const db::ColumnInfo* old = findColumn(cols, oldName);
    if (!old || isSystemColumn(level, old->name))
        throw MirlError(db::err::ItemNotFound, kUserFieldsSource,
                        QStringLiteral("There is no field %1 in %2.").arg(oldName, table));
    // The stored spelling is used from here on, so oldName may differ from it in case.
    const QString storedOld = old->name;
    // Any difference, even only in case, renames the column and its rows in the definition,
    // tblType and tblDocuShare tables; the columns are then re-read, replacing the list `old`
    // pointed into.
    if (spec.name != storedOld) {
        renameColumn(level, storedOld, spec.name);
        renameRows(level, storedOld, spec.name);
        cols = conn_.columns(table);
    }
    const db::ColumnInfo* col = findColumn(cols, spec.name);
    if (!col)
        throw MirlError(db::err::ItemNotFound, kUserFieldsSource,
                        QStringLiteral("There is no field %1 in %2.").arg(spec.name, table));

    const bool isText = core::fieldKindOfWord(spec.typeWord).is(core::FieldKind::Text);
    // The type counts as changed when the listed names differ, e.g. Integer to Text, and that
    // needs a level without records; a Text size change alone does not.
    if (core::GetFieldTypeName(col->type) != listedTypeName(spec.typeWord)) {
        if (!isEmpty(level))
            throw MirlError(
                err::LevelNotEmpty, kUserFieldsSource,
                QStringLiteral("The type of a field can only be changed while there are no records."));
        alterColumn(level, spec.name, spec.typeWord, spec.size);
    } else if (isText && col->size != spec.size) {
        alterColumn(level, spec.name, spec.typeWord, spec.size);
    }
    if (extras) {
        extras();
    } else {
        if (!core::fieldKindOfWord(spec.typeWord).is(core::FieldKind::Date))
            replaceDropdownValues(spec.name, spec.values);
        // Unlike addField, the code is always written, so "0" or an unknown code deletes the
        // field's DocuShare row.
        setDocuShare(spec.name, spec.docuShare);
    }
    t.commit();
    qCInfo(lcDesigner) << "field changed" << table << oldName << "->" << spec.name << spec.typeWord
                       << spec.size;
}

void UserFields::renameField(Level level, const QString& oldName, const QString& newName) {
    requireStorable(newName);
    db::Transaction t(conn_);
    const QString table = levelTable(level);
    const QList<db::ColumnInfo> cols = conn_.columns(table);
    const db::ColumnInfo* old = findColumn(cols, oldName);
    if (!old || isSystemColumn(level, old->name))
        throw MirlError(db::err::ItemNotFound, kUserFieldsSource,
                        QStringLiteral("There is no field %1 in %2.").arg(oldName, table));
    // Names equal without case return before the commit: "abc" to "ABC" changes nothing here,
    // while changeField would rename.
    if (old->name.compare(newName, Qt::CaseInsensitive) == 0) return;
    const QString storedOld = old->name;
    // renameColumn refuses a name another column holds; the definition, tblType and tblDocuShare
    // rows follow the stored old name.
    renameColumn(level, storedOld, newName);
    renameRows(level, storedOld, newName);
    t.commit();
    qCInfo(lcDesigner) << "field renamed" << table << storedOld << "->" << newName;
}

void UserFields::dropField(Level level, const QString& name) {
    db::Transaction t(conn_);
    const QString table = levelTable(level);
    const QList<db::ColumnInfo> cols = conn_.columns(table);
    const db::ColumnInfo* col = findColumn(cols, name);
    if (!col || isSystemColumn(level, col->name))
        throw MirlError(db::err::ItemNotFound, kUserFieldsSource,
                        QStringLiteral("There is no field %1 in %2.").arg(name, table));
    const QString stored = col->name;
    // tblType and tblDocuShare are not split by level, so their rows for this name go whichever
    // level held the column; the column itself is dropped last, in the same transaction.
    conn_.exec(QStringLiteral("delete from %1 where fieldname = ?").arg(definitionTable(level)), {stored});
    conn_.exec(QStringLiteral("delete from tblType where fieldname = ?"), {stored});
    conn_.exec(QStringLiteral("delete from tblDocuShare where fieldname = ?"), {stored});
    conn_.exec(QStringLiteral("alter table %1 drop column %2").arg(table, quoteExisting(stored)));
    t.commit();
    qCInfo(lcDesigner) << "field dropped" << table << stored;
}

QStringList UserFields::dropdownValues(const QString& fieldName) {
    // Values come in ID1 order; a field without values gives an empty list.
    const db::Recordset rs = conn_.query(
        QStringLiteral("select fieldvalue from tblType where fieldname = ? order by ID1"), {fieldName});
    QStringList out;
    for (int i = 0; i < rs.recordCount(); ++i)
        out << rs.valueAt(i, 0).toString();
    return out;
}

void UserFields::replaceDropdownValues(const QString& fieldName, const QStringList& values) {
    // An empty list keeps the stored values rather than clearing them; otherwise every row of the
    // field is replaced by the list, in list order.
    if (values.isEmpty()) return;
    db::Transaction t(conn_);
    conn_.exec(QStringLiteral("delete from tblType where fieldname = ?"), {fieldName});
    QList<QVariantList> rows;
    for (const QString& v : values)
        rows.append({fieldName, v});
    conn_.execMany(QStringLiteral("insert into tblType (fieldname,fieldvalue) values (?,?)"), rows);
    t.commit();
}

void UserFields::removeDropdownValue(const QString& fieldName, const QString& value) {
    db::Transaction t(conn_);
    // Values of one field differ in case, so this one must match exactly.
    const QString exact = conn_.dialect().isSQLite() ? QStringLiteral("fieldvalue = ? COLLATE BINARY")
                                                     : QStringLiteral("CAST(fieldvalue AS text) = ?");
    // On SQLite the BINARY collation makes the match case-sensitive; elsewhere the value is
    // compared as text.
    conn_.exec(QStringLiteral("delete from tblType where fieldname = ? and ") + exact, {fieldName, value});
    t.commit();
}

QString UserFields::docuShareCode(const QString& fieldName) {
    const QVariant v =
        conn_.scalar(QStringLiteral("select dsprop from tblDocuShare where fieldname = ?"), {fieldName});
    // No row, or a NULL dsprop, gives ""; a stored code is trimmed.
    return v.isNull() ? QString() : v.toString().trimmed();
}

void UserFields::setDocuShare(const QString& fieldName, const QString& code) {
    const QString c = code.trimmed();
    db::Transaction t(conn_);
    // By the trimmed code: "0" or an unknown code deletes the field's row, a known code updates
    // the existing row or inserts one when there is none.
    if (docuShareWord(c).isEmpty()) {
        conn_.exec(QStringLiteral("delete from tblDocuShare where fieldname = ?"), {fieldName});
    } else if (conn_.scalar(QStringLiteral("select 1 from tblDocuShare where fieldname = ?"), {fieldName})
                   .isNull()) {
        conn_.exec(QStringLiteral("insert into tblDocuShare (fieldname,dsprop) values (?,?)"),
                   {fieldName, c});
    } else {
        conn_.exec(QStringLiteral("update tblDocuShare set dsprop = ? where fieldname = ?"), {c, fieldName});
    }
    t.commit();
}

void UserFields::writeDefinitions(const QList<FieldRow>& folderRows, const QList<FieldRow>& docRows) {
    db::Transaction t(conn_);
    // The references bind to the caller's lists; the array lives only for this call.
    const struct {
        Level level;
        const QList<FieldRow>& rows;
    } lists[] = {{Level::Folder, folderRows}, {Level::Document, docRows}};
    for (const auto& l : lists) {
        // An empty list keeps that level's definitions as they are; a non-empty one replaces them
        // all, the insert order becoming the new list order.
        if (l.rows.isEmpty()) continue;
        const QString table = definitionTable(l.level);
        conn_.exec(QStringLiteral("delete from %1").arg(table));
        QList<QVariantList> rows;
        for (const FieldRow& r : l.rows)
            rows.append({r.name, r.typeName, r.size});
        conn_.execMany(
            QStringLiteral("insert into %1 (fieldname,fieldtype,fieldsize) values (?,?,?)").arg(table), rows);
    }
    t.commit();
}

// Returns the files that could not be removed.
QStringList UserFields::deleteAll(const QString& imageRoot, const QStringList& docFields) {
    // The rows are gone first: a file that stays behind is only an orphan.
    return removeFiles(wipeRecords(imageRoot, docFields));
}

QStringList UserFields::definitionTables() {
    return {definitionTable(Level::Folder), definitionTable(Level::Document)};
}

// Ten tables, both definition tables among them, all emptied by wipeRecords.
QStringList UserFields::wipeTables() {
    return {QStringLiteral("tblArch"),      QStringLiteral("tblBatch"),
            QStringLiteral("tblBatchDoc"),  QStringLiteral("tblDocDefinitions"),
            QStringLiteral("tblDocPath"),   QStringLiteral("tblDocuments"),
            QStringLiteral("tblDocuShare"), QStringLiteral("tblFolderDefinitions"),
            QStringLiteral("tblMain"),      QStringLiteral("tblType")};
}

QStringList UserFields::wipeRecords(const QString& imageRoot, const QStringList& docFields) {
    QStringList files;
    {
        db::Transaction t(conn_);
        // Refused with LevelNotEmpty while any folder record exists, before anything is read or
        // deleted.
        if (!isEmpty(Level::Folder))
            throw MirlError(err::LevelNotEmpty, kUserFieldsSource,
                            QStringLiteral("There are folders in the system; nothing was deleted."));
        // cleanPath turns "/store/img/" into "/store/img", so the prefix test below compares like
        // with like.
        const QString root = imageRoot.isEmpty() ? QString() : QDir::cleanPath(imageRoot);
        const db::Recordset paths = conn_.query(QStringLiteral("select imagepath from tblDocPath"));
        for (int i = 0; i < paths.recordCount(); ++i) {
            const QString rel = core::slashes(paths.valueAt(i, 0).toString());
            // Without a store root, or for a path that leads out of it, no file is touched.
            if (rel.isEmpty() || root.isEmpty()) continue;
            // "../x.tif" cleans to a path beside the root and fails the test; adding '/' to the
            // root keeps "/store/img2/a" from passing as inside "/store/img".
            const QString full = QDir::cleanPath(root + QLatin1Char('/') + rel);
            if (!full.startsWith(root + QLatin1Char('/'))) {
                qCWarning(lcDesigner) << "document path outside the image store left alone:" << rel;
                continue;
            }
            files << full;
        }
        // Batch document paths are taken as stored, with no store-root test.
        const db::Recordset batch = conn_.query(QStringLiteral("select docpath from tblBatchDoc"));
        for (int i = 0; i < batch.recordCount(); ++i) {
            const QString p = core::slashes(batch.valueAt(i, 0).toString());
            if (!p.isEmpty()) files << p;
        }
        // The paths are read first because they live in tblDocPath and tblBatchDoc, emptied here.
        for (const QString& table : wipeTables())
            conn_.exec(QStringLiteral("delete from ") + table);
        const QList<db::ColumnInfo> cols = conn_.columns(levelTable(Level::Document));
        // Columns go in reverse order of docFields; a name without a column, or a system column,
        // throws ItemNotFound before the commit. `cols` is read once, so the pointers stay valid
        // across the drops.
        for (auto it = docFields.crbegin(); it != docFields.crend(); ++it) {
            const db::ColumnInfo* c = findColumn(cols, *it);
            if (!c || isSystemColumn(Level::Document, c->name))
                throw MirlError(db::err::ItemNotFound, kUserFieldsSource,
                                QStringLiteral("There is no field %1 in tblDocuments.").arg(*it));
            conn_.exec(QStringLiteral("alter table tblDocuments drop column %1").arg(quoteExisting(c->name)));
        }
        t.commit();
    }
    // Files are only returned once the commit is done; deleteAll removes them afterwards, so a
    // failed wipe deletes no file.
    qCInfo(lcDesigner) << "all records deleted;" << files.size() << "files to remove";
    return files;
}

QStringList UserFields::removeFiles(const QStringList& files) {
    QStringList failed;
    for (const QString& f : files) {
        QFileInfo fi(f);
        // A missing file is skipped, but a dangling symlink still counts and is removed; each path
        // that fails to delete is returned.
        if (!fi.exists() && !fi.isSymLink()) continue;
        if (!QFile::remove(f)) failed << f;
    }
    if (!failed.isEmpty()) qCWarning(lcDesigner) << failed.size() << "files could not be deleted";
    return failed;
}

void UserFields::addColumn(Level level, const QString& name, const QString& typeWord, int size) {
    // A Text size must be 1 to 255: 0 or 256 throws IntegrityViolation before any ALTER. Other
    // kinds take the size as given.
    if (core::fieldKindOfWord(typeWord).is(core::FieldKind::Text) && (size < 1 || size > kMaxTextSize))
        throw MirlError(db::err::IntegrityViolation, kUserFieldsSource,
                        QStringLiteral("The size of a Text field is 1 to 255."));
    // The dialect builds the column clause from the name, the word's type number and the size.
    conn_.exec(QStringLiteral("alter table %1 add column ").arg(levelTable(level)) +
               conn_.dialect().fieldColumn(name, columnType(typeWord), size));
}

void UserFields::renameColumn(Level level, const QString& oldName, const QString& newName) {
    const QList<db::ColumnInfo> cols = conn_.columns(levelTable(level));
    // The clash test falls back to case-insensitive matching; a clash with the renamed column
    // itself is allowed, which lets "abc" become "ABC".
    const db::ColumnInfo* clash = findColumn(cols, newName);
    if (clash && clash->name.compare(oldName, Qt::CaseInsensitive) != 0)
        throw MirlError(err::FieldExists, kUserFieldsSource,
                        QStringLiteral("Field name already exists in the database.  Please enter a different "
                                       "field name."));
    // The old name comes from the catalog and is quoted by doubling; the new one goes through the
    // dialect's quoting.
    conn_.exec(QStringLiteral("alter table %1 rename column %2 to %3")
                   .arg(levelTable(level), quoteExisting(oldName), conn_.dialect().quoteField(newName)));
}

void UserFields::renameRows(Level level, const QString& oldName, const QString& newName) {
    // Bound as (new, old) to match the placeholders: set fieldname = new where fieldname = old.
    const QVariantList names = {newName, oldName};
    conn_.exec(QStringLiteral("update %1 set fieldname = ? where fieldname = ?").arg(definitionTable(level)),
               names);
    conn_.exec(QStringLiteral("update tblType set fieldname = ? where fieldname = ?"), names);
    conn_.exec(QStringLiteral("update tblDocuShare set fieldname = ? where fieldname = ?"), names);
}

void UserFields::alterColumn(Level level, const QString& name, const QString& typeWord, int size) {
    const bool isText = core::fieldKindOfWord(typeWord).is(core::FieldKind::Text);
    if (isText && (size < 1 || size > kMaxTextSize))
        throw MirlError(db::err::IntegrityViolation, kUserFieldsSource,
                        QStringLiteral("The size of a Text field is 1 to 255."));
    const db::SqlDialect& d = conn_.dialect();
    const QString table = levelTable(level);
    // SQLite cannot change a column's type in place, so the table is rebuilt around the new
    // definition.
    if (d.isSQLite()) {
        rebuildSQLiteTable(table, name, d.fieldColumn(name, columnType(typeWord), size));
        return;
    }
    const QString q = d.quoteField(name);
    const db::ColumnInfo* col = nullptr;
    const QList<db::ColumnInfo> cols = conn_.columns(table);
    col = findColumn(cols, name);
    // Length checks on the column are dropped first; a Text column gets a fresh one for the new
    // size at the end.
    dropPostgresChecks(table, col ? col->name : name);
    const core::FieldKindRule& kind = core::fieldKindOfWord(typeWord);
    // Text takes the dialect's text type of that size, Integer its integer type, any other kind
    // the date/time type.
    const QString type = isText                              ? d.textType(size)
                         : kind.is(core::FieldKind::Integer) ? d.integerType()
                                                             : d.dateTimeType();
    // The type changes only when the listed kind differs or the column was not found; a Text size
    // change alone only swaps the check. The cast goes through text so any old type converts.
    if (!col || core::GetFieldTypeName(col->type) != listedTypeName(typeWord))
        conn_.exec(QStringLiteral("alter table %1 alter column %2 type %3 using cast(cast(%2 as text) as %3)")
                       .arg(table, q, type));
    if (isText) conn_.exec(QStringLiteral("alter table %1 add").arg(table) + d.textCheck(q, size));
}

void UserFields::dropPostgresChecks(const QString& table, const QString& column) {
    // Finds CHECK constraints in the current schema that cover only this column and use
    // char_length, the table matched without case, the column exactly.
    const db::Recordset rs = conn_.query(
        QStringLiteral(
            "SELECT c.conname FROM pg_constraint c "
            "JOIN pg_class r ON r.oid = c.conrelid "
            "JOIN pg_namespace n ON n.oid = r.relnamespace AND n.nspname = current_schema() "
            "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) "
            "WHERE c.contype = 'c' AND lower(r.relname) = lower(?) AND a.attname = ? "
            "AND array_length(c.conkey, 1) = 1 AND pg_get_constraintdef(c.oid) LIKE '%char_length%'"),
        {table, column});
    for (int i = 0; i < rs.recordCount(); ++i)
        conn_.exec(QStringLiteral("alter table %1 drop constraint %2")
                       .arg(table, quoteExisting(rs.valueAt(i, 0).toString())));
}

void UserFields::rebuildSQLiteTable(const QString& table, const QString& column,
                                    const QString& newDefinition) {
    // The table is looked up without case; its stored spelling, realName, is used from here on.
    const db::Recordset master = conn_.query(
        QStringLiteral(
            "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
        {table});
    if (master.recordCount() != 1)
        throw MirlError(db::err::TableNotFound, kUserFieldsSource,
                        QStringLiteral("The table %1 is missing.").arg(table));
    const QString realName = master.valueAt(0, 0).toString();
    const std::optional<CreateParts> parts = splitCreate(master.valueAt(0, 1).toString());
    if (!parts)
        throw MirlError(db::err::CommandError, kUserFieldsSource,
                        QStringLiteral("The definition of %1 could not be read.").arg(realName));

    // Constraint items pass through unchanged; only the item naming `column` is swapped for the
    // new definition.
    QStringList items = parts->items;
    QStringList columns;
    bool replaced = false;
    for (QString& item : items) {
        const QString name = itemColumnName(item);
        if (name.isEmpty()) continue;
        // Each column, the changed one included, is copied by name into the new table.
        columns << quoteExisting(name);
        if (name.compare(column, Qt::CaseInsensitive) == 0) {
            item = newDefinition;
            replaced = true;
        }
    }
    if (!replaced)
        throw MirlError(db::err::ItemNotFound, kUserFieldsSource,
                        QStringLiteral("There is no field %1 in %2.").arg(column, realName));

    // The auto-number counter goes with the old table; numbers given out
    // before must never come again, also those of deleted rows.
    QVariant counter;
    // sqlite_sequence exists only once a table uses AUTOINCREMENT, so it is checked for before
    // being read.
    if (!conn_.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")).isNull())
        counter = conn_.scalar(
            QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"), {realName});

    // Views and triggers would stop the rename of the new table while the
    // old one is gone; indexes go with the old table. All come back after.
    const db::Recordset others = conn_.query(
        QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                       "(type IN ('view', 'trigger') OR (type = 'index' AND tbl_name = ? COLLATE NOCASE)) "
                       "ORDER BY CASE type WHEN 'index' THEN 0 WHEN 'view' THEN 1 ELSE 2 END, rowid"),
        {realName});
    // The query lists indexes first, then views, then triggers; only views and triggers are
    // dropped now, since indexes go with the old table.
    for (int i = 0; i < others.recordCount(); ++i) {
        const QString type = others.valueAt(i, 0).toString();
        if (type == QLatin1String("view") || type == QLatin1String("trigger"))
            conn_.exec(QStringLiteral("DROP %1 %2")
                           .arg(type.toUpper(), quoteExisting(others.valueAt(i, 1).toString())));
    }

    // The copy is built as <name>_rebuild with the edited items and the original tail, filled by
    // column name, then takes the old table's place.
    const QString fresh = realName + QStringLiteral("_rebuild");
    const QString cols = columns.join(QStringLiteral(", "));
    conn_.exec(QStringLiteral("CREATE TABLE %1 (%2)%3")
                   .arg(quoteExisting(fresh), items.join(QStringLiteral(", ")), parts->tail));
    conn_.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                   .arg(quoteExisting(fresh), cols, quoteExisting(realName)));
    // Dropping the old table frees its name for the rename below.
    conn_.exec(QStringLiteral("DROP TABLE %1").arg(quoteExisting(realName)));
    conn_.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                   .arg(quoteExisting(fresh), db::SqlDialect::checkedIdentifier(realName)));
    // The saved index, view and trigger statements run again in the saved order, so indexes exist
    // before the triggers.
    for (int i = 0; i < others.recordCount(); ++i)
        conn_.exec(others.valueAt(i, 2).toString());

    // max keeps the counter from going back; when the update touches no row, the row is inserted
    // instead.
    if (!counter.isNull()) {
        const qint64 seq = counter.toLongLong();
        if (conn_.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"),
                       {seq, realName}) < 1)
            conn_.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                       {realName, seq});
    }
    qCInfo(lcDesigner) << "table rebuilt" << realName << "for" << column;
}

} // namespace mirl::designer
