/*
 * Tests the reading and writing of connection strings, the dialect's field-name checks and date
 * conversion, and the connection form that turns a string into fields and back. ConnectionString
 * splits semicolon-separated key=value items, matches keys without case, and accepts braced or
 * double-quoted values; quoted and join write values back so that they read the same again.
 * SqlDialect checks names before quoting them and stores dates as ISO text on SQLite but as date
 * values on PostgreSQL. ConnectionFields::parse sorts a string into one of three kinds, and
 * build() writes it back under fixed key names or throws InvalidProcedureCall.
 */
#include "platform/db/ConnectionString.h"
#include "platform/db/ConnectionFields.h"
#include "platform/base/MirlError.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mirl;
using db::ConnectionString;

TEST(ConnectionString, ReadsItemsWithoutCaseAndKeepsValues) {
    // Spaces around keys and values are trimmed, so " Driver = {PostgreSQL Unicode} " reads as
    // "PostgreSQL Unicode". The double quotes around the Pwd value keep its ";" and "=" from
    // ending the item.
    const ConnectionString cs(
        QStringLiteral(" Driver = {PostgreSQL Unicode} "
                       ";Servername=/run/Pg;DATABASE=Docs;Pwd=\"a;b=c\";noequals;Uid=MixedCase"));
    EXPECT_EQ(cs.value(QStringLiteral("driver")), QStringLiteral("PostgreSQL Unicode"));
    EXPECT_EQ(cs.value(QStringLiteral("servername")), QStringLiteral("/run/Pg"));
    EXPECT_EQ(cs.value(QStringLiteral("Database")), QStringLiteral("Docs"));
    EXPECT_EQ(cs.value(QStringLiteral("PWD")), QStringLiteral("a;b=c"));
    EXPECT_EQ(cs.value(QStringLiteral("uid")), QStringLiteral("MixedCase"));
    // An item with no "=" is dropped rather than stored with an empty value.
    EXPECT_FALSE(cs.has(QStringLiteral("noequals")));
    EXPECT_FALSE(cs.isEmbedded());
    // An absent key gives a null QString, not an error.
    EXPECT_EQ(cs.value(QStringLiteral("missing")), QString());
}

// The provider name is matched without case, and a Jet provider's ".mdb" or ".MDB" file comes back
// as ".db" with backslashes turned into slashes. A DSN or another OLE DB provider is not embedded.
TEST(ConnectionString, EmbeddedKindAndItsFile) {
    struct Case {
        const char* text;
        bool embedded;
        const char* file;
    } cases[] = {
        {"Provider=SQLite;Data Source=/srv/mirl/db/Mirl.db", true, "/srv/mirl/db/Mirl.db"},
        {"provider=sqlite;data source=/x/y.db", true, "/x/y.db"},
        // a Jet provider is read the same way; its .mdb file is our .db file
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/mirl/DB/Mirl.mdb;Persist Security Info=False",
         true, "/srv/mirl/DB/Mirl.db"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Mirl\\db\\DSN.MDB", true, "C:/Mirl/db/DSN.db"},
        {"Provider=SQLite;Data Source={/odd;name/a.db}", true, "/odd;name/a.db"},
        {"DSN=Mirl", false, ""},
        {"Provider=SQLOLEDB;Initial Catalog=DOCS;Data Source=SRV1", false, ""},
    };
    for (const Case& c : cases) {
        const ConnectionString cs(QString::fromLatin1(c.text));
        EXPECT_EQ(cs.isEmbedded(), c.embedded) << c.text;
        // The file is compared only for embedded strings; the other rows leave it empty.
        if (c.embedded) {
            EXPECT_EQ(cs.embeddedFile(), QString::fromLatin1(c.file)) << c.text;
        }
    }
    // forSQLiteFile has to brace a path that holds ";", or the path would end at the semicolon
    // when read back.
    EXPECT_EQ(ConnectionString(ConnectionString::forSQLiteFile(QStringLiteral("/a;b/c.db"))).embeddedFile(),
              QStringLiteral("/a;b/c.db"));
}

// withValue finds the key without case and replaces that item in place. An unknown key is
// appended, every other item is kept, and a value holding ";" is written so it reads back whole.
TEST(ConnectionString, WithValueReplacesOrAppends) {
    const ConnectionString cs(QStringLiteral("Driver={PostgreSQL Unicode};Database=a;Username=u"));
    const ConnectionString changed(cs.withValue(QStringLiteral("database"), QStringLiteral("b")));
    EXPECT_EQ(changed.value(QStringLiteral("Database")), QStringLiteral("b"));
    EXPECT_EQ(changed.value(QStringLiteral("Driver")), QStringLiteral("PostgreSQL Unicode"));
    const ConnectionString added(cs.withValue(QStringLiteral("Password"), QStringLiteral("p;w")));
    EXPECT_EQ(added.value(QStringLiteral("Password")), QStringLiteral("p;w"));
    EXPECT_EQ(added.value(QStringLiteral("Username")), QStringLiteral("u"));
}

