#pragma once
// The data-source store: the small database file beside the programs
// ("db/DSN.db" below the program folder) that lists the data sources a user
// can log in to, each with its connection string and image-store root kept
// enciphered. The main program's log-in, MirlAdmin's log-in and SourcePick
// all use it through this file; SourcePick is the only one that edits it.
//
// Table tblDSN: DSNID (row number), DSN (name, at most 20 characters),
// DSNStr (enciphered connection string), DSNDesc (description, at most 50),
// ImagePath (enciphered image root). Names compare without case; rows come
// back in the order they were written. Every value is bound.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class Outcome;
template <class T> struct Result;

// One data source, values in clear.
struct DSNEntry {
    QString DSN;       // the name shown in lists
    QString DSNStr;    // connection string of the main database
    QString DSNDesc;   // free description, "" when none
    QString ImagePath; // image-store root
};

// <root>/db/DSN.db; the program folder when `root` is empty.
QString DSNStorePath(const QString& root = QString());
// The entry SourcePick writes into an empty store, and the viewer-media
// export into its target: "MS Access", "Mirl MS Access", the SQLite database
// <root>/db/Mirl.db and the image root <root>/Images.
DSNEntry DefaultDSN(const QString& root);

// Whether the default entry's database, <root>/db/Mirl.db, exists: a fresh
// installation has none, and lists no data source that cannot be opened.
bool HasDefaultDatabase(const QString& root);

// Creates the program folder's store, empty, when the file is missing, and
// its db folder (owner only) when that is missing too. An existing file is
// left alone whatever it holds (reading it reports it), but for its access,
// fitted to its folder unless `fitAccess` is false (a viewer disc's store,
// which every account reads). A failure ends in the "CreateDSNDB: " box.
Outcome CheckDSNDB(bool fitAccess = true);
// Fits the access of the existing database file `path` to its folder
// (filemodes::fitExistingDatabase); done, with a box when the file has a
// second name and was left as it is.
Outcome fitDatabaseAccess(const QString& path);
// Makes <root>/db, for its owner only, when it is missing. Throws MirlError.
void MakeDbFolder(const QString& root);
// Creates a store at FilePath with an empty tblDSN, readable and writable by
// its owner only. The folder must exist. An existing file is never replaced
// unless `replace` (the media export writes a fresh store into its target).
// Whether the file was made; a failure ends in "CreateDSNDB: <number> -
// <description>".
Result<bool> CreateDSNDB(const QString& FilePath, bool replace = false);
// Writes the default entry for `root` into the store at DSNStorePath(root),
// in one transaction. Whether the row was written; a failure ends in
// "CreateDefaultDSN: ..." and leaves the table as it was.
Result<bool> CreateDefaultDSN(const QString& root);

// An open store. Every operation throws mirl::MirlError on failure, for the
// caller's handler to show under its own tag ("GetDSNs", "RetrieveDSN",
// "SaveDSN", ...).
class DSNStore {
public:
    // Opens DSNStorePath() when `path` is empty. Throws when the file is
    // missing, is not a database or has no tblDSN.
    explicit DSNStore(const QString& path = QString());
    ~DSNStore();
    DSNStore(const DSNStore&) = delete;
    DSNStore& operator=(const DSNStore&) = delete;

    const QString& path() const { return path_; }

    // Names in table order.
    QStringList names();
    // Every entry in table order, values deciphered.
    QList<DSNEntry> entries();
    // The first entry whose name matches without case.
    std::optional<DSNEntry> find(const QString& name);
    // As find, but a missing name throws (number 3021, no current row), as
    // the log-ins report a data source that is not in the store.
    DSNEntry entry(const QString& name);

    // Adds a row at the end. Throws when the name is already listed (without
    // case) or breaks the column sizes.
    void add(const DSNEntry& e);
    // Replaces the connection string, description and image root of the
    // entry named e.DSN (without case); the stored name stays. False when no
    // entry has that name.
    bool change(const DSNEntry& e);
    // Removes the entry of that name (without case). False when none.
    bool remove(const QString& name);
    // Replaces every row by `list`, in its order, in one transaction: on any
    // failure the store keeps the rows it had.
    void rewrite(const QList<DSNEntry>& list);
    // Inserts DefaultDSN(root) in one transaction.
    void addDefault(const QString& root);

private:
    struct Row {
        qint64 id = 0;
        DSNEntry entry;
    };
    QList<Row> rows();
    std::optional<Row> findRow(const QString& name);
    void insert(const DSNEntry& e);

    QString path_;
    std::unique_ptr<db::Connection> conn_;
};

} // namespace mirl::core
