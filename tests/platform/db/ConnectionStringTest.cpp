#include "platform/db/ConnectionString.h"
#include "platform/base/MirlError.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace mirl;
using db::ConnectionString;

TEST(ConnectionString, ReadsItemsWithoutCaseAndKeepsValues) {
    const ConnectionString cs(
        QStringLiteral(" Driver = {PostgreSQL Unicode} "
                       ";Servername=/run/Pg;DATABASE=Docs;Pwd=\"a;b=c\";noequals;Uid=MixedCase"));
    EXPECT_EQ(cs.value(QStringLiteral("driver")), QStringLiteral("PostgreSQL Unicode"));
    EXPECT_EQ(cs.value(QStringLiteral("servername")), QStringLiteral("/run/Pg"));
    EXPECT_EQ(cs.value(QStringLiteral("Database")), QStringLiteral("Docs"));
    EXPECT_EQ(cs.value(QStringLiteral("PWD")), QStringLiteral("a;b=c"));
    EXPECT_EQ(cs.value(QStringLiteral("uid")), QStringLiteral("MixedCase"));
    EXPECT_FALSE(cs.has(QStringLiteral("noequals")));
    EXPECT_FALSE(cs.isEmbedded());
    EXPECT_EQ(cs.value(QStringLiteral("missing")), QString());
}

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
        if (c.embedded) {
            EXPECT_EQ(cs.embeddedFile(), QString::fromLatin1(c.file)) << c.text;
        }
    }
    EXPECT_EQ(ConnectionString(ConnectionString::forSQLiteFile(QStringLiteral("/a;b/c.db"))).embeddedFile(),
              QStringLiteral("/a;b/c.db"));
}

TEST(ConnectionString, WithValueReplacesOrAppends) {
    const ConnectionString cs(QStringLiteral("Driver={PostgreSQL Unicode};Database=a;Username=u"));
    const ConnectionString changed(cs.withValue(QStringLiteral("database"), QStringLiteral("b")));
    EXPECT_EQ(changed.value(QStringLiteral("Database")), QStringLiteral("b"));
    EXPECT_EQ(changed.value(QStringLiteral("Driver")), QStringLiteral("PostgreSQL Unicode"));
    const ConnectionString added(cs.withValue(QStringLiteral("Password"), QStringLiteral("p;w")));
    EXPECT_EQ(added.value(QStringLiteral("Password")), QStringLiteral("p;w"));
    EXPECT_EQ(added.value(QStringLiteral("Username")), QStringLiteral("u"));
}

TEST(SqlDialect, FieldNamesAreCheckedBeforeQuoting) {
    for (const char* good : {"CLIENT", "MATTER NO", "A_1", "X", "ABCDEFGHIJKLMNOPQR"})
        EXPECT_EQ(db::SqlDialect::postgres().quoteField(QString::fromLatin1(good)),
                  QLatin1Char('"') + QString::fromLatin1(good) + QLatin1Char('"'));
    for (const char* bad : {"", "client", "A\"B", "A;DROP", "ABCDEFGHIJKLMNOPQRS", "DATE-1", "N\xc3\x84ME"}) {
        try {
            db::SqlDialect::sqlite().quoteField(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), db::err::InvalidName);
        }
    }
    EXPECT_THROW(db::SqlDialect::checkedIdentifier(QStringLiteral("tbl x")), MirlError);
    EXPECT_EQ(db::SqlDialect::checkedIdentifier(QStringLiteral("tblMain")), QStringLiteral("tblMain"));
}

TEST(SqlDialect, DatesAreIsoTextOnSQLiteAndValuesOnPostgres) {
    const QDateTime t(QDate(2024, 12, 13), QTime(19, 4, 5));
    EXPECT_EQ(db::SqlDialect::sqlite().dateValue(t).toString(), QStringLiteral("2024-12-13 19:04:05"));
    EXPECT_EQ(db::SqlDialect::sqlite().dateValue(t.addMSecs(250)).toString(),
              QStringLiteral("2024-12-13 19:04:05.250"));
    EXPECT_EQ(db::SqlDialect::postgres().dateValue(t).toDateTime(), t);
    EXPECT_EQ(db::SqlDialect::toDateTime(QStringLiteral("2024-12-13 19:04:05")), t);
    EXPECT_EQ(db::SqlDialect::toDateTime(QStringLiteral("2024-12-13")),
              QDateTime(QDate(2024, 12, 13), QTime(0, 0)));
    EXPECT_TRUE(db::SqlDialect::sqlite().dateValue(QDateTime()).isNull());
}
