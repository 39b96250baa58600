#include "platform/db/Connection.h"
#include "platform/base/MirlError.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "tests/support/DbFixture.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WriterSeams.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>


#include <gtest/gtest.h>

#include <cstdio>

using namespace mirl;
using mirl::test::DbTest;

namespace {

class ConnectionTest : public DbTest {
protected:
    void makePeople() {
        const auto& d = conn().dialect();
        conn().exec(QStringLiteral("CREATE TABLE people (%1, name %2%3, born %4, n %5)")
                        .arg(d.autoNumberColumn(QStringLiteral("id")), d.textType(20),
                             d.textCheck(QStringLiteral("name"), 20), d.dateTimeType(), d.integerType()));
    }
};

} // namespace

TEST_P(ConnectionTest, KindDialectAndName) {
    EXPECT_TRUE(conn().isOpen());
    EXPECT_EQ(conn().kind(), isPostgres() ? QStringLiteral("SQL") : QStringLiteral("ACCESS"));
    EXPECT_EQ(conn().dialect().isPostgres(), isPostgres());
    EXPECT_FALSE(conn().databaseName().isEmpty());
    conn().close();
    EXPECT_FALSE(conn().isOpen());
    EXPECT_EQ(conn().kind(), QString());
    EXPECT_EQ(test::errorOf([&] { conn().exec(QStringLiteral("SELECT 1")); }), db::err::ObjectClosed);
}

TEST_P(ConnectionTest, BoundValuesKeepApostrophesAndTextComparesWithoutCase) {
    makePeople();
    const QDateTime born(QDate(1970, 1, 2), QTime(3, 4, 5, 678));
    const qint64 id1 =
        conn().insertReturningId(QStringLiteral("INSERT INTO people (name, born, n) VALUES (?, ?, ?)"),
                                 {QStringLiteral("O'Brien"), born, QVariant()}, QStringLiteral("id"));
    const qint64 id2 = conn().insertReturningId(
        QStringLiteral("INSERT INTO people (name, born, n) VALUES (?, ?, ?)"),
        {QStringLiteral("');DROP TABLE people"), QVariant(), 7}, QStringLiteral("id"));
    EXPECT_GT(id1, 0);
    EXPECT_EQ(id2, id1 + 1);

    db::Recordset rs = conn().query(QStringLiteral("SELECT id, name, born, n FROM people WHERE name = ?"),
                                    {QStringLiteral("o'BRIEN")});
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.text(QStringLiteral("NAME")), QStringLiteral("O'Brien"));
    EXPECT_EQ(rs.value(QStringLiteral("born")).toDateTime(), born);
    EXPECT_TRUE(rs.isNull(QStringLiteral("n")));
    EXPECT_EQ(rs.text(QStringLiteral("n")), QString());

    EXPECT_EQ(conn()
                  .query(QStringLiteral("SELECT id FROM people WHERE name LIKE ?"), {QStringLiteral("o'b%")})
                  .recordCount(),
              1);
    EXPECT_EQ(
        conn()
            .query(QStringLiteral("SELECT id FROM people WHERE name LIKE ?"), {QStringLiteral("_'B_IEN")})
            .recordCount(),
        1);
    EXPECT_EQ(conn()
                  .query(QStringLiteral("SELECT id FROM people WHERE ") +
                             conn().dialect().ciEquals(QStringLiteral("name")),
                         {QStringLiteral("');drop table PEOPLE")})
                  .recordCount(),
              1);
    // dates compare as dates
    EXPECT_EQ(conn()
                  .query(QStringLiteral("SELECT id FROM people WHERE born < ?"),
                         {QDateTime(QDate(1970, 1, 3), QTime(0, 0))})
                  .recordCount(),
              1);
    EXPECT_EQ(conn()
                  .query(QStringLiteral("SELECT id FROM people WHERE born > ?"), {QDate(1970, 1, 3)})
                  .recordCount(),
              0);
    EXPECT_EQ(conn().exec(QStringLiteral("UPDATE people SET n = ? WHERE n IS NULL"), {1}), 1);

    // one prepared statement, many rows
    const QList<QVariantList> rows{
        {QStringLiteral("a'1"), 1}, {QStringLiteral("b"), QVariant()}, {QStringLiteral("c"), 3}};
    EXPECT_EQ(conn().execMany(QStringLiteral("INSERT INTO people (name, n) VALUES (?, ?)"), rows), 3);
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT count(*) FROM people WHERE n IS NULL AND name = 'B'")).toInt(),
        1);
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT n FROM people WHERE name = ?"), {QStringLiteral("A'1")}).toInt(),
        1);
}