TEST(ConnectionString, BracedValuesRoundTrip) {
    // Braces are written only where a value needs them; "}}" inside braces is one "}".
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"a;b", "{a;b}"},
        {"a}b", "{a}}b}"},
        {"a;b}}c{d", "{a;b}}}}c{d}"},
        {"{x}", "{{x}}}"},
        {" padded ", "{ padded }"},
        {"it's=ok", "it's=ok"},
        {"", ""},
    };
    // Each value is checked twice: as quoted writes it, and as it reads back after join. The Uid
    // item after it shows that the braced value ended where it should.
    for (const auto& c : cases) {
        const QString value = QString::fromLatin1(c.value);
        EXPECT_EQ(ConnectionString::quoted(value), QString::fromLatin1(c.written)) << c.value;
        const ConnectionString back(ConnectionString::join({{QStringLiteral("Pwd"), value}, {QStringLiteral("Uid"), QStringLiteral("u")}}));
        EXPECT_EQ(back.value(QStringLiteral("pwd")), value) << c.value;
        EXPECT_EQ(back.value(QStringLiteral("uid")), QStringLiteral("u")) << c.value;
    }
    // A brace left open takes the rest of the text.
    EXPECT_EQ(ConnectionString(QStringLiteral("Pwd={a;b")).value(QStringLiteral("Pwd")), QStringLiteral("a;b"));
    // The "}" in this path has to be doubled inside braces, or reading would stop at it.
    EXPECT_EQ(ConnectionString(ConnectionString::forSQLiteFile(QStringLiteral("/a}b/c.db"))).embeddedFile(),
              QStringLiteral("/a}b/c.db"));
}

// Accepted names use upper-case letters, digits, "_" and spaces, up to 18 characters. The last
// good name has 18, and the same name with one more letter is refused. PostgreSQL wraps an
// accepted name in double quotes.
TEST(SqlDialect, FieldNamesAreCheckedBeforeQuoting) {
    for (const char* good : {"CLIENT", "MATTER NO", "A_1", "X", "ABCDEFGHIJKLMNOPQR"})
        EXPECT_EQ(db::SqlDialect::postgres().quoteField(QString::fromLatin1(good)),
                  QLatin1Char('"') + QString::fromLatin1(good) + QLatin1Char('"'));
    // Refused are: an empty name, lower case, a quote, ";", "-", 19 characters, and a non-ASCII
    // letter.
    for (const char* bad : {"", "client", "A\"B", "A;DROP", "ABCDEFGHIJKLMNOPQRS", "DATE-1", "N\xc3\x84ME"}) {
        try {
            db::SqlDialect::sqlite().quoteField(QString::fromUtf8(bad));
            // Reached only when quoteField returned instead of throwing.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), db::err::InvalidName);
        }
    }
    // checkedIdentifier is stricter than quoteField: it refuses a space, and it returns an
    // accepted name unchanged.
    EXPECT_THROW(db::SqlDialect::checkedIdentifier(QStringLiteral("tbl x")), MirlError);
    EXPECT_EQ(db::SqlDialect::checkedIdentifier(QStringLiteral("tblMain")), QStringLiteral("tblMain"));
}

TEST(SqlDialect, DatesAreIsoTextOnSQLiteAndValuesOnPostgres) {
    const QDateTime t(QDate(2024, 12, 13), QTime(19, 4, 5));
    // SQLite gets text as "yyyy-MM-dd HH:mm:ss". Milliseconds are added only when they are not
    // zero, so adding 250 ms gives the ".250" suffix.
    EXPECT_EQ(db::SqlDialect::sqlite().dateValue(t).toString(), QStringLiteral("2024-12-13 19:04:05"));
    EXPECT_EQ(db::SqlDialect::sqlite().dateValue(t.addMSecs(250)).toString(),
              QStringLiteral("2024-12-13 19:04:05.250"));
    EXPECT_EQ(db::SqlDialect::postgres().dateValue(t).toDateTime(), t);
    // Text with no time reads as midnight.
    EXPECT_EQ(db::SqlDialect::toDateTime(QStringLiteral("2024-12-13 19:04:05")), t);
    EXPECT_EQ(db::SqlDialect::toDateTime(QStringLiteral("2024-12-13")),
              QDateTime(QDate(2024, 12, 13), QTime(0, 0)));
    // A null QDateTime becomes a null value, not text.
    EXPECT_TRUE(db::SqlDialect::sqlite().dateValue(QDateTime()).isNull());
    // Every stored form reads back; what is not a date reads as none.
    const struct {
        const char* text;
        QDateTime expected;
    } forms[] = {{"2024-12-13 19:04:05.250", t.addMSecs(250)},
                 {"2024-12-13T19:04:05", t},
                 {"2024-12-13 19:04", QDateTime(QDate(2024, 12, 13), QTime(19, 4))},
                 {"2024-13-01", QDateTime()},
                 {"2024-12-13 25:04:05", QDateTime()},
                 {"2024-12-1x", QDateTime()},
                 {"not a date", QDateTime()}};
    // Month 13, hour 25 and a non-digit day all read as an invalid QDateTime.
    for (const auto& f : forms)
        EXPECT_EQ(db::SqlDialect::toDateTime(QString::fromLatin1(f.text)), f.expected) << f.text;
}

