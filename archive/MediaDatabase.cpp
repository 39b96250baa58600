/*
 * Builds a portable SQLite database from the live database's table structures and checks a disc
 * database's columns. CreateDB asks before replacing an existing file; removeDatabaseFile then
 * clears the file and its side files, and writeDatabase does the build. writeDatabase creates the
 * file and copies each table of mediaTables through CopySQLtbl inside one outer transaction,
 * taking rows only for mediaRowTables. It then requires every counter table to exist and writes
 * DSN.db beside the file. Column definitions come from the built-in schema for known columns,
 * become autonumbers for counter keys, and otherwise go through ConvertADOToDAODataType and
 * portableColumn. insertCopy and portable write rows in the form the SQLite file stores.
 */
#include "archive/MediaDatabase.h"

#include "archive/MediaExport.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/settings/DSNStore.h"
#include "platform/base/FileModes.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Hourglass.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <unistd.h>

namespace mirl::archive {

namespace {

const QString kMediaDatabaseSource = QStringLiteral("ViewMedia");

// Every failure raised here carries the "ViewMedia" source, so messages name the same origin as
// the rest of the viewer media code.
void fail(long number, const QString& text) {
    throw MirlError(number, kMediaDatabaseSource, text);
}

// The portable database's column kinds, by their classic numbers.
namespace portableType {
constexpr int Boolean = 1;
constexpr int Long = 4;
constexpr int Currency = 5;
constexpr int Single = 6;
constexpr int Double = 7;
constexpr int Date = 8;
constexpr int Binary = 9;
constexpr int Text = 10;
constexpr int Memo = 12;
constexpr int GUID = 15;
constexpr int BigInt = 16;
constexpr int VarBinary = 17;
constexpr int Char = 18;
constexpr int Numeric = 19;
constexpr int Decimal = 20;
constexpr int Float = 21;
constexpr int Time = 22;
} // namespace portableType

// The kind of column, 0 for none.
int portableKind(int adoType) {
    namespace pt = portableType;
    namespace t = db::type;
    // Several integer widths all collapse to Long, and several text types to Text. Any type not
    // listed gives 0, which ConvertADOToDAODataType turns into a stopped message. For example,
    // t::Integer gives pt::Long.
    switch (adoType) {
    case t::SmallInt:
    case t::Integer:
    case t::TinyInt:
    case 17: // unsigned tiny integer
    case 18: // unsigned small integer
    case 19: // unsigned integer
    case 21: // unsigned big integer
        return pt::Long;
    case t::Single:
        return pt::Single;
    case t::Double:
        return pt::Double;
    case t::Currency:
        return pt::Currency;
    case t::Date:
    case 64:  // file time
    case 133: // date alone
    case t::DBTimeStamp:
        return pt::Date;
    case t::Boolean:
        return pt::Boolean;
    case 12: // variant
    case t::WChar:
    case t::VarChar:
    case t::VarWChar:
    case t::LongVarWChar:
        return pt::Text;
    case 14: // decimal
        return pt::Decimal;
    case t::BigInt:
        return pt::BigInt;
    case 72: // GUID
        return pt::GUID;
    case t::Binary:
        return pt::Binary;
    case t::Char:
        return pt::Char;
    case t::Numeric:
        return pt::Numeric;
    case 134: // time alone
        return pt::Time;
    case 136: // chapter
        return pt::Memo;
    case 139: // variable numeric
        return pt::Float;
    case t::VarBinary:
        return pt::VarBinary;
    default:
        return 0;
    }
}

} // namespace

// "INSERT INTO <table> (<names>) VALUES (?, ...)"; a row of nothing but its
// counter takes the defaults.
QString insertSql(const QString& table, const QStringList& names) {
    // Names are already quoted by the caller. For example, names "A","B" give INSERT INTO t
    // ("A","B") VALUES (?,?); an empty list, as when every column was the id or absent from the
    // target, uses DEFAULT VALUES.
    if (names.isEmpty()) return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, names.join(QLatin1Char(',')),
             QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
}

core::Result<int> ConvertADOToDAODataType(int adoType) {
    // The outcome stays empty unless the kind is 0.
    core::Result<int> kind{portableKind(adoType), {}};
    if (kind.value == 0)
        kind.outcome.add(
            core::Outcome::stopped(QStringLiteral("Datatype not found in ConvertADOToDAODataType")));
    return kind;
}

// Column names come from a catalog; the target is always SQLite, where a
// quoted name still compares without case.
QString quoted(const QString& name) {
    // Only letters, digits, underscores and spaces are allowed, and the name may not start with a
    // digit. A name containing a double quote is therefore rejected before wrapping, and no
    // escaping is needed. For example, Doc Date becomes "Doc Date", while 2nd throws InvalidName.
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z_][A-Za-z0-9_ ]*$"));
    if (!ok.match(name).hasMatch())
        throw MirlError(db::err::InvalidName, kMediaDatabaseSource,
                        QStringLiteral("Not a column name: ") + name);
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A value as the SQLite file stores it.
QVariant portable(const QVariant& v) {
    const db::SqlDialect& d = db::SqlDialect::sqlite();
    // Dates and date-times go through the SQLite dialect's date form, times become HH:mm:ss text,
    // and booleans become 0 or 1. Every other value is returned unchanged.
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return d.dateValue(v.toDateTime());
    case QMetaType::QDate:
        return d.dateValue(v.toDate());
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return int(v.toBool());
    default:
        return v;
    }
}