// A list and a single value bind the same way: a null text is NULL, and a
// number takes the type of where it stands, as a text would.
TEST_P(ConnectionTest, ListsAndSingleValuesBindValuesAlike) {
    const QString isNull =
        QStringLiteral("SELECT CASE WHEN CAST(? AS varchar(400)) IS NULL THEN 'null' ELSE 'value' END");
    const QString coalesce = QStringLiteral("SELECT coalesce(?, 'none')");
    const QString echo = QStringLiteral("SELECT CAST(? AS varchar(400))");
    const QString longText(300, QLatin1Char('x'));
    const struct {
        QString sql;
        QVariant value;
        QString expected;
    } cases[] = {
        {isNull, QVariant(QString()), QStringLiteral("null")},
        {isNull, QVariant(QMetaType::fromType<QString>()), QStringLiteral("null")},
        {isNull, QVariant(QMetaType::fromType<int>()), QStringLiteral("null")},
        {isNull, QStringLiteral(""), QStringLiteral("value")},
        {coalesce, 7, QStringLiteral("7")},
        {coalesce, qint64(5000000000), QStringLiteral("5000000000")},
        {coalesce, QVariant(QString()), QStringLiteral("none")},
        {echo, longText, longText},
        {echo, QStringLiteral("Zoë's"), QStringLiteral("Zoë's")},
    };
    for (const auto& c : cases) {
        const db::Recordset rs = conn().query(c.sql, {c.value});
        ASSERT_EQ(rs.recordCount(), 1) << c.sql.toStdString();
        EXPECT_EQ(rs.valueAt(0, 0).toString(), c.expected) << c.sql.toStdString() << " " << c.value.typeName();
        EXPECT_EQ(conn().scalar(c.sql, {c.value}).toString(), c.expected)
            << c.sql.toStdString() << " " << c.value.typeName();
    }
}

TEST_P(ConnectionTest, TextComparesWithoutTheCaseOfAnyLetterAsTheServerFoldsIt) {
    makePeople();
    for (const char* name : {"Müller", "ΟΔΟΣ", "Straße", "Ōsaka", "o"})
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"), {QString::fromUtf8(name)});
    const db::SqlDialect& d = conn().dialect();
    const struct {
        QString condition;
        const char* value;
        const char* found; // names joined with "|", in insertion order
    } cases[] = {
        {d.ciEquals(QStringLiteral("name")), "MÜLLER", "Müller"},
        {d.ciEquals(QStringLiteral("name")), "οδοσ", "ΟΔΟΣ"},
        {d.ciEquals(QStringLiteral("name")), "STRASSE", ""}, // nothing expands
        {d.ciLike(QStringLiteral("name")), "%ü%", "Müller"},
        {d.ciLike(QStringLiteral("name")), "ō%", "Ōsaka"},
        {d.ciLike(QStringLiteral("name")), "%o%", "o"}, // accents stay
        {d.lowerCase(QStringLiteral("name")) + QStringLiteral(" = ?"), "straße", "Straße"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(QStringLiteral("SELECT name FROM people WHERE %1 ORDER BY id").arg(c.condition),
                       {QString::fromUtf8(c.value)})
                      .join(QLatin1Char('|')),
                  QString::fromUtf8(c.found))
            << c.condition.toStdString() << " " << c.value;
    if (isPostgres()) return;
    // Text that is not valid UTF-8 folds its letters and keeps its other bytes.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT hex(unicode_lower(CAST(? AS TEXT)))"),
                            {QByteArray("\xC3(\xFF\xF0\x90" "A\xC3\x84")})
                  .toString(),
              QStringLiteral("C328FFF09061C3A4"));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT CAST(? AS TEXT) = CAST(? AS TEXT) COLLATE UNICODE_NOCASE"),
                            {QByteArray("\xFF\xC3\x84"), QByteArray("\xFF\xC3\xA4")})
                  .toInt(),
              1);
}

TEST_P(ConnectionTest, ErrorsCarryTheNumbersCallersBranchOn) {
    makePeople();
    EXPECT_EQ(test::errorOf([&] { conn().query(QStringLiteral("SELECT AuthMode FROM tblauth")); }),
              db::err::TableNotFound);
    EXPECT_EQ(test::errorOf([&] { conn().query(QStringLiteral("SELECT nosuch FROM people")); }),
              db::err::CommandError);
    // a quoted field name that does not exist is an error, never a text constant
    EXPECT_EQ(test::errorOf(
                  [&] { conn().query(QStringLiteral("SELECT id FROM people WHERE \"NOSUCH\" = 'NOSUCH'")); }),
              db::err::CommandError);
    EXPECT_EQ(test::errorOf([&] {
                  conn().exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"),
                              {QString(21, QLatin1Char('x'))});
              }),
              db::err::IntegrityViolation);
    try {
        conn().query(QStringLiteral("SELECT * FROM tblMissing"));
        FAIL();
    } catch (const MirlError& e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("tblmissing"), Qt::CaseInsensitive)) << e.what();
    }
}

