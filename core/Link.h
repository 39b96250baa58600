#pragma once
// The connection of a session and where things are: the shared connection
// and recordsets, the database kind and the folders of the database, the
// image store and the temporary files.
//
// Everything starts as empty text or no object.

#include <QString>

#include <memory>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::cipher {
class clsSerpent;
} // namespace mirl::cipher

namespace mirl::core {

class Link {
public:
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // ---- Database connection and shared objects ----------------------------
    // Objects created on first use: the accessors make a new, unopened one when
    // none is held, so resetting a member only releases the current instance.
    std::shared_ptr<db::Connection> SharedConn;
    std::shared_ptr<db::Recordset> SharedRS;
    std::shared_ptr<db::Recordset> SharedRS2;
    std::shared_ptr<cipher::clsSerpent> SharedCipher;
    db::Connection& sharedConn();
    db::Recordset& sharedRS();
    db::Recordset& sharedRS2();
    cipher::clsSerpent& sharedCipher();
    // The last built column list or query text.
    QString SharedSQL;

    // ---- Database kind and paths --------------------------------------------
    QString DBKind;           // "ACCESS" or "SQL"
    QString ConnStrUpper;     // connection string of SharedConn, upper case
    QString AccessDBPath;     // the embedded database file
    QString DBFolder;         // never set; stays empty
    QString DBName;
    QString ImageStoragePath; // image-store root, ending with "/" (or empty)
    QString SystemTempPath;   // the private temporary folder
    QString WorkTempPath;     // "MirlTemp" below it, emptied at every start
};

} // namespace mirl::core