namespace {

// The structure of a column could not be copied (the engine's "invalid field
// type" number).
constexpr long kUnsupportedType = 3259;

// Each entry is "table.column" and is matched without case. writeDatabase also takes the part
// before the dot as a table that must exist after the build.
const QStringList kCounterKeys = {
    QStringLiteral("tblBatch.BatchID"),
    QStringLiteral("tblBatchDoc.BatchDocID"),
    QStringLiteral("tblDocDefinitions.DocDefinitionsID"),
    QStringLiteral("tblDocPath.DocPathID"),
    QStringLiteral("tblDocuments.DocID"),
    QStringLiteral("tblDocuShare.DSID"),
    QStringLiteral("tblFolderDefinitions.FolderDefinitionsID"),
    QStringLiteral("tblHistory.HistID"),
    QStringLiteral("tblJobs.JobID"),
    QStringLiteral("tblMain.MainID"),
    QStringLiteral("tblType.ID1"),
};

bool isCounterKey(const QString& table, const QString& column) {
    return kCounterKeys.contains(table + QLatin1Char('.') + column, Qt::CaseInsensitive);
}

// A user column of the portable database, of the kind ConvertADOToDAODataType
// gave; kind 0 (none) cannot be made.
QString portableColumn(const QString& name, int kind, int size) {
    namespace pt = portableType;
    const db::SqlDialect& d = db::SqlDialect::sqlite();
    // All numeric kinds other than Long and BigInt become Double columns. Text and Char with a
    // size above 0 become bounded VarWChar, otherwise LongVarWChar. A GUID is held as 38
    // characters. Kind 0 or any unlisted kind throws kUnsupportedType, which CopySQLtbl reports
    // without its number.
    switch (kind) {
    case pt::Boolean:
        return d.fieldColumn(name, db::type::Boolean, 0);
    case pt::Long:
        return d.fieldColumn(name, db::type::Integer, 0);
    case pt::BigInt:
        return d.fieldColumn(name, db::type::BigInt, 0);
    case pt::Currency:
    case pt::Single:
    case pt::Double:
    case pt::Numeric:
    case pt::Decimal:
    case pt::Float:
        return d.fieldColumn(name, db::type::Double, 0);
    case pt::Date:
    case pt::Time:
        return d.fieldColumn(name, db::type::Date, 0);
    case pt::Text:
    case pt::Char:
        // A text without a declared size keeps all of its values.
        return d.fieldColumn(name, size > 0 ? db::type::VarWChar : db::type::LongVarWChar, size);
    case pt::GUID:
        return d.fieldColumn(name, db::type::VarWChar, 38);
    case pt::Memo:
        return d.fieldColumn(name, db::type::LongVarWChar, 0);
    case pt::Binary:
    case pt::VarBinary:
        return quoted(name) + QStringLiteral(" BLOB");
    default:
        throw MirlError(kUnsupportedType, QStringLiteral("CopySQLtbl"),
                        QStringLiteral("copying table structure, unsupported data type"));
    }
}

// The column of a portable table: the system's own definition where the
// column is one of its own (counter keys only on the eleven tables that
// number their rows), a user field's definition otherwise. The conversion's
// box goes into `told`.
QString mediaColumn(const QString& table, const db::ColumnInfo& c, core::Outcome& told) {
    const db::SqlDialect& d = db::SqlDialect::sqlite();
    // The counter check comes before the schema lookup, so a listed key becomes an autonumber even
    // when the schema defines that column.
    if (isCounterKey(table, c.name)) return d.autoNumberColumn(quoted(c.name));
    if (const db::schema::Table* t = db::schema::table(table)) {
        if (const db::schema::Column* own = t->column(c.name)) {
            db::schema::Column copy = *own;
            // The schema's definition is relaxed: not-null is dropped and an AutoNumber becomes a
            // plain Integer. As a result, only the kCounterKeys columns number their rows in the
            // portable file.
            copy.notNull = false;
            if (copy.type == db::schema::ColType::AutoNumber) copy.type = db::schema::ColType::Integer;
            return db::schema::columnSql(copy, d);
        }
    }
    // The conversion's message is kept in told even when portableColumn then throws for kind 0.
    core::Result<int> kind = ConvertADOToDAODataType(c.type);
    told.add(std::move(kind.outcome));
    return portableColumn(c.name, kind.value, c.size);
}

// Copies a table's structure (and its rows when `copyRows`); a table that
// cannot be copied is left out after its box, and the procedure goes on.
core::Outcome CopySQLtbl(db::Connection& source, db::Connection& target, const QString& table,
                         bool copyRows) {
    core::Outcome told;
    // Each table gets its own Transaction on the target, rolled back when a MirlError ends that
    // table.
    db::Transaction step(target);
    try {
        const QList<db::ColumnInfo> columns = source.columns(table);
        // A table with no columns is taken to be missing from the source. The throw is caught
        // below, so only this table is left out.
        if (columns.isEmpty())
            throw MirlError(db::err::TableNotFound, QStringLiteral("CopySQLtbl"),
                            QStringLiteral("The table %1 does not exist.").arg(table));
        QStringList defs;
        for (const db::ColumnInfo& c : columns)
            defs << mediaColumn(table, c, told);
        target.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, defs.join(QStringLiteral(", "))));
        if (copyRows) {
            const db::Recordset rows = source.query(QStringLiteral("select * from ") + table);
            // idColumn is empty, so no column is excluded and the source's counter values are
            // copied as they are.
            for (int r = 0; r < rows.recordCount(); ++r)
                insertCopy(target, table, rows, r, QString());
        }
        step.commit();
    } catch (const MirlError& e) {
        step.rollback();
        told.add(core::Outcome::stopped(
            QStringLiteral("CopySQLtbl: ") +
            (e.number() == kUnsupportedType
                 ? e.description()
                 : QString::number(e.number()) + QStringLiteral(" - ") + e.description())));
    }
    return told;
}

} // namespace

