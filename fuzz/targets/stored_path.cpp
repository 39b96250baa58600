// Which file a row names, read by its two readers: the program's rule
// (namedPath) and the condition of the index that holds the rows the index
// on ImagePath would not find by the file they name (oddlySpeltPaths), on
// an embedded connection. A path the condition passes over must be spelt
// as the program writes the path it names, with "/" or with "\"
// throughout; and the rule's own answer, read again, names that file.
// Input: the stored path.

#include "FuzzSupport.h"

#include "core/store/RowPaths.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"

using namespace mirl;

namespace {

db::Connection& sqlite() {
    static db::Connection* conn = [] {
        auto* c = new db::Connection;
        c->openEmbedded(fuzz::freshDir() + QStringLiteral("/paths.db"), true);
        // The column as the schema declares it.
        c->exec(
            QStringLiteral("CREATE TABLE tblDocPath (ImagePath TEXT COLLATE NOCASE, ObjectPath TEXT COLLATE "
                           "NOCASE)"));
        return c;
    }();
    return *conn;
}

// Characters both sides count alike: no NUL (SQLite ends a text there) and
// no lone surrogate (it has no UTF-8 form).
bool comparable(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isNull()) return false;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (s[i].isSurrogate()) return false;
    }
    return s.size() <= 256;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString stored = QString::fromUtf8(fuzz::bytes(data, size));
    if (!comparable(stored)) return 0;
    const QString named = core::namedPath(stored);
    if (named.isEmpty()) return 0;
    // Cleaned, it names itself; only a blank at an end would go again.
    if (named == named.trimmed())
        fuzz::check(core::namedPath(named) == named, "a named path names another file read again");
    fuzz::check(core::namesFile(stored, named), "a stored path does not name the file it names");
    for (const QString& part : named.split(QLatin1Char('/')))
        fuzz::check(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."),
                    "a named path keeps an empty, \".\" or \"..\" part");

    db::Connection& conn = sqlite();
    conn.exec(QStringLiteral("DELETE FROM tblDocPath"));
    conn.exec(QStringLiteral("INSERT INTO tblDocPath (ImagePath) VALUES (?)"), {stored});
    const bool odd =
        conn.scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE ") + db::schema::oddlySpeltPaths())
            .toInt() == 1;
    if (!odd) {
        const QString back = QString(named).replace(QLatin1Char('/'), QLatin1Char('\\'));
        fuzz::check(stored == named || stored == back,
                    "a path the index of odd spellings passes over is not spelt as the program writes it");
    }
    return 0;
}