TEST_P(ConnectionTest, TransactionGuardRollsBackEveryFailurePath) {
    makePeople();
    auto count = [&] { return conn().scalar(QStringLiteral("SELECT count(*) FROM people")).toInt(); };
    try {
        db::Transaction tx(conn());
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES ('a')"));
        conn().exec(QStringLiteral("INSERT INTO nosuch (x) VALUES (1)")); // throws
        tx.commit();
    } catch (const MirlError&) {
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count(), 0);

    {
        db::Transaction tx(conn());
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES ('b')"));
        // an early return without commit
    }
    EXPECT_EQ(count(), 0);

    // A failed inner unit is undone alone; the outer one goes on and commits.
    {
        db::Transaction outer(conn());
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES ('c')"));
        try {
            db::Transaction inner(conn());
            conn().exec(QStringLiteral("INSERT INTO people (name) VALUES ('d')"));
            conn().exec(QStringLiteral("SELECT * FROM nosuch"));
            inner.commit();
        } catch (const MirlError&) {
        }
        EXPECT_EQ(conn().transactionDepth(), 1);
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES ('e')"));
        outer.commit();
    }
    db::Recordset rs = conn().query(QStringLiteral("SELECT name FROM people ORDER BY id"));
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.text(QStringLiteral("name")), QStringLiteral("c"));
    rs.moveNext();
    EXPECT_EQ(rs.text(QStringLiteral("name")), QStringLiteral("e"));

    // A second connection sees only committed rows.
    db::Connection other;
    other.open(connectionString());
    db::Transaction tx(conn());
    conn().exec(QStringLiteral("INSERT INTO people (name) VALUES ('f')"));
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT count(*) FROM people")).toInt(), 2);
    tx.commit();
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT count(*) FROM people")).toInt(), 3);
}

// A statement that failed inside a transaction and was caught there: the
// commit keeps every other write or says it kept none, never reports
// success for writes the engine dropped. On the server the failure ends the
// whole transaction; a caller that goes on after a failure opens a level of
// its own for it (see TransactionGuardRollsBackEveryFailurePath).
TEST_P(ConnectionTest, ACommitAfterACaughtFailureKeepsEveryWriteOrFails) {
    makePeople();
    auto count = [&] { return conn().scalar(QStringLiteral("SELECT count(*) FROM people")).toInt(); };
    const auto insert = [&](const char* name) {
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"), {QString::fromLatin1(name)});
    };
    const auto failingStatement = [&] {
        EXPECT_THROW(conn().exec(QStringLiteral("INSERT INTO nosuch (x) VALUES (1)")), MirlError);
    };
    int expected = 0;
    {
        db::Transaction tx(conn());
        insert("a");
        failingStatement();
        bool committed = true;
        try {
            tx.commit();
        } catch (const MirlError&) {
            committed = false;
        }
        EXPECT_EQ(committed, !isPostgres());
        expected += committed ? 1 : 0;
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count(), expected);

    // The same one level down: neither level commits what the server dropped.
    {
        db::Transaction outer(conn());
        insert("b");
        db::Transaction inner(conn());
        insert("c");
        failingStatement();
        bool committed = true;
        try {
            inner.commit();
            outer.commit();
        } catch (const MirlError&) {
            committed = false;
        }
        EXPECT_EQ(committed, !isPostgres());
        expected += committed ? 2 : 0;
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count(), expected);

    // The connection goes on as new.
    db::Transaction tx(conn());
    insert("d");
    tx.commit();
    EXPECT_EQ(count(), expected + 1);
}

// A table is found once another connection has made it, and not once this
// one has rolled its making back or dropped it.
TEST_P(ConnectionTest, TablesAreFoundAsTheyComeAndGo) {
    db::Connection other;
    other.open(connectionString());
    EXPECT_FALSE(conn().hasTable(QStringLiteral("later")));
    other.exec(QStringLiteral("CREATE TABLE later (x integer)"));
    EXPECT_TRUE(conn().hasTable(QStringLiteral("LATER")));
    {
        db::Transaction t(conn());
        conn().exec(QStringLiteral("CREATE TABLE undone (x integer)"));
        EXPECT_TRUE(conn().hasTable(QStringLiteral("undone")));
    }
    EXPECT_FALSE(conn().hasTable(QStringLiteral("undone")));
    conn().exec(QStringLiteral("DROP TABLE later"));
    EXPECT_FALSE(conn().hasTable(QStringLiteral("later")));
    EXPECT_FALSE(other.hasTable(QStringLiteral("later")));
}