// Appends row `row` of `rs` to `table`, column by column by name (those the
// target has), leaving out `idColumn` and taking `overrides` (name -> value)
// instead of the source's values. Returns the new row's `idColumn` number, or
// 0 when none is asked for.
qint64 insertCopy(db::Connection& target, const QString& table, const db::Recordset& rs, int row,
                  const QString& idColumn, const QList<QPair<QString, QVariant>>& overrides) {
    // Target column names are lowercased so the match with source names ignores case. Source
    // columns the target lacks are skipped.
    QSet<QString> has;
    for (const db::ColumnInfo& c : target.columns(table))
        has.insert(c.name.toLower());
    QStringList names;
    QVariantList values;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const QString name = rs.field(i).name;
        if (!has.contains(name.toLower()) || name.compare(idColumn, Qt::CaseInsensitive) == 0) continue;
        QVariant v = rs.valueAt(row, i);
        // The loop does not stop at a match, so when names repeat, the last matching override
        // wins.
        for (const auto& o : overrides)
            if (o.first.compare(name, Qt::CaseInsensitive) == 0) v = o.second;
        names << quoted(name);
        values << portable(v);
    }
    const QString sql = insertSql(table, names);
    // With no id column asked for, the row is inserted with a plain exec and 0 is returned.
    if (idColumn.isEmpty()) {
        target.exec(sql, values);
        return 0;
    }
    return target.insertReturningId(sql, values, idColumn);
}

const QStringList& mediaTables() {
    // The build creates the tables in this order: 22 names.
    static const QStringList tables = {
        QStringLiteral("tblArch"),
        QStringLiteral("tblBatch"),
        QStringLiteral("tblBatchDoc"),
        QStringLiteral("tblBates"),
        QStringLiteral("tblDocDefinitions"),
        QStringLiteral("tblDocPath"),
        QStringLiteral("tblDocuments"),
        QStringLiteral("tblDocuShare"),
        QStringLiteral("tblFolderDefinitions"),
        QStringLiteral("tblGrp"),
        QStringLiteral("tblHistory"),
        QStringLiteral("tblJobs"),
        QStringLiteral("tblLogging"),
        QStringLiteral("tblMain"),
        QStringLiteral("tblOwner"),
        QStringLiteral("tblPerm"),
        QStringLiteral("tblSeq"),
        QStringLiteral("tblStatus"),
        QStringLiteral("tblType"),
        QStringLiteral("tblUser"),
        QStringLiteral("tblVer"),
        QStringLiteral("tblVerLatest"),
    };
    return tables;
}

const QStringList& mediaRowTables() {
    static const QStringList tables = {QStringLiteral("tblGrp"), QStringLiteral("tblPerm"),
                                       QStringLiteral("tblUser")};
    return tables;
}

void removeDatabaseFile(const FileAt& file) {
    // The empty suffix removes the file itself. A missing side file (ENOENT) is not an error, and
    // every removal goes through the held folder's descriptor.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const FileAt f = file.sibling(file.name() + QLatin1String(suffix));
        if (::unlinkat(f.dirFd(), f.encodedName().constData(), 0) != 0 && errno != ENOENT)
            throwSystemError(errno, kMediaDatabaseSource, QStringLiteral("Cannot delete ") + f.path());
    }
}

