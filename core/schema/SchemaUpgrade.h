#pragma once
// Brings an older main database up to what the program needs, at every
// connection test of the log-in: the authentication, retention and version
// tables are created when the catalog lacks them, and new version tables are
// seeded so that every existing document stays in the folder views.

namespace mirl::core {

class Outcome;
class Session;

// Creates whichever of tblAuth, tblRet, tblRetLookup, tblVer, tblVerLatest
// and tblArchRoot is missing (a new tblArchRoot gets the roots the archived
// rows name that the installation allows, core/store/ArchiveRoots.h), on the
// database kind DBKind names ("ACCESS" or "SQL", case ignored; any other
// value does nothing). On the embedded kind a new tblAuth
// gets its one row (own log-in, the enciphered empty domain, LoginUserName,
// now). A new tblVerLatest is seeded by UpdateVer on both kinds. On the server
// kind, tables made under another account are handed to the program's login.
// Columns and indexes the schema gained since the database was made are
// added, and account names get the keys the rule of account names compares
// them by. The unique indexes on batch names (on the embedded kind made
// again to ignore the case of every letter) and on the keys of account names
// are made when the names allow it.
// Reports nothing but UpdateVer's failure: a failing step is rolled back and
// the next one runs.
Outcome CheckTables(Session& s);

// Seeds the version tables, one transaction per folder in MainID order: a
// document without a version row becomes version 1 of its own chain (in
// tblVer and tblVerLatest), and an existing chain without a latest row gets
// its highest version as latest. Nothing already there is written twice.
// Stops at the first failure ("UpdateVer: "); the folders done before keep
// their rows. Leaves CurrentMainID at the last folder it seeded.
Outcome UpdateVer(Session& s);

} // namespace mirl::core