TEST_P(ConnectionTest, RecordsetNavigationAndFields) {
    makePeople();
    db::Recordset empty = conn().query(QStringLiteral("SELECT id, name FROM people"));
    EXPECT_TRUE(empty.isOpen());
    EXPECT_TRUE(empty.bof());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.recordCount(), 0);
    EXPECT_EQ(empty.fieldCount(), 2);
    EXPECT_EQ(test::errorOf([&] { empty.value(0); }), db::err::NoCurrentRow);

    for (const char* n : {"ann", "bob", "cy"})
        conn().exec(QStringLiteral("INSERT INTO people (name, n) VALUES (?, ?)"),
                    {QString::fromLatin1(n), 1});
    db::Recordset rs = conn().query(QStringLiteral("SELECT id, name, born, n FROM people ORDER BY id"));
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_FALSE(rs.bof());
    EXPECT_EQ(rs.absolutePosition(), 1);
    QStringList seen;
    for (; !rs.eof(); rs.moveNext())
        seen << rs.text(QStringLiteral("Name"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")}));
    EXPECT_EQ(rs.absolutePosition(), -3);
    EXPECT_EQ(test::errorOf([&] { rs.moveNext(); }), db::err::NoCurrentRow);
    rs.movePrevious();
    EXPECT_EQ(rs.text(QStringLiteral("NAME")), QStringLiteral("cy"));
    rs.moveFirst();
    rs.movePrevious();
    EXPECT_TRUE(rs.bof());
    rs.moveLast();
    EXPECT_EQ(rs.absolutePosition(), 3);
    rs.setAbsolutePosition(2);
    EXPECT_EQ(rs.value(1).toString(), QStringLiteral("bob"));

    // Rows changed in the result only: a value set, a row taken out.
    rs.setValueAt(2, 3, 9);
    rs.removeRow(0);
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.value(1).toString(), QStringLiteral("bob")); // the current row moved up with the rows
    EXPECT_EQ(rs.valueAt(0, 1).toString(), QStringLiteral("bob"));
    EXPECT_EQ(rs.valueAt(1, 3).toInt(), 9);
    EXPECT_EQ(test::errorOf([&] { rs.valueAt(2, 0); }), db::err::ItemNotFound);
    rs.setAbsolutePosition(2);

    // fields by position, without case by name, with their type numbers and sizes
    EXPECT_EQ(rs.field(0).name.toLower(), QStringLiteral("id"));
    EXPECT_EQ(rs.field(QStringLiteral("ID")).type, db::type::Integer);
    EXPECT_EQ(rs.field(QStringLiteral("name")).type, db::type::VarWChar);
    EXPECT_EQ(rs.field(QStringLiteral("name")).definedSize, 20);
    EXPECT_EQ(rs.field(QStringLiteral("born")).type, isPostgres() ? db::type::DBTimeStamp : db::type::Date);
    EXPECT_EQ(test::errorOf([&] { rs.value(QStringLiteral("nosuch")); }), db::err::ItemNotFound);
    EXPECT_EQ(test::errorOf([&] { rs.field(4); }), db::err::ItemNotFound);
    rs.close();
    EXPECT_FALSE(rs.isOpen());
    EXPECT_EQ(test::errorOf([&] { rs.moveFirst(); }), db::err::ObjectClosed);
}

TEST_P(ConnectionTest, RowsKeepEachValuesTypeAndDatesReadAsDates) {
    makePeople();
    const QDateTime born(QDate(2004, 3, 1), QTime(9, 30));
    conn().exec(QStringLiteral("INSERT INTO people (name, born, n) VALUES (?, ?, ?)"),
                {QStringLiteral("Zoë"), born, 5000000});
    conn().exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"), {QStringLiteral("none")});
    const db::Recordset rs = conn().query(
        QStringLiteral("SELECT name, born, n, n * 2.5 AS \"HALF\", n + 1 AS more FROM people ORDER BY id"));
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.valueAt(0, 0).toString(), QStringLiteral("Zoë"));
    EXPECT_EQ(rs.valueAt(0, 1).toDateTime(), born);
    EXPECT_EQ(rs.value(QStringLiteral("born")).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(rs.valueAt(0, 2).toLongLong(), 5000000);
    EXPECT_DOUBLE_EQ(rs.valueAt(0, 3).toDouble(), 12500000.0);
    EXPECT_EQ(rs.field(3).name, QStringLiteral("HALF"));
    EXPECT_EQ(rs.field(4).type, db::type::Integer);
    for (int c = 1; c < 5; ++c)
        EXPECT_TRUE(rs.valueAt(1, c).isNull()) << c;
    // A list handed over row by row gives the same values.
    QList<QVariantList> rows;
    conn().forEachRow(QStringLiteral("SELECT name, n FROM people WHERE n > ?"), {1}, [&](const QVariantList& r) {
        rows << r;
        return true;
    });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("Zoë"));
    EXPECT_EQ(rows[0][1].toLongLong(), 5000000);
    // Every column as the whole result reads it; the date as a date on the
    // server, as stored text on the file.
    rows.clear();
    conn().forEachRow(
        QStringLiteral("SELECT name, born, n, n * 2.5 AS \"HALF\", n + 1 AS more FROM people ORDER BY id"), {},
        [&](const QVariantList& r) {
            rows << r;
            return true;
        });
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(db::SqlDialect::toDateTime(rows[0][1]), born);
    if (isPostgres()) {
        EXPECT_EQ(rows[0][1].typeId(), QMetaType::QDateTime);
    }
    for (int c = 0; c < 5; ++c) {
        if (c != 1) {
            EXPECT_EQ(rows[0][c], rs.valueAt(0, c)) << c;
        }
        EXPECT_TRUE(c == 0 || rows[1][c].isNull()) << c;
    }
}

