// The search pattern against SQLite: for a pattern and a value, the matcher
// that defines a pattern's meaning and what SQLite answers for the statement
// the search sends (GLOB on the lowered value when the pattern has a set,
// else LIKE) must agree. Input: the pattern, a line end, the value.

#include "FuzzSupport.h"

#include "platform/db/Connection.h"
#include "search/Pattern.h"

using namespace mirl;

namespace {

db::Connection& sqlite() {
    static db::Connection* conn = [] {
        auto* c = new db::Connection;
        c->openEmbedded(fuzz::freshDir() + QStringLiteral("/patterns.db"), true);
        return c;
    }();
    return *conn;
}

// Characters both sides count alike: no NUL (SQLite ends a text there) and
// no surrogate pairs (the matcher counts UTF-16 units, SQLite code points).
bool comparable(const QString& s) {
    for (const QChar c : s)
        if (c.isNull() || c.isSurrogate()) return false;
    return s.size() <= 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString input = QString::fromUtf8(fuzz::bytes(data, size));
    const qsizetype cut = input.indexOf(QLatin1Char('\n'));
    if (cut < 0) return 0;
    const QString pattern = input.left(cut);
    const QString value = input.mid(cut + 1);
    if (pattern.isEmpty() || !comparable(pattern) || !comparable(value)) return 0;

    const QList<search::PatternToken> tokens = search::parsePattern(pattern);
    const bool ours = search::likeMatches(value, pattern);
    // The statement's shape as the search builds it for SQLite.
    const QVariant theirs =
        search::hasSet(tokens)
            ? sqlite().scalar(QStringLiteral("SELECT lower(CAST(? AS TEXT)) GLOB ?"), {value, search::toSqliteGlob(tokens)})
            : sqlite().scalar(QStringLiteral("SELECT CAST(? AS TEXT) LIKE ?"), {value, pattern});
    fuzz::check(theirs.toBool() == ours, "SQLite and the pattern matcher disagree");
    return 0;
}
