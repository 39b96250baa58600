// The search pattern against what the search runs: for a typed value and a
// field's value, the matcher that defines a pattern's meaning and what
// SQLite answers for the very condition the search sends (containsCondition
// on an embedded connection, whose text folding is the program's own) must
// agree. Input: the typed value, a line end, the field's value.

#include "FuzzSupport.h"

#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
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
    const QString typed = input.left(cut);
    const QString value = input.mid(cut + 1);
    if (typed.isEmpty() || !comparable(typed) || !comparable(value)) return 0;

    const bool ours = search::likeMatches(value, QLatin1Char('%') + typed + QLatin1Char('%'));
    // The field's value stands in the condition where the column would.
    QVariantList values{value};
    const QString condition = search::containsCondition(sqlite().dialect(), QStringLiteral("?"), typed, values);
    const QVariant theirs = sqlite().scalar(QStringLiteral("SELECT ") + condition, values);
    fuzz::check(theirs.toBool() == ours, "the search's condition and the pattern matcher disagree");
    return 0;
}