TEST_P(ConnectionTest, CatalogGivesTablesColumnsTypesAndSizes) {
    makePeople();
    EXPECT_TRUE(conn().hasTable(QStringLiteral("PEOPLE")));
    EXPECT_FALSE(conn().hasTable(QStringLiteral("nosuch")));
    EXPECT_TRUE(conn().tables().contains(QStringLiteral("people")));
    EXPECT_FALSE(conn().tables().contains(QStringLiteral("sqlite_sequence")));

    const QList<db::ColumnInfo> cols = conn().columns(QStringLiteral("People"));
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols[0].name.toLower(), QStringLiteral("id"));
    EXPECT_TRUE(cols[0].autoNumber);
    EXPECT_EQ(cols[0].type, db::type::Integer);
    EXPECT_EQ(cols[1].type, db::type::VarWChar);
    EXPECT_EQ(cols[1].size, 20);
    EXPECT_FALSE(cols[1].autoNumber);
    EXPECT_EQ(cols[2].type, isPostgres() ? db::type::DBTimeStamp : db::type::Date);
    EXPECT_TRUE(conn().columns(QStringLiteral("nosuch")).isEmpty());

    // A column the field designer adds on another workstation is seen at once, with its size.
    EXPECT_FALSE(conn().hasColumn(QStringLiteral("people"), QStringLiteral("MATTER NO")));
    {
        db::Connection designer;
        designer.open(connectionString());
        designer.exec(QStringLiteral("ALTER TABLE people ADD ") +
                      designer.dialect().fieldColumn(QStringLiteral("MATTER NO"), db::type::VarWChar, 30));
    }
    EXPECT_TRUE(conn().hasColumn(QStringLiteral("people"), QStringLiteral("MATTER NO")));
    EXPECT_EQ(conn().columns(QStringLiteral("people")).last().size, 30);
    conn().exec(QStringLiteral("INSERT INTO people (\"MATTER NO\") VALUES (?)"), {QStringLiteral("M-1")});
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT count(*) FROM people WHERE \"MATTER NO\" = 'm-1'")).toInt(), 1);
}

