/*
 * Checks the field helpers that turn stored field definitions into SQL and values. They map type
 * numbers to names and map names or dialog words to kind rules that check and trim typed values.
 * They also read the database name from a connection string and build column lists from
 * tblFolderDefinitions and tblDocDefinitions. The first three suites need no database.
 * FieldListsTest runs on each database kind and adds each definition row together with the column
 * it describes, so the built lists can be pasted into real queries. It also checks that a stored
 * name the list rule rejects raises MirlError, and that ColEmpty answers from the folder table's
 * field columns rather than its rows.
 */
#include "core/fields/FieldKinds.h"
#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "platform/ui/Prompt.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "windowhost/Outcomes.h"

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::core;

namespace {

// Several numbers share a name, so 2 and 18 both give "Small Integer" and 7, 133 and 135 all give
// "Date/Time"; numbers without a name, here 1, 64, 206 and -1, give "Unknown".
TEST(FieldTypeNames, NumbersMapToTheNamesTheWindowsCompare) {
    const struct {
        int number;
        const char* name;
    } cases[] = {
        {0, "Empty"},         {2, "Small Integer"}, {18, "Small Integer"}, {3, "Integer"},
        {19, "Integer"},      {5, "Float"},         {14, "Float"},         {7, "Date/Time"},
        {133, "Date/Time"},   {135, "Date/Time"},   {129, "Text"},         {202, "Text"},
        {203, "Text"},        {8, "Text"},          {11, "Boolean"},       {16, "Tiny Integer"},
        {17, "Timy Integer"}, {20, "Big Integer"},  {72, "GUID"},          {204, "Binary"},
        {131, "Long"},        {139, "Long"},        {132, "UserDefined"},  {1, "Unknown"},
        {64, "Unknown"},      {206, "Unknown"},     {-1, "Unknown"},
    };
    // Each failure message carries the number that failed.
    for (const auto& c : cases)
        EXPECT_EQ(GetFieldTypeName(c.number), QString::fromLatin1(c.name)) << c.number;
}

// For each type number this checks its kind rule, that looking the rule up by the number's name
// yields the very same object (compared by address), and the entry length for a defined size.
TEST(FieldKinds, EachTypeHasTheKindItsNameSaysWithTheKindsEntryAndChecks) {
    const struct {
        int number;
        FieldKind kind;
        int definedSize;
        int entryLength;
    } types[] = {
        {db::type::VarWChar, FieldKind::Text, 50, 50},     {db::type::Char, FieldKind::Text, 8, 8},
        {db::type::Integer, FieldKind::Integer, 4, 9},     {19, FieldKind::Integer, 4, 9},
        {db::type::Date, FieldKind::Date, 8, 10},          {db::type::DBTimeStamp, FieldKind::Date, 16, 16},
        {db::type::SmallInt, FieldKind::Other, 2, 2},      {db::type::Currency, FieldKind::Other, 8, 8},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.number);
        const FieldKindRule& kind = fieldKind(t.number);
        EXPECT_EQ(kind.kind, t.kind);
        EXPECT_EQ(&fieldKindNamed(GetFieldTypeName(t.number)), &kind);
        // Worked numbers: Integer with defined size 4 allows 9 typed characters and Date with size
        // 8 allows 10, while text and other kinds keep their size (50 stays 50, 2 stays 2) and
        // DBTimeStamp, though of Date kind, keeps 16.
        EXPECT_EQ(kind.entryLength(t.definedSize), t.entryLength);
    }
    // The field dialog says "Date" where the lists say "Date/Time".
    EXPECT_EQ(&fieldKindOfWord(QStringLiteral("Date")), &fieldKindNamed(QStringLiteral("Date/Time")));
    // The word "Date/Time" itself gives the Other kind, not Date, while "Integer" keeps the
    // Integer column type.
    EXPECT_TRUE(fieldKindOfWord(QStringLiteral("Date/Time")).is(FieldKind::Other));
    EXPECT_EQ(fieldKindOfWord(QStringLiteral("Integer")).columnType, db::type::Integer);

