#pragma once
// The engines themselves, in process, as the anchor our database layer is
// timed against: SQLite through its C API on the same file (with the same
// SQL functions and collation every connection of ours registers), and
// PostgreSQL through libpq on the same database. A query is prepared, its
// values bound, every row stepped through and every value copied out as
// text, then the statement is freed: the least any program reading the rows
// does. The rows read are kept, so a benchmark can check ours against them.
// The file is written with the same sync level as ours (commits that
// survive a power cut).

#include <QString>
#include <QVariantList>

#include <memory>
#include <string>
#include <vector>

namespace mirl::db {
class Connection;
}

namespace mirl::bench {

// Every value as text; NULL as "" (what the checks compare).
using EngineRows = std::vector<std::vector<std::string>>;

class EngineAnchor {
public:
    // The database that `conn` (one of ours, open) is on; PostgreSQL needs
    // the server's ODBC connection string for the socket and the user.
    static std::unique_ptr<EngineAnchor> open(db::Connection& conn, const QString& serverConnectionString);
    virtual ~EngineAnchor() = default;

    // `sql` with "?" for each value (written as ours is); the rows, in order.
    virtual EngineRows query(const QString& sql, const QVariantList& values) = 0;
    // A statement that returns no rows (BEGIN, DELETE ...), written as
    // query's are; the number of rows it changed.
    virtual long long exec(const QString& sql, const QVariantList& values = {}) = 0;
};

// Ours as the same text the engine gives: dates as "yyyy-MM-dd hh:mm:ss",
// numbers in decimal, NULL as "".
std::string asEngineText(const QVariant& v);

// "" when the rows match; else the first difference, for the error text.
// Date and time values compare to the second (the engines write fractions
// their own way).
std::string compareRows(const EngineRows& engine, const EngineRows& ours);

} // namespace mirl::bench