// Statements and column lists are kept between calls; what they give must
// follow every change of the schema, undone ones included.
TEST_P(ConnectionTest, KeptStatementsAndColumnsFollowTheSchema) {
    makePeople();
    const auto names = [&] {
        QStringList out;
        for (const db::ColumnInfo& c : conn().columns(QStringLiteral("people")))
            out << c.name.toLower();
        return out;
    };
    const QString all = QStringLiteral("SELECT * FROM people");
    EXPECT_EQ(conn().query(all).fieldCount(), 4);
    EXPECT_EQ(names().size(), 4);

    // A column added and undone here, then another added by another
    // station: the schema version comes back to the same number with other
    // columns.
    const auto add = [&](db::Connection& c, const QString& column) {
        c.exec(QStringLiteral("ALTER TABLE people ADD ") + c.dialect().fieldColumn(column, db::type::VarWChar, 10));
    };
    {
        db::Transaction t(conn());
        add(conn(), QStringLiteral("GONE"));
        EXPECT_TRUE(names().contains(QStringLiteral("gone")));
        EXPECT_EQ(conn().query(all).fieldCount(), 5);
    }
    {
        db::Connection other;
        other.open(connectionString());
        add(other, QStringLiteral("KEPT"));
    }
    EXPECT_EQ(names().mid(4), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(conn().query(all).field(4).name.toLower(), QStringLiteral("kept"));

    conn().exec(QStringLiteral("ALTER TABLE people DROP COLUMN \"KEPT\""));
    EXPECT_EQ(names().size(), 4);
    EXPECT_EQ(conn().query(all).fieldCount(), 4);

    // The same statement run again while its rows are being read.
    for (const char* n : {"ann", "bob"})
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"), {QString::fromLatin1(n)});
    const QString byName = QStringLiteral("SELECT name FROM people WHERE name <> ? ORDER BY name");
    QStringList pairs;
    conn().forEachRow(byName, {QStringLiteral("-")}, [&](const QVariantList& outer) {
        const db::Recordset inner = conn().query(byName, {outer[0]});
        pairs << outer[0].toString() + QLatin1Char('-') + inner.valueAt(0, 0).toString();
        return true;
    });
    EXPECT_EQ(pairs, (QStringList{QStringLiteral("ann-bob"), QStringLiteral("bob-ann")}));
}

// Texts written through the statements kept prepared read back whole, the
// same in a result as row by row, and outlive the result and its copies.
TEST_P(ConnectionTest, TextsWrittenAndReadKeepEveryCharacter) {
    conn().exec(QStringLiteral("CREATE TABLE texts (k %1, t %2)")
                    .arg(conn().dialect().integerType(), isPostgres() ? QStringLiteral("text") : QStringLiteral("TEXT")));
    const QList<QString> texts{QString(),
                               QStringLiteral(""),
                               QStringLiteral("Zoë"),
                               QString(QChar(0xFEFF)) + QStringLiteral("marked"),
                               QStringLiteral("\U0001F4C4 file"),
                               QString(40000, QLatin1Char('x')) + QStringLiteral("end"),
                               QStringLiteral("after the long one")};
    for (int k = 0; k < texts.size(); ++k)
        conn().exec(QStringLiteral("INSERT INTO texts (k, t) VALUES (?, ?)"), {k, texts[k]});
    QString sql = QStringLiteral("SELECT k, t FROM texts");
    if (!isPostgres()) {
        // Bytes that are not UTF-8 read as the string decoder reads them.
        conn().exec(QStringLiteral("INSERT INTO texts (k, t) VALUES (99, CAST(x'ff41c3' AS TEXT))"));
    }
    sql += QStringLiteral(" ORDER BY k");
    QList<QVariant> plain; // the values as single strings give them
    conn().forEachRow(sql, {}, [&](const QVariantList& row) {
        plain << row[1];
        return true;
    });
    ASSERT_EQ(plain.size(), texts.size() + (isPostgres() ? 0 : 1));
    QString kept;
    {
        const db::Recordset rs = conn().query(sql);
        db::Recordset copy = rs;
        ASSERT_EQ(copy.recordCount(), plain.size());
        for (int r = 0; r < copy.recordCount(); ++r) {
            const QVariant v = copy.valueAt(r, 1);
            EXPECT_EQ(v.typeId(), QMetaType::QString) << r;
            EXPECT_EQ(v.isNull(), plain[r].isNull()) << r;
            // (The server kind's two readers differ in an empty text's
            // nullness and a leading byte order mark.)
            if (!isPostgres()) {
                EXPECT_EQ(v.toString().isNull(), plain[r].toString().isNull()) << r;
                EXPECT_EQ(v.toString(), plain[r].toString()) << r;
            }
            // (A leading byte order mark does not come back, as before.)
            if (r < texts.size() && r != 3) {
                EXPECT_EQ(v.toString(), texts[r]) << r;
            }
        }
        kept = copy.valueAt(5, 1).toString();
    }
    EXPECT_EQ(kept, texts[5]);
}

// A list longer than the rows the server kind fetches at once, with texts
// just within and beyond the room it keeps for a text, byte arrays longer
// than a piece and NULLs, reads every value as written.
TEST_P(ConnectionTest, LongListsReadEveryValueOfEveryRow) {
    const auto& d = conn().dialect();
    conn().exec(QStringLiteral("CREATE TABLE blocks (k %1, t %2, b %3, d %4, x %5)")
                    .arg(d.integerType(), d.memoType(), isPostgres() ? QStringLiteral("bytea") : QStringLiteral("BLOB"),
                         d.dateTimeType(), d.doubleType()));
    const QDateTime start(QDate(2004, 3, 1), QTime(9, 30));
    const auto text = [](int k) -> QString {
        switch (k % 6) {
        case 0: return QString();
        case 1: return QStringLiteral("");
        case 2: return QStringLiteral("Zoë %1").arg(k);
        case 3: return QString(128, QLatin1Char('a'));
        case 4: return QString(129, QLatin1Char('b'));
        default: return QString(1000, QChar(0x00E9)) + QString::number(k);
        }
    };
    const auto bytes = [](int k) { return k % 4 == 0 ? QByteArray() : QByteArray(k % 7 * 1000 + 1, char(k)); };
    const auto when = [&start](int k) { return k % 5 == 0 ? QDateTime() : start.addSecs(k * 3600).addMSecs(k); };
    constexpr int kRows = 300;
    QList<QVariantList> rows;
    for (int k = 0; k < kRows; ++k)
        rows.append({k, text(k).isNull() ? QVariant() : QVariant(text(k)),
                     bytes(k).isNull() ? QVariant() : QVariant(bytes(k)), when(k).isValid() ? QVariant(when(k)) : QVariant(),
                     k * 0.5});
    {
        db::Transaction t(conn());
        conn().execMany(QStringLiteral("INSERT INTO blocks (k, t, b, d, x) VALUES (?, ?, ?, ?, ?)"), rows);
        t.commit();
    }
    const db::Recordset rs = conn().query(QStringLiteral("SELECT k, t, b, d, x FROM blocks ORDER BY k"));
    ASSERT_EQ(rs.recordCount(), kRows);
    for (int k = 0; k < kRows; ++k) {
        EXPECT_EQ(rs.valueAt(k, 0).toInt(), k);
        EXPECT_EQ(rs.valueAt(k, 1).isNull(), text(k).isNull()) << k;
        EXPECT_EQ(rs.valueAt(k, 1).toString(), text(k)) << k;
        EXPECT_EQ(rs.valueAt(k, 2).isNull(), bytes(k).isNull()) << k;
        EXPECT_EQ(rs.valueAt(k, 2).toByteArray(), bytes(k)) << k;
        EXPECT_EQ(rs.valueAt(k, 3).isNull(), !when(k).isValid()) << k;
        if (when(k).isValid()) {
            EXPECT_EQ(rs.valueAt(k, 3).toDateTime(), when(k)) << k;
        }
        EXPECT_DOUBLE_EQ(rs.valueAt(k, 4).toDouble(), k * 0.5) << k;
    }
}

// A statement read on every load stays prepared however many others come
// between: it is parsed once.
TEST(EmbeddedConnection, StatementsInUseStayPrepared) {
    db::Connection c;
    c.openEmbedded(test::freshDir() + QStringLiteral("/kept.db"), true);
    c.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    const QString often = QStringLiteral("SELECT count(*) FROM t WHERE x > ?");
    for (int i = 0; i < 200; ++i) {
        c.scalar(often, {i});
        c.scalar(QStringLiteral("SELECT %1 FROM t").arg(i));
    }
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT run FROM sqlite_stmt WHERE sql = ?"), {often}).toInt(), 200);
}

// A short row of a hand-made result reads as NULLs, not past its end.
TEST(Recordset, ShortRowsReadAsNull) {
    const db::Recordset rs({{QStringLiteral("a"), db::type::Integer, 4}, {QStringLiteral("b"), db::type::VarWChar, 9}},
                           {{1}, {2, QStringLiteral("two")}});
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_TRUE(rs.valueAt(0, 1).isNull());
    EXPECT_EQ(rs.valueAt(1, 1).toString(), QStringLiteral("two"));
}

TEST(EmbeddedConnection, KeptStatementsLetTheFileClose) {
    const QString file = test::freshDir() + QStringLiteral("/kept.db");
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                const QString& text) {
        if (type >= QtWarningMsg) warnings << text;
    });
    {
        db::Connection c;
        c.openEmbedded(file, true);
        c.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
        c.query(QStringLiteral("SELECT x FROM t"));
        c.columns(QStringLiteral("t"));
        // A second statement in the text is refused, not left out unseen.
        EXPECT_EQ(test::errorOf([&] { c.exec(QStringLiteral("INSERT INTO t VALUES (2); DROP TABLE t")); }),
                  db::err::CommandError);
        EXPECT_TRUE(c.hasTable(QStringLiteral("t")));
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
        c.close();
        // Closed for good: the file can be opened exclusively.
        db::Connection again;
        again.openEmbedded(file);
        again.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        again.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        EXPECT_EQ(again.query(QStringLiteral("SELECT x FROM t")).valueAt(0, 0).toInt(), 1);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Another station holds the file's write lock: a write waits for it only to
// its bound, on the clock the wait is measured by (here one the test moves
// on at each turn), and then gives up in words, writing nothing. The holder
// lets go only once the wait has gone on past its bound.
TEST(EmbeddedConnection, AWaitForAnotherStationsLockEndsAtItsBound) {
    const QString file = test::freshDir() + QStringLiteral("/held.db");
    db::Connection holder, waiter;
    holder.openEmbedded(file, true);
    holder.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    waiter.openEmbedded(file);
    const test::LockWait bound(300);
    qint64 now = 0;
    int turns = 0;
    db::Transaction held(holder);
    holder.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    {
        const test::LockWaitSeam seam([&now] { return now; },
                                      [&] {
                                          ++turns;
                                          if (now < 300)
                                              now += 100;
                                          else
                                              held.rollback();
                                      });
        try {
            waiter.exec(QStringLiteral("INSERT INTO t VALUES (2)"));
            ADD_FAILURE() << "written past the bound, after " << turns << " turns";
        } catch (const MirlError& e) {
            EXPECT_EQ(e.description(), db::kDatabaseBusy);
        }
    }
    EXPECT_EQ(turns, 3);
    held.rollback();
    EXPECT_EQ(waiter.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
}

namespace {

const char kPeopleCount[] = "SELECT count(*) FROM people";

} // namespace

// The other station, a process of its own: adds MIRL_STATION_NAME to the
// people, if given, and says how many it then sees, or that its write was
// refused. Disabled, so that it runs
// only when asked for by name.
TEST(OtherStationChild, DISABLED_Run) {
    db::Connection c;
    c.open(qEnvironmentVariable("MIRL_STATION_DB"));
    // A lock held by the first station fails the write at once, not after
    // the usual ten seconds.
    if (c.kind() == QLatin1String("ACCESS")) c.exec(QStringLiteral("PRAGMA busy_timeout = 200"));
    const QString name = qEnvironmentVariable("MIRL_STATION_NAME");
    try {
        if (!name.isEmpty()) c.exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"), {name});
    } catch (const MirlError& e) {
        std::printf("refused: %s\n", qPrintable(e.description()));
        return;
    }
    std::printf("seen=%d\n", c.scalar(QString::fromLatin1(kPeopleCount)).toInt());
    std::fflush(stdout);
}

// Reads kept together hold the embedded file only between two of their own
// statements: what this station writes meanwhile is another's to see at
// once, a transaction begun among them is its own, and once the event loop
// comes round (a dialog waiting for the user) or they end, another station
// writes without waiting; between two of the reads, another station's write
// is refused. The server is held by nothing between statements: there
// another station writes among the reads, and the next read sees it.
TEST_P(ConnectionTest, ReadsTogetherLeaveOtherStationsFree) {
    makePeople();
    // The other station's count after its write; -1 when its write was refused.
    const auto other = [&](const char* name) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MIRL_STATION_DB"), connectionString());
        env.insert(QStringLiteral("MIRL_STATION_NAME"), QString::fromLatin1(name));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=OtherStationChild.DISABLED_Run")});
        EXPECT_TRUE(child.waitForFinished(test::msLeft()));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const auto seen = QRegularExpression(QStringLiteral("seen=(\\d+)")).match(out);
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        return child.exitCode() == 0 && seen.hasMatch() ? seen.captured(1).toInt() : -1;
    };
    const auto count = [this] { return conn().scalar(QString::fromLatin1(kPeopleCount)).toInt(); };
    const auto add = [this](const char* name) {
        conn().exec(QStringLiteral("INSERT INTO people (name) VALUES (?)"), {QString::fromLatin1(name)});
    };
    {
        const db::Connection::ReadTogether reads(conn());
        EXPECT_EQ(count(), 0);
        add("ann");
        EXPECT_EQ(other(""), 1);
        EXPECT_EQ(count(), 1);
        {
            db::Transaction undone(conn());
            add("bob");
            EXPECT_EQ(count(), 2);
        }
        EXPECT_EQ(count(), 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(other("cy"), 2);
        EXPECT_EQ(count(), 2);
    }
    EXPECT_EQ(other("dan"), 3);
    EXPECT_EQ(count(), 3);
    {
        const db::Connection::ReadTogether reads(conn());
        EXPECT_EQ(count(), 3);
        EXPECT_EQ(other("eve"), isPostgres() ? 4 : -1);
        EXPECT_EQ(count(), isPostgres() ? 4 : 3);
    }
    EXPECT_EQ(other(""), isPostgres() ? 4 : 3);
}

MIRL_DB_TEST_SUITE(ConnectionTest);

TEST(EmbeddedConnection, OpenFailuresAreClear) {
    db::Connection c;
    const QString dir = test::freshDir();
    try {
        c.open(db::ConnectionString::forSQLiteFile(dir + QStringLiteral("/missing.db")));
        FAIL();
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::ProviderFailure);
        EXPECT_TRUE(e.description().contains(QLatin1String("missing.db")));
    }
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/missing.db"))); // never created by a failed open

    QFile junk(dir + QStringLiteral("/junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_EQ(test::errorOf([&] { c.open(db::ConnectionString::forSQLiteFile(junk.fileName())); }),
              db::err::ProviderFailure);
    EXPECT_FALSE(c.isOpen());

    EXPECT_EQ(test::errorOf([&] { c.open(QStringLiteral("Driver={No Such Driver};Database=x")); }),
              db::err::ProviderFailure);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(test::errorOf([&] { c.open(QStringLiteral("Provider=SQLite")); }), db::err::ProviderFailure);
}

TEST(EmbeddedConnection, JetStyleStringOpensTheDbFile) {
    const QString dir = test::freshDir();
    {
        db::Connection c;
        c.openEmbedded(dir + QStringLiteral("/Mirl.db"), true);
        c.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    }
    db::Connection c;
    c.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir +
           QStringLiteral("/Mirl.mdb;Persist Security Info=False"));
    EXPECT_EQ(c.kind(), QStringLiteral("ACCESS"));
    EXPECT_TRUE(c.hasTable(QStringLiteral("T")));
}