    // Each typed text goes to accepts, which may trim it in place since text is passed as a
    // variable, and then to holds only when accepted.
    const struct {
        FieldKind kind;
        const char* typed;
        bool accepted;
        bool held;
        const char* trimmed;
    } texts[] = {
        {FieldKind::Integer, " 12 ", true, true, "12"},
        {FieldKind::Integer, "12a", false, false, "12a"},
        {FieldKind::Integer, "2147483647.4", true, true, "2147483647.4"},
        {FieldKind::Integer, "2147483648", true, false, "2147483648"},
        {FieldKind::Date, " 01/05/04", true, true, "01/05/04"},
        {FieldKind::Date, "1/5/2004", false, true, "1/5/2004"},
        {FieldKind::Text, " any ", true, true, " any "},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.typed);
        // The rule is fetched by list name, mapping each kind to "Integer", "Date/Time" or "Text".
        const FieldKindRule& kind = fieldKindNamed(QString::fromLatin1(
            t.kind == FieldKind::Integer ? "Integer" : t.kind == FieldKind::Date ? "Date/Time" : "Text"));
        QString text = QString::fromLatin1(t.typed);
        EXPECT_EQ(kind.accepts(text), t.accepted);
        // Integer and date entries come back trimmed, text keeps its spaces, and a refused entry
        // such as "12a" is left as typed.
        EXPECT_EQ(text, QString::fromLatin1(t.trimmed));
        if (t.accepted) {
            // Worked numbers: 2147483647.4 is held, while 2147483648, one past the largest qint32,
            // is accepted but not held.
            EXPECT_EQ(kind.holds(text), t.held);
        }
    }
}