// Each case reads a string and then builds it again. Server strings are rewritten under fixed
// names: Servername becomes Server, Username becomes Uid, and Password becomes Pwd. Port and
// Sslmode keep their order, and " p " stays braced because of its spaces.
TEST(ConnectionFields, ReadsEachKindAndWritesItBack) {
    using Kind = db::ConnectionFields::Kind;
    const struct {
        const char* text;
        Kind kind;
        const char* main; // file, data-source name or server
        const char* user;
        const char* password;
        const char* written; // what the fields make again
    } cases[] = {
        {"Provider=SQLite;Data Source=/srv/a b/Mirl.db", Kind::File, "/srv/a b/Mirl.db", "", "",
         "Provider=SQLite;Data Source=/srv/a b/Mirl.db"},
        {"Provider=SQLite;Data Source={/srv/a;b}}/Mirl.db}", Kind::File, "/srv/a;b}/Mirl.db", "", "",
         "Provider=SQLite;Data Source={/srv/a;b}}/Mirl.db}"},
        {"DSN=Mirl;Uid=mirluser;Pwd={a;b}}c}", Kind::DataSourceName, "Mirl", "mirluser", "a;b}c",
         "DSN=Mirl;Uid=mirluser;Pwd={a;b}}c}"},
        {"Driver={PostgreSQL Unicode};Servername=/run/pg;Port=5433;Database=Docs;Username=u;Password={ p };"
         "Sslmode=require",
         Kind::Server, "/run/pg", "u", " p ",
         "Driver={PostgreSQL Unicode};Server=/run/pg;Port=5433;Database=Docs;Uid=u;Pwd={ p };Sslmode=require"},
        // The session's own account: no login, no password.
        {"Driver={PostgreSQL Unicode};Server=db.example;Database=Docs", Kind::Server, "db.example", "", "",
         "Driver={PostgreSQL Unicode};Server=db.example;Database=Docs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const db::ConnectionFields f = db::ConnectionFields::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(f.kind, c.kind);
        // The main value lives in a different member for each kind.
        const QString main = c.kind == Kind::File ? f.file : c.kind == Kind::DataSourceName ? f.dsn : f.server;
        EXPECT_EQ(main, QString::fromLatin1(c.main));
        EXPECT_EQ(f.user, QString::fromLatin1(c.user));
        EXPECT_EQ(f.password, QString::fromLatin1(c.password));
        EXPECT_EQ(f.build(), QString::fromLatin1(c.written));
    }
    // A new connection starts as a file, the server kind on the usual driver.
    const db::ConnectionFields empty = db::ConnectionFields::parse(QString());
    EXPECT_EQ(empty.kind, Kind::File);
    EXPECT_EQ(empty.driver, QStringLiteral("PostgreSQL Unicode"));
}

TEST(ConnectionFields, RefusesWhatTheDriverWouldMisread) {
    using Kind = db::ConnectionFields::Kind;
    // A minimal server form that builds without error; each case spoils one field of its own copy.
    auto server = [] {
        db::ConnectionFields f;
        f.kind = Kind::Server;
        f.server = QStringLiteral("db");
        return f;
    };
    // build() refuses ";", "{" or "}" in the server, user, database or driver, a blank server, a
    // port that is not a number or is as large as 70000, and a file or data-source kind with its
    // name left empty.
    const std::pair<const char*, std::function<void(db::ConnectionFields&)>> cases[] = {
        {"server with ;", [](auto& f) { f.server = QStringLiteral("a;b"); }},
        {"no server", [](auto& f) { f.server = QStringLiteral("  "); }},
        {"user with }", [](auto& f) { f.user = QStringLiteral("x}"); }},
        {"database with {", [](auto& f) { f.database = QStringLiteral("{d"); }},
        {"port out of range", [](auto& f) { f.port = QStringLiteral("70000"); }},
        {"port not a number", [](auto& f) { f.port = QStringLiteral("5432a"); }},
        {"driver with }", [](auto& f) { f.driver = QStringLiteral("X}"); }},
        {"no file", [](auto& f) { f.kind = Kind::File; }},
        {"no data-source name", [](auto& f) { f.kind = Kind::DataSourceName; }},
    };
    for (const auto& [what, change] : cases) {
        db::ConnectionFields f = server();
        change(f);
        // Every refusal carries the same number, InvalidProcedureCall.
        EXPECT_EQ(test::errorOf([&] { f.build(); }), err::InvalidProcedureCall) << what;
    }
    // The unchanged form builds with the driver braced and no items for empty fields.
    EXPECT_EQ(server().build(), QStringLiteral("Driver={PostgreSQL Unicode};Server=db"));
}
