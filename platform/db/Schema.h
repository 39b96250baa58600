#pragma once
// The main database's tables as one model that writes both engines: every
// table in creation order with its columns, the seed rows, the indexes the
// joins need and, on PostgreSQL, the program's login role with its rights.
//
// Text columns compare without case and keep their declared size (enforced
// by a CHECK on both engines); dates are real date/time values. Creation is
// idempotent: existing tables are left alone and each seed row is written
// only when missing, linked to the administrators group's real number.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::db {

class Connection;
class SqlDialect;

namespace schema {

enum class ColType {
    AutoNumber, // int identity key
    Integer,
    Text,          // size characters, case-insensitive
    Memo,          // text without size
    DateTime,      // date and time, milliseconds kept
    SmallDateTime, // date and time to the second
};

struct Column {
    QString name;
    ColType type = ColType::Integer;
    int size = 0;
    bool notNull = false;
};

struct Table {
    QString name;
    QList<Column> columns;
    const Column* column(const QString& name) const; // case ignored; nullptr when missing
};

// The 33 tables in creation order.
const QList<Table>& tables();
// One table by name (case ignored); nullptr when it is not part of the schema.
const Table* table(const QString& name);

// Column definition text ("AuthDom citext CHECK (...)").
QString columnSql(const Column& column, const SqlDialect& dialect);
// "CREATE TABLE IF NOT EXISTS <name> (...)".
QString createTableSql(const Table& table, const SqlDialect& dialect);
// Adds to every existing table (or only to the table `only`) the nullable
// columns of the model it lacks (a database made before they were part of
// it); returns "table.column" of each one added.
QStringList addMissingColumns(Connection& conn, const QString& only = {});
// Stores the keys of the rule of account names (directory::nameKeys) in
// the tblUser rows that have none: the rows of a database made before the
// keys, or written by a program that does not store them. A row whose key
// another account holds already (two names that differ only in letter case,
// from before the key) gets a key of its own that marks it
// (markedNameKey), so the unique index can be made; a marked account whose
// key has come free gets it back first. A row whose name's key reads like a
// marked key (an old name holding the mark) is marked by its own number for
// good, so its key never meets another's. Returns how many rows were keyed.
int fillNameKeys(Connection& conn);
// Stores the lookalike keys nameKeys() gives now in every keyed tblUser row
// whose keys a rule before gave otherwise, once per database (the index
// ix_tbluser_foldkey2 says it is done). Returns how many rows changed.
int refreshLookalikeKeys(Connection& conn);
// The NameKey of the account `userID` whose name's key (`same`) another
// account holds: unique, and never the key of a name.
QString markedNameKey(int userID, const QString& same);
// The LIKE pattern every marked key matches.
QString markedNameKeyLike();
// Gives the plain key back to every marked account whose key no other
// account holds now (the other was renamed or deleted). Each on its own
// (a savepoint inside a transaction). Returns how many got it back.
int restorePlainNameKeys(Connection& conn);
// "CREATE INDEX IF NOT EXISTS ..." for the joins of the suite.
QStringList indexSql(const SqlDialect& dialect);
// The tblDocPath rows whose ImagePath may name a file but is spelt
// otherwise than the program writes paths ("<folder>/<name>", or with "\"
// throughout): a blank at either end, "/" and "\" mixed, an empty part or
// one that starts with a dot, a separator at the end; and those with an
// ObjectPath. As an SQL condition, the one the index ix_tbldocpath_spelt
// holds them by: the index on ImagePath finds every other row by the path
// it names.
QString oddlySpeltPaths();
// The unique indexes of the names that must be unique (batch names, without
// regard to the case of any letter; account names by the key of their form
// without case), each made on its own when it is missing. On SQLite an index made before it ignored the case
// of every letter (it folded ASCII letters only) is replaced. One that meets duplicates is left out, or left
// as it was, and logged; the rest go on. Returns the names of the indexes that could not be made as they
// should be.
QStringList makeUniqueIndexes(Connection& conn);

// Stored in the seed account's password column when the installer gives
// none: no typed password ever matches it.
inline const QString kLockedPassword = QStringLiteral("!locked");

struct BuildOptions {
    // The seed account "mirluser"'s stored password: a hash made by the
    // password helper of core, or kLockedPassword.
    QString adminPasswordHash = kLockedPassword;
    // PostgreSQL only: the program's login role and the password it gets
    // when the role is created (an existing role keeps its password).
    bool setUpLogin = true;
    QString loginName = QStringLiteral("mirluser");
    QString loginPassword = QStringLiteral("kwbx");
    // Which archive roots that archived rows name a new tblArchRoot may be
    // seeded with; none when unset.
    std::function<bool(const QString&)> archiveRootAllowed;
};

struct BuildResult {
    QStringList createdTables; // tables that did not exist before
    QStringList seededTables;  // tables that received a seed row
    bool loginCreated = false; // PostgreSQL: the login role was created
};

// Creates what is missing of the schema on an open connection: the tables
// and their seed rows (the first account only into an empty tblUser; a new
// tblArchRoot from the archived rows, as far as options.archiveRootAllowed
// admits them) in one transaction (rolled back on any failure), then the
// keys of the account names, the indexes and, on PostgreSQL, the login role
// and its rights. Throws
// MirlError; statements run before a failure outside the transaction stay done.
BuildResult build(Connection& conn, const BuildOptions& options = {});

// Fills a newly made tblArchRoot with the roots the database's archived rows
// name (the archive runs before it was kept wrote them) that `allowed`
// admits: a row alone vouches for no folder. Returns how many.
int seedArchiveRoots(Connection& conn, const std::function<bool(const QString&)>& allowed);

// PostgreSQL: whether the server has a login role of this name, in any
// letter case.
bool loginExists(Connection& conn, const QString& login);

// Creates a new SQLite database file with the whole schema and its seed rows
// and leaves `conn` open on it. Refuses an existing file (err::FileAlreadyExists);
// a file left half made by a failure is removed.
void createEmbedded(Connection& conn, const QString& file, const BuildOptions& options = {});
void createEmbedded(const QString& file, const BuildOptions& options = {});

} // namespace schema
} // namespace mirl::db