// In every case shown, GetDBName takes the value of Initial Catalog or Database whatever its case
// and wherever it stands among the pairs. It gives an empty string when that value is empty, when
// there is no such pair, when the string has no pairs, or when the string is empty.
TEST(DatabaseName, ReadFromTheStringWithoutEverFailing) {
    const struct {
        const char* connection;
        const char* name;
    } cases[] = {
        {"PROVIDER=SQLOLEDB.1;INITIAL CATALOG=DOCS;DATA SOURCE=SRV1", "DOCS"},
        {"Provider=SQLOLEDB.1;Initial Catalog=Docs;Data Source=Srv1", "Docs"},
        {"Provider=SQLOLEDB.1;Initial Catalog=;Data Source=Srv1", ""},
        {"Data Source=SRV1;Initial Catalog=DOCS", "DOCS"},
        {"Initial Catalog=DOCS;Persist Security Info=False;Data Source=SRV1", "DOCS"},
        {"Driver={PostgreSQL Unicode};Servername=/run/pg;Database=mirl;Username=u", "mirl"},
        {"Provider=SQLite;Data Source=/srv/db/Mirl.db", ""},
        {"no pairs at all", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDBName(QString::fromLatin1(c.connection)), QString::fromLatin1(c.name)) << c.connection;
}

// Fixture whose addField writes a definition row and adds the column it describes, so the built
// lists name columns that exist.
class FieldListsTest : public test::DataTest {
protected:
    // folder picks tblFolderDefinitions, FolderDefinitionsID and tblMain, otherwise the document
    // tables; the type is stored by its name and the size is always 50.
    void addField(bool folder, int id, const QString& name, int type) {
        const QString defs =
            folder ? QStringLiteral("tblFolderDefinitions") : QStringLiteral("tblDocDefinitions");
        const QString key =
            folder ? QStringLiteral("FolderDefinitionsID") : QStringLiteral("DocDefinitionsID");
        conn().exec(QStringLiteral("insert into %1 (%2, FieldName, FieldType, FieldSize) values (?, ?, ?, ?)")
                        .arg(defs, key),
                    {id, name, GetFieldTypeName(type), 50});
        // The column text comes from the connection's dialect, so the same definition works on
        // both database kinds.
        conn().exec(QStringLiteral("alter table %1 add %2")
                        .arg(folder ? QStringLiteral("tblMain") : QStringLiteral("tblDocuments"),
                             conn().dialect().fieldColumn(name, type, 50)));
    }
};

TEST_P(FieldListsTest, ListsAreExactAndRunOnTheEngine) {
    // With no definitions each list is an empty string, not even the key column.
    EXPECT_EQ(GetFolderFieldList(s.link), QString());
    EXPECT_EQ(GetFolderFieldListAliased(s.link), QString());
    EXPECT_EQ(GetDocFieldList(s.link), QString());
    EXPECT_EQ(GetDocFieldListAliased(s.link), QString());

    addField(true, 5, QStringLiteral("CLIENT"), db::type::VarWChar);
    EXPECT_EQ(GetFolderFieldList(s.link), QStringLiteral("MainID, \"CLIENT\""));

    // Definition order is the identity order, not the order of insertion.
    addField(true, 2, QStringLiteral("MATTER NO"), db::type::Integer);
    addField(false, 1, QStringLiteral("TITLE"), db::type::VarWChar);
    addField(false, 2, QStringLiteral("DATED"), db::type::Date);
    // MATTER NO has id 2 and CLIENT id 5, so MATTER NO comes first though added second; names
    // after the first are joined with " , ".
    EXPECT_EQ(GetFolderFieldList(s.link), QStringLiteral("MainID, \"MATTER NO\" , \"CLIENT\""));
    EXPECT_EQ(GetFolderFieldListAliased(s.link), QStringLiteral("f.MainID, f.\"MATTER NO\" , f.\"CLIENT\""));
    // Document lists lead with DocID,MainID without a space, and the aliased forms prefix every
    // column with f. or d.
    EXPECT_EQ(GetDocFieldList(s.link), QStringLiteral("DocID,MainID, \"TITLE\" , \"DATED\""));
    EXPECT_EQ(GetDocFieldListAliased(s.link), QStringLiteral("d.DocID,d.MainID,d.\"TITLE\" ,d.\"DATED\""));

    // The lists work as callers paste them.
    const qint32 folder = addFolder();
    const qint32 doc = addDoc(folder);
    addVersion(folder, doc, 1, doc, true);
    db::Connection& c = s.link.sharedConn();
    EXPECT_EQ(
        c.query("select " + GetFolderFieldList(s.link) + " from tblMain where MainID=?", {folder}).fieldCount(),
        3);
    EXPECT_EQ(c.query("select " + GetFolderFieldListAliased(s.link) + " from tblMain f").fieldCount(), 3);
    const db::Recordset docs =
        c.query("select " + GetDocFieldListAliased(s.link) +
                    " from tblDocuments d, tblVerLatest v where d.DocID=v.DocID and d.MainID=?",
                {folder});
    ASSERT_EQ(docs.recordCount(), 1);
    EXPECT_EQ(docs.valueAt(0, 0).toInt(), doc);

    // Field type numbers from the catalog and from a result give the names the windows compare.
    QStringList names;
    // Column types are read two ways, from the catalog and from the result's fields, and both give
    // DocID, MainID, TITLE and DATED as Integer, Integer, Text and Date/Time.
    for (const db::ColumnInfo& col : c.columns(QStringLiteral("tblDocuments")))
        names << GetFieldTypeName(col.type);
    EXPECT_EQ(names, (QStringList{"Integer", "Integer", "Text", "Date/Time"}));
    names.clear();
    for (const db::FieldInfo& f : docs.fields())
        names << GetFieldTypeName(f.type);
    EXPECT_EQ(names, (QStringList{"Integer", "Integer", "Text", "Date/Time"}));
}

// The stored name carries a quote and SQL text; building the list must throw MirlError instead of
// putting that name into a statement.
TEST_P(FieldListsTest, AStoredNameThatBreaksTheRuleNeverReachesTheStatement) {
    conn().exec(
        QStringLiteral("insert into tblFolderDefinitions (FieldName, FieldType, FieldSize) values (?, ?, ?)"),
        {QStringLiteral("X\" from tblUser --"), QStringLiteral("Text"), 50});
    EXPECT_THROW(GetFolderFieldList(s.link), MirlError);
}

TEST_P(FieldListsTest, ColEmptyCountsColumnsNotRows) {
    // The scripted prompt answers the message boxes ColEmpty raises while it is in scope.
    test::ScriptedPrompt prompt;
    EXPECT_TRUE(windowhost::settle(ColEmpty(s.link)));
    addField(true, 1, QStringLiteral("CLIENT"), db::type::VarWChar);
    EXPECT_EQ(count(QStringLiteral("tblMain")), 0);
    // False once one field column exists, though tblMain still holds no rows.
    EXPECT_FALSE(windowhost::settle(ColEmpty(s.link)));

    // With tblMain dropped, ColEmpty's check cannot run; the prompt is scripted to answer OK to a
    // message given as "ColEmpty: ", and the result is false.
    conn().exec(QStringLiteral("drop table tblMain"));
    prompt.answer(ui::vbOK, QStringLiteral("ColEmpty: "));
    EXPECT_FALSE(windowhost::settle(ColEmpty(s.link)));
}

// Instantiates FieldListsTest's cases for each database kind.
MIRL_DB_TEST_SUITE(FieldListsTest);

} // namespace