// CreateDB once no file is in the way.
core::Outcome writeDatabase(core::Link& link, const QString& DatabasePath, const QString& RootFolder) {
    ui::Hourglass busy;
    core::Outcome told;
    try {
        {
            // Made empty first, with a database file's access, before the
            // accounts' rows go into it.
            const int fd = filemodes::createDatabaseFile(QFileInfo(DatabasePath).absoluteFilePath());
            if (fd < 0)
                throwSystemError(errno, kMediaDatabaseSource,
                                 QStringLiteral("Cannot create ") + DatabasePath);
            ::close(fd);
            db::Connection media;
            media.openEmbedded(DatabasePath, true);
            // One outer transaction spans all tables and commits only after the counter-table
            // check passes.
            db::Transaction all(media);
            for (const QString& table : mediaTables())
                told.add(CopySQLtbl(link.sharedConn(), media, table, mediaRowTables().contains(table)));
            // A table left out that numbers its rows leaves the file unusable.
            for (const QString& key : kCounterKeys) {
                // For example, "tblMain.MainID" gives "tblMain".
                const QString table = key.section(QLatin1Char('.'), 0, 0);
                if (!media.hasTable(table))
                    fail(db::err::TableNotFound,
                         QStringLiteral("The table %1 could not be made.").arg(table));
            }
            all.commit();
        }
        // DSN.db is written in the same folder as the database file.
        const QString store = QFileInfo(DatabasePath).absoluteDir().filePath(QStringLiteral("DSN.db"));
        core::Result<bool> made = core::CreateDSNDB(store, true);
        told.add(std::move(made.outcome));
        // The default entry is added only when CreateDSNDB reports the store made. A failure there
        // is recorded as a CreateDefaultDSN message and does not stop the build.
        if (made.value) {
            try {
                core::DSNStore(store).addDefault(RootFolder);
            } catch (const std::exception& e) {
                told.add(core::Outcome::failed(QStringLiteral("CreateDefaultDSN"), e));
            }
        }
        return told;
    } catch (const std::exception& e) {
        // Any std::exception, including the TableNotFound from fail, ends the outcome as a
        // CreateDB failure while keeping the messages gathered so far.
        return std::move(told).endWith(core::Outcome::failed(QStringLiteral("CreateDB"), e));
    }
}

core::Outcome CreateDB(core::Link& link, const QString& DatabasePath, const QString& RootFolder) {
    // When no file exists, the build starts without asking.
    if (!QFileInfo::exists(DatabasePath)) return writeDatabase(link, DatabasePath, RootFolder);
    return core::Outcome::ask({DatabasePath + QStringLiteral(" already exists. Do you want to overwrite?"),
                               ui::vbYesNo, QStringLiteral("Path")},
                              [&link, DatabasePath, RootFolder](int answer) {
                                  if (answer != ui::vbYes) return core::Outcome::cancelled();
                                  try {
                                      // A null FileAt means the file could not be held, and errno
                                      // is reported as a deletion failure.
                                      const FileAt file = filemodes::heldFileAt(DatabasePath);
                                      if (file.isNull())
                                          throwSystemError(errno, kMediaDatabaseSource,
                                                           QStringLiteral("Cannot delete ") + DatabasePath);
                                      removeDatabaseFile(file);
                                  } catch (const std::exception& e) {
                                      return core::Outcome::failed(QStringLiteral("CreateDB"), e);
                                  }
                                  return writeDatabase(link, DatabasePath, RootFolder);
                              });
}

void OpenConnection(db::Connection& conn, const QString& path) {
    // An open connection is closed first, so reusing it always switches to the new path.
    if (conn.isOpen()) conn.close();
    conn.openEmbedded(path, false);
}

bool CompareDB(const QString& discDatabase, const QStringList& folderColumns, const QStringList& docColumns) {
    db::Connection disc;
    OpenConnection(disc, discDatabase);
    const auto names = [&](const QString& table) {
        QStringList out;
        for (const db::ColumnInfo& c : disc.columns(table))
            out << c.name.toUpper();
        return out;
    };
    const auto upper = [](QStringList l) {
        for (QString& n : l)
            n = n.toUpper();
        return l;
    };
    // tblMain must match exactly in both count and order.
    if (names(QStringLiteral("tblMain")) != upper(folderColumns)) return false;
    const QStringList docs = names(QStringLiteral("tblDocuments"));
    // A different column count passes; an equal count needs equal names. For example, 10 disc
    // columns against 12 given passes, while 10 against 10 with one name differing fails.
    return docs.size() != docColumns.size() || docs == upper(docColumns);
}

} // namespace mirl::archive
