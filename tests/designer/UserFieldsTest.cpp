// The user-field model on both database kinds: every field operation, what
// it leaves in the catalog and the four tables that carry a field's name,
// and that a failure at any step leaves all of it as it was.

#include "designer/UserFields.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "tests/designer/FieldBuilders.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <functional>

using namespace mirl;
using namespace mirl::designer;
using test::errorOf;
using test::of;
using test::text;
namespace derr = mirl::designer::err;

namespace {

// Fixture helpers built on test::FieldsDbTest. snapshot() gathers every place a field operation
// can leave a trace: the column layouts of tblMain and tblDocuments, their rows, and the
// definition, value and property tables. A test takes one before a refused or failing operation
// and compares it after, so any leftover column, row, definition or mapping makes the two lists
// differ.
class UserFieldsTest : public test::FieldsDbTest {
protected:

    // Column name:type:size of a table, in column order.
    QStringList layout(const QString& table) {
        // Each column becomes one "name:type:size" entry, so a widened Text column or a changed
        // type shows up as a changed entry, not just a changed count.
        QStringList out;
        for (const db::ColumnInfo& c : conn().columns(table))
            out << QStringLiteral("%1:%2:%3").arg(c.name).arg(c.type).arg(c.size);
        return out;
    }
    // Everything a field operation may touch.
    QStringList snapshot() {
        QStringList s;
        // The "--" separators mark where each table's part ends. Without them, a column that moved
        // from tblMain to tblDocuments would flatten to the same list and pass the comparison.
        s << layout(QStringLiteral("tblMain")) << QStringLiteral("--")
          << layout(QStringLiteral("tblDocuments"));
        // Every query has an order by, so two snapshots taken at different times list the same
        // rows in the same order and compare equal when nothing changed.
        for (const char* sql :
             {"select * from tblMain order by 1", "select * from tblDocuments order by 1",
              "select fieldname, fieldtype, fieldsize from tblFolderDefinitions order by FolderDefinitionsID",
              "select fieldname, fieldtype, fieldsize from tblDocDefinitions order by DocDefinitionsID",
              "select fieldname, fieldvalue from tblType order by ID1",
              "select fieldname, dsprop from tblDocuShare order by DSID"})
            s << QStringLiteral("--") << rows(QString::fromLatin1(sql));
        return s;
    }
    // Field names in the order listFields reports them, which is the order the list tests below
    // check.
    QStringList names(Level level) {
        QStringList out;
        for (const FieldRow& r : model->listFields(level).rows)
            out << r.name;
        return out;
    }
    // A null client inserts a row with default values. This path is needed where the level has no
    // "CLIENT" column, such as the first test, which only has "CLIENT NAME". Any non-null string,
    // even an empty one, goes into "CLIENT". The new MainID is returned either way.
    qint64 newFolder(const QString& client = QString()) {
        if (client.isNull())
            return conn().insertReturningId(QStringLiteral("insert into tblMain default values"), {},
                                            QStringLiteral("MainID"));
        return conn().insertReturningId(QStringLiteral("insert into tblMain (\"CLIENT\") values (?)"),
                                        {client}, QStringLiteral("MainID"));
    }
};

// Each case pairs a field spec with what it should leave behind: the type code and size in
// tblFolderDefinitions, the listed type name and size, the stored drop-down values, and the
// DocuShare property text. For example, the Integer spec asks for size 7. The definition keeps
// "4|7", but the listing reports size 9.
TEST_P(UserFieldsTest, AddsEachTypeWithItsDefinitionValuesAndProperty) {
    const struct {
        FieldSpec spec;
        const char* code;
        const char* listed;
        int listedSize; // -1: as the engine reports it
        QStringList storedValues;
        const char* ds;
    } cases[] = {
        {text(QStringLiteral("CLIENT NAME"), 50, {QStringLiteral("O'Brien"), QStringLiteral("Acme")},
              QStringLiteral("1")),
         "10",
         "Text",
         50,
         {QStringLiteral("O'Brien"), QStringLiteral("Acme")},
         "Title"},
        {{QStringLiteral("AMOUNT_1"),
          QStringLiteral("Integer"),
          7,
          QStringLiteral("4"),
          {QStringLiteral("10")}},
         "4",
         "Integer",
         9,
         {QStringLiteral("10")},
         "Description"},
        // A Date field keeps no drop-down values.
        {{QStringLiteral("DATED"), QStringLiteral("Date"), 0, QStringLiteral("0"), {QStringLiteral("x")}},
         "8",
         "Date/Time",
         -1,
         {},
         ""},
    };
    // The fields accumulate at the folder level, so rows.last() is the field just added. This
    // holds only while listFields keeps definitions in the order they were added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.name.toStdString());
        model->addField(Level::Folder, c.spec);
        EXPECT_TRUE(model->fieldExists(Level::Folder, c.spec.name));
        EXPECT_EQ(
            rows(QStringLiteral("select fieldtype, fieldsize from tblFolderDefinitions where fieldname = ?"),
                 {c.spec.name}),
            QStringList{QStringLiteral("%1|%2").arg(QLatin1String(c.code)).arg(c.spec.size)});
        // For the Date case the spec passes "x" but the stored list is empty, so values given for
        // a Date field are dropped, not rejected.
        EXPECT_EQ(model->dropdownValues(c.spec.name), c.storedValues);
        // Property "1" lists as Title, "4" as Description, and "0" as an empty text, which is how
        // the Date case checks for no mapping.
        EXPECT_EQ(model->listFields(Level::Folder).rows.last().docuShare, QLatin1String(c.ds));
        const FieldRow row = model->listFields(Level::Folder).rows.last();
        EXPECT_EQ(row.name, c.spec.name);
        EXPECT_EQ(row.typeName, QLatin1String(c.listed));
        // The Date case uses -1 to skip the size check, since its listed size is whatever the
        // engine reports.
        if (c.listedSize >= 0) {
            EXPECT_EQ(row.size, c.listedSize);
        }
    }
    // The columns accept values of their kind; a Text column keeps its size.
    newFolder(QString());
    // Exactly 50 characters fit the size-50 Text column. The date is a leap day with a time, so
    // the round trip below checks both the date and the minutes.
    conn().exec(QStringLiteral("update tblMain set \"CLIENT NAME\" = ?, \"AMOUNT_1\" = ?, \"DATED\" = ?"),
                {QStringLiteral("x").repeated(50), 42, QDateTime(QDate(2004, 2, 29), QTime(13, 5))});
    // One character over the declared size must be refused on both engines, as IntegrityViolation,
    // so the size is a real limit and not only a label in the definition.
    EXPECT_EQ(errorOf([&] {
                  conn().exec(QStringLiteral("update tblMain set \"CLIENT NAME\" = ?"),
                              {QStringLiteral("x").repeated(51)});
              }),
              db::err::IntegrityViolation);
    // SqlDialect::toDateTime turns the engine's stored value back into a QDateTime. Equality shows
    // nothing was lost on the way in.
    EXPECT_EQ(db::SqlDialect::toDateTime(conn().scalar(QStringLiteral("select \"DATED\" from tblMain"))),
              QDateTime(QDate(2004, 2, 29), QTime(13, 5)));
}

// Fills the document level with kMaxFields fields, then asks for one more. It must fail with
// TooManyFields and leave the snapshot untouched.
TEST_P(UserFieldsTest, RefusesASixteenthFieldTakenNamesAndBadNames) {
    for (int i = 1; i <= kMaxFields; ++i)
        model->addField(Level::Document, of(QStringLiteral("F%1").arg(i), QStringLiteral("Integer")));
    const QStringList before = snapshot();
    EXPECT_EQ(errorOf([&] {
                  model->addField(Level::Document, of(QStringLiteral("F16"), QStringLiteral("Integer")));
              }),
              derr::TooManyFields);
    EXPECT_EQ(snapshot(), before);

    // A column made outside the designer in another case still takes the name,
    // also on PostgreSQL, which would accept both.
    conn().exec(QStringLiteral("alter table tblMain add column \"Client\" integer"));
    // Expected error for each rejected name. MAINID collides with the key column. Lower case, a
    // hyphen, a leading space, the empty string and a 19-letter name are invalid; the 18-letter
    // name added afterwards passes. "client" is reported as invalid rather than taken, even though
    // "Client" exists.
    const struct {
        QString name;
        long error;
    } cases[] = {
        {QStringLiteral("CLIENT"), derr::FieldExists},
        {QStringLiteral("MAINID"), derr::FieldExists},
        {QStringLiteral("client"), derr::InvalidFieldName},
        {QStringLiteral("A-B"), derr::InvalidFieldName},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRS"), derr::InvalidFieldName},
        {QStringLiteral("RET FOLDER TYPE"), derr::InvalidFieldName},
        {QStringLiteral(" PADDED"), derr::InvalidFieldName},
        {QString(), derr::InvalidFieldName},
    };
    // Taken after the plain-SQL column was added, so that column is part of the baseline and only
    // the refused adds are checked.
    const QStringList before2 = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Each refusal is checked by its error number alone. The combined snapshot after the loop
        // proves none of them wrote anything.
        EXPECT_EQ(errorOf([&] { model->addField(Level::Folder, text(c.name, 10)); }), c.error);
    }
    EXPECT_EQ(snapshot(), before2);
    // The longest name passes.
    model->addField(Level::Folder, text(QStringLiteral("ABCDEFGHIJKLMNOPQR"), 10));
}

// Two paths to a new name: changeField with a spec carrying the new name, and renameField at the
// document level. Both must move the column data, the drop-down values and the DocuShare code to
// the new name.
TEST_P(UserFieldsTest, RenameCarriesRowsValuesAndProperty) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20,
                                        {QStringLiteral("A'1"), QStringLiteral("B")}, QStringLiteral("2")));
    model->addField(Level::Document,
                    text(QStringLiteral("TITLE"), 20, {QStringLiteral("T")}, QStringLiteral("3")));
    // One folder row and one document row give each renamed column a value that must survive the
    // rename.
    const qint64 id = newFolder(QStringLiteral("Acme"));
    conn().exec(QStringLiteral("insert into tblDocuments (MainID, \"TITLE\") values (?, ?)"),
                {id, QStringLiteral("Memo")});

    // Through the field dialog: the name changes, everything else stays with it.
    model->changeField(Level::Folder, QStringLiteral("CLIENT"),
                       text(QStringLiteral("CUSTOMER"), 20, {}, QStringLiteral("2")));
    // In place, on the document level.
    model->renameField(Level::Document, QStringLiteral("TITLE"), QStringLiteral("SUBJECT"));

    EXPECT_FALSE(model->fieldExists(Level::Folder, QStringLiteral("CLIENT")));
    EXPECT_EQ(
        conn().scalar(QStringLiteral("select \"CUSTOMER\" from tblMain where MainID = ?"), {id}).toString(),
        QStringLiteral("Acme"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select \"SUBJECT\" from tblDocuments")).toString(),
              QStringLiteral("Memo"));
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CUSTOMER")),
              (QStringList{QStringLiteral("A'1"), QStringLiteral("B")}));
    EXPECT_EQ(model->dropdownValues(QStringLiteral("SUBJECT")), QStringList{QStringLiteral("T")});
    EXPECT_EQ(model->docuShareCode(QStringLiteral("CUSTOMER")), QStringLiteral("2"));
    EXPECT_EQ(model->docuShareCode(QStringLiteral("SUBJECT")), QStringLiteral("3"));
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblFolderDefinitions")),
              QStringList{QStringLiteral("CUSTOMER")});
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblDocDefinitions")),
              QStringList{QStringLiteral("SUBJECT")});
    // No tblType rows remain under the old names, so the values were moved, not copied.
    EXPECT_TRUE(
        rows(QStringLiteral("select * from tblType where fieldname in ('CLIENT', 'TITLE')")).isEmpty());

    // A rename onto another field's name is refused, in any case.
    model->addField(Level::Folder, of(QStringLiteral("OTHER"), QStringLiteral("Integer")));
    // Both rename paths must refuse a name already used by another field. The snapshot check shows
    // neither half-applied the change.
    const QStringList before = snapshot();
    EXPECT_EQ(errorOf([&] {
                  model->renameField(Level::Folder, QStringLiteral("CUSTOMER"), QStringLiteral("OTHER"));
              }),
              derr::FieldExists);
    EXPECT_EQ(errorOf([&] {
                  model->changeField(Level::Folder, QStringLiteral("OTHER"),
                                     of(QStringLiteral("CUSTOMER"), QStringLiteral("Integer")));
              }),
              derr::FieldExists);
    EXPECT_EQ(snapshot(), before);

    // New values replace the old ones; a blank property removes the mapping.
    model->changeField(Level::Folder, QStringLiteral("CUSTOMER"),
                       text(QStringLiteral("CUSTOMER"), 20, {QStringLiteral("Z")}));
    // Passing {"Z"} replaces both earlier values, and leaving out the property clears the mapping,
    // so docuShareCode returns a null string.
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CUSTOMER")), QStringList{QStringLiteral("Z")});
    EXPECT_EQ(model->docuShareCode(QStringLiteral("CUSTOMER")), QString());

    // Values differing in case are separate values; removing one keeps the other.
    model->replaceDropdownValues(QStringLiteral("CUSTOMER"),
                                 {QStringLiteral("Acme"), QStringLiteral("acme")});
    // Only "acme" goes. Removal matches values exactly, including case, so "Acme" stays.
    model->removeDropdownValue(QStringLiteral("CUSTOMER"), QStringLiteral("acme"));
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CUSTOMER")), QStringList{QStringLiteral("Acme")});
}

// Three folders hold CLIENT values whose longest, "Brown & Co", has 10 characters. That length
// decides whether a resize is allowed, and the rows captured in data must come through each
// allowed change unchanged.
TEST_P(UserFieldsTest, SizeAndTypeChangesKeepEveryRow) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    model->addField(Level::Folder, of(QStringLiteral("OPENED"), QStringLiteral("Date")));
    model->addField(Level::Document, of(QStringLiteral("PAGES"), QStringLiteral("Integer")));
    for (const char* v : {"Acme", "Brown & Co", "Cole"})
        newFolder(QString::fromLatin1(v));
    const QStringList data = rows(QStringLiteral("select * from tblMain order by MainID"));

    model->changeField(Level::Folder, QStringLiteral("CLIENT"), text(QStringLiteral("CLIENT"), 30));
    // first() is CLIENT, the first field added at the folder level.
    EXPECT_EQ(model->listFields(Level::Folder).rows.first().size, 30);
    EXPECT_EQ(rows(QStringLiteral("select * from tblMain order by MainID")), data);
    // MainID 1 is the first folder inserted above, on a fresh table. 30 characters now fit; 31
    // must still be refused.
    conn().exec(QStringLiteral("update tblMain set \"CLIENT\" = ? where MainID = 1"),
                {QStringLiteral("y").repeated(30)});
    EXPECT_EQ(errorOf([&] {
                  conn().exec(QStringLiteral("update tblMain set \"CLIENT\" = ?"),
                              {QStringLiteral("y").repeated(31)});
              }),
              db::err::IntegrityViolation);

    // Shrinking below a stored value fails and changes nothing.
    const QStringList before = snapshot();
    // Shrinking to 5 would cut "Brown & Co" (10 characters), so the change must fail. Any nonzero
    // error number is accepted, since the engines may report it differently, but the snapshot must
    // not change.
    EXPECT_NE(errorOf([&] {
                  model->changeField(Level::Folder, QStringLiteral("CLIENT"),
                                     text(QStringLiteral("CLIENT"), 5));
              }),
              0);
    EXPECT_EQ(snapshot(), before);

    // The type changes only while the level has no record.
    EXPECT_EQ(errorOf([&] {
                  // tblMain holds three rows, so a type change at the folder level is refused with
                  // LevelNotEmpty, even for a Date column that has no values.
                  model->changeField(Level::Folder, QStringLiteral("OPENED"),
                                     of(QStringLiteral("OPENED"), QStringLiteral("Integer")));
              }),
              derr::LevelNotEmpty);
    EXPECT_EQ(snapshot(), before);
    // tblDocuments is empty, so PAGES can go Integer to Text(12) to Date to Integer. The last step
    // lists size 9 again, the same as a fresh Integer field.
    model->changeField(Level::Document, QStringLiteral("PAGES"), text(QStringLiteral("PAGES"), 12));
    FieldRow row = model->listFields(Level::Document).rows.first();
    EXPECT_EQ(row.typeName, QStringLiteral("Text"));
    EXPECT_EQ(row.size, 12);
    model->changeField(Level::Document, QStringLiteral("PAGES"),
                       of(QStringLiteral("PAGES"), QStringLiteral("Date")));
    EXPECT_EQ(model->listFields(Level::Document).rows.first().typeName, QStringLiteral("Date/Time"));
    model->changeField(Level::Document, QStringLiteral("PAGES"),
                       of(QStringLiteral("PAGES"), QStringLiteral("Integer")));
    row = model->listFields(Level::Document).rows.first();
    EXPECT_EQ(row.typeName, QStringLiteral("Integer"));
    EXPECT_EQ(row.size, 9);
    // After the round of type changes, the column takes an integer again. The folder count
    // confirms that none of the document-level changes touched tblMain rows.
    conn().exec(QStringLiteral("insert into tblDocuments (MainID, \"PAGES\") values (1, 12)"));
    EXPECT_EQ(rows(QStringLiteral("select * from tblMain order by MainID")).size(), 3);
}

// Folders 1 to 3 and documents 1 and 2 are created, then the newest of each is deleted. The two
// widenings follow, and new rows must still get numbers 4 and 3. This shows the tables' id
// counters survive the changes rather than restarting after the highest remaining id.
TEST_P(UserFieldsTest, FolderNumbersContinueAfterARebuild) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 10));
    for (int i = 0; i < 3; ++i)
        newFolder(QStringLiteral("F%1").arg(i));
    conn().exec(QStringLiteral("insert into tblDocuments (MainID, \"TITLE\") values (1, 'a'), (1, 'b')"));
    // The newest folder and document go; their numbers stay used.
    conn().exec(QStringLiteral("delete from tblMain where MainID = 3"));
    conn().exec(QStringLiteral("delete from tblDocuments where DocID = 2"));

    model->changeField(Level::Folder, QStringLiteral("CLIENT"), text(QStringLiteral("CLIENT"), 40));
    model->changeField(Level::Document, QStringLiteral("TITLE"), text(QStringLiteral("TITLE"), 40));

    EXPECT_EQ(newFolder(QStringLiteral("next")), 4);
    EXPECT_EQ(conn().insertReturningId(QStringLiteral("insert into tblDocuments (MainID) values (1)"), {},
                                       QStringLiteral("DocID")),
              3);
    // On SQLite the test also looks the index up by name in sqlite_master. It must exist after the
    // changes to tblDocuments.
    if (!isPostgres()) {
        // The document table's index came back with it.
        EXPECT_FALSE(conn()
                         .scalar(QStringLiteral("select 1 from sqlite_master where type = 'index' and name = "
                                                "'ix_tbldocuments_mainid'"))
                         .isNull());
    }
}

// CLIENT carries a value and a property. KEEP is added with of() for an Integer.
TEST_P(UserFieldsTest, DropRemovesTheFieldWithItsRows) {
    model->addField(Level::Folder,
                    text(QStringLiteral("CLIENT"), 10, {QStringLiteral("A")}, QStringLiteral("1")));
    model->addField(Level::Folder, of(QStringLiteral("KEEP"), QStringLiteral("Integer")));
    newFolder(QStringLiteral("Acme"));
    // The lower-case name still finds CLIENT, so dropField matches names without case.
    model->dropField(Level::Folder, QStringLiteral("client"));
    EXPECT_EQ(names(Level::Folder), QStringList{QStringLiteral("KEEP")});
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblFolderDefinitions")),
              QStringList{QStringLiteral("KEEP")});
    // The value and property rows of the dropped field go with it, while the folder row itself
    // stays, counted as 1.
    EXPECT_TRUE(rows(QStringLiteral("select * from tblType")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("select * from tblDocuShare")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tblMain")), QStringList{QStringLiteral("1")});
    // MainID is a real column, but it is not a user field, so dropping it reports ItemNotFound
    // instead of removing the key.
    EXPECT_EQ(errorOf([&] { model->dropField(Level::Folder, QStringLiteral("MainID")); }),
              db::err::ItemNotFound);
}

// Each case makes its operation fail partway through and checks three things: the error, that no
// transaction is left open, and that the snapshot matches. The setUp of one case stays in place
// for the cases after it, so the trigger and the index or view remain. Each snapshot is taken
// after setUp, so those objects are part of that case's baseline.
TEST_P(UserFieldsTest, AFailureMidOperationLeavesEverythingAsItWas) {
    model->addField(Level::Folder,
                    text(QStringLiteral("CLIENT"), 20, {QStringLiteral("A")}, QStringLiteral("1")));
    model->addField(
        Level::Document,
        {QStringLiteral("PAGES"), QStringLiteral("Integer"), 0, QStringLiteral("0"), {QStringLiteral("1")}});
    newFolder(QStringLiteral("Acme"));
    // 51 characters, one more than a drop-down value holds, so storing the values fails after the
    // column work is already done.
    const QString tooLong = QStringLiteral("v").repeated(51); // a drop-down value holds 50

    const struct {
        const char* what;
        std::function<void()> setUp;
        std::function<void()> op;
        // Cases that give neither field accept any error number, and an empty text is contained in
        // any description.
        long number = 0;       // 0: any
        const char* text = ""; // in the description
    } cases[] = {
        // The column and the definition are in when the values fail.
        {"add",
         {},
         [&] { model->addField(Level::Folder, text(QStringLiteral("MATTER"), 10, {tooLong})); },
         db::err::IntegrityViolation},
        // The rename is done when the values fail.
        {"rename",
         {},
         [&] {
             model->changeField(Level::Folder, QStringLiteral("CLIENT"),
                                text(QStringLiteral("CUSTOMER"), 20, {tooLong}));
         },
         db::err::IntegrityViolation},
        // The column and the definition are renamed when the values refuse.
        {"rename in place",
         [&] {
             // A trigger that rejects every update on tblType. Renaming PAGES must update its "1"
             // value row there, so the rename fails with the trigger's message after its earlier
             // steps ran.
             if (isPostgres()) {
                 conn().exec(QStringLiteral("create function refuse() returns trigger language plpgsql as "
                                            "$$begin raise exception 'refused'; end$$"));
                 conn().exec(QStringLiteral("create trigger refuse before update on tblType for each row "
                                            "execute function refuse()"));
             } else {
                 conn().exec(QStringLiteral("create trigger refuse before update on tblType begin "
                                            "select raise(abort, 'refused'); end"));
             }
         },
         [&] { model->renameField(Level::Document, QStringLiteral("PAGES"), QStringLiteral("SHEETS")); }, 0,
         "refused"},
        // The rows are deleted when the column cannot go.
        {"drop",
         [&] {
             // A view on PostgreSQL and an index on SQLite both depend on "CLIENT", so the column
             // cannot be dropped once its value and property rows have already been deleted.
             if (isPostgres())
                 conn().exec(QStringLiteral("create view vclient as select \"CLIENT\" from tblMain"));
             else
                 conn().exec(QStringLiteral("create index ixclient on tblMain (\"CLIENT\")"));
         },
         [&] { model->dropField(Level::Folder, QStringLiteral("CLIENT")); }},
        {"wipe",
         {},
         [&] {
             // PAGES exists but NOSUCH does not, so the wipe must fail with ItemNotFound and leave
             // the other data in place.
             model->deleteAll(QString(), {QStringLiteral("NOSUCH"), QStringLiteral("PAGES")});
         },
         db::err::ItemNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setUp) c.setUp();
        // deleteAll refuses while folders exist, as the wipe test below shows. Clearing tblMain
        // first makes the run reach the missing column, and doing it before the snapshot keeps the
        // clearing out of the comparison.
        if (QLatin1String(c.what) == QLatin1String("wipe"))
            conn().exec(QStringLiteral("delete from tblMain"));
        const QStringList before = snapshot();
        // Reaching the line after op() means nothing failed, which is itself a failure. Only
        // MirlError is caught; any other exception ends the test.
        try {
            c.op();
            ADD_FAILURE() << "no failure";
        } catch (const MirlError& e) {
            if (c.number) {
                EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
            }
            EXPECT_TRUE(e.description().contains(QLatin1String(c.text))) << e.description().toStdString();
        }
        EXPECT_FALSE(conn().inTransaction());
        EXPECT_EQ(snapshot(), before);
    }
}

// With no user columns, hasColumns is false. Columns added directly are listed in table order
// without any definitions. Writing a reordered list then creates definitions in that order, and
// from then on the listing follows those definitions.
TEST_P(UserFieldsTest, ListsFollowDefinitionsOrColumnsAndDefinitionsFollowTheList) {
    // A table of numbers alone leaves the list as it is.
    EXPECT_FALSE(model->listFields(Level::Folder).hasColumns);
    // Columns without definitions are listed in column order.
    for (const char* n : {"B", "A", "C"})
        conn().exec(QStringLiteral("alter table tblMain add column \"%1\" integer").arg(QLatin1String(n)));
    FieldListing l = model->listFields(Level::Folder);
    EXPECT_TRUE(l.hasColumns);
    EXPECT_EQ(names(Level::Folder), (QStringList{"B", "A", "C"}));
    EXPECT_TRUE(model->listFields(Level::Document).rows.isEmpty());

    // A move in the list reaches the definitions when they are written.
    QList<FieldRow> rowsList = l.rows;
    // Dragging C (index 2) onto the first row puts it first and returns 0, giving C, B, A.
    EXPECT_EQ(moveRow(rowsList, 2, 0), 0);
    model->writeDefinitions(rowsList, {});
    EXPECT_EQ(names(Level::Folder), (QStringList{"C", "B", "A"}));
    // The definitions are written in the new order, each with the listed type name and size, for
    // example "C|Integer|9".
    EXPECT_EQ(rows(QStringLiteral("select fieldname, fieldtype, fieldsize from tblFolderDefinitions order by "
                                  "FolderDefinitionsID")),
              (QStringList{"C|Integer|9", "B|Integer|9", "A|Integer|9"}));

    // A definition that names no column fails the listing.
    conn().exec(QStringLiteral("insert into tblFolderDefinitions (fieldname) values ('GONE')"));
    // A definition whose name matches no column makes listFields fail with CommandError instead of
    // listing a row without a column.
    EXPECT_EQ(errorOf([&] { model->listFields(Level::Folder); }), db::err::CommandError);
}

// moveRow removes the dragged row and inserts it before the row it was dropped on. It returns the
// new index, or -1 when nothing moved. A target of -1 or past the end puts the row last. Dropping
// onto the next row leaves the order as it was but still returns the index.
TEST(MoveRow, MovesAsADropDoes) {
    const struct {
        int dragged, target;
        const char* result;
        int at;
    } cases[] = {
        {0, 2, "BACD", 1},                      // before the row dropped on
        {3, 0, "DABC", 0},                      // onto the first row: first
        {1, -1, "ACDB", 3},                     // below the rows: last
        {1, 9, "ACDB", 3},  {2, 2, "ABCD", -1}, // onto itself: nothing
        {2, 3, "ABCD", 2},                      // just before the next row: where it was
    };
    for (const auto& c : cases) {
        // A fresh A to D list for each case, since moveRow changes the list in place.
        QList<QChar> rows = {'A', 'B', 'C', 'D'};
        EXPECT_EQ(moveRow(rows, c.dragged, c.target), c.at) << c.dragged << "->" << c.target;
        EXPECT_EQ(QString(rows.constData(), rows.size()), QLatin1String(c.result))
            << c.dragged << "->" << c.target;
    }
}

// Three files are set up: an image below the store, a file outside it, and a batch file. They are
// made read-only, and tblDocPath and tblBatchDoc are filled to point at them. The image path is
// relative with a backslash, the outside path is relative but leads out of the store, and one
// ImagePath is NULL. The wipe must delete only the image and the batch file, empty every listed
// table, and drop the named document columns.
TEST_P(UserFieldsTest, WipeDeletesRecordsFilesAndDocumentColumns) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 10, {QStringLiteral("A")}));
    model->addField(Level::Document, of(QStringLiteral("PAGES"), QStringLiteral("Integer")));
    const QString store = test::freshDir(QStringLiteral("store"));
    const QString outside = test::freshDir(QStringLiteral("outside")) + QStringLiteral("/keep.tif");
    const QString batchFile = test::freshDir(QStringLiteral("batch")) + QStringLiteral("/b1.tif");
    QDir(store).mkpath(QStringLiteral("00000001"));
    const QString image = store + QStringLiteral("/00000001/a.tif");
    for (const QString& f : {image, outside, batchFile}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner); // read-only files go too
    }
    conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath) values (1, ?), (2, ?), (3, NULL)"),
                {QStringLiteral("00000001\\a.tif"), QDir(store).relativeFilePath(outside)});
    conn().exec(QStringLiteral("insert into tblBatchDoc (BatchID, DocPath) values (1, ?)"), {batchFile});
    conn().exec(QStringLiteral("insert into tblBatch (BatchName) values ('b')"));

    newFolder(QStringLiteral("Acme"));
    // A folder row still exists, so the wipe is refused with LevelNotEmpty before it touches any
    // file. The image is still there afterwards.
    EXPECT_EQ(errorOf([&] { model->deleteAll(store + QLatin1Char('/'), {QStringLiteral("TITLE")}); }),
              derr::LevelNotEmpty);
    EXPECT_TRUE(QFile::exists(image));

    conn().exec(QStringLiteral("delete from tblMain"));
    // With tblMain empty the wipe succeeds and its result is empty. The store is passed with a
    // trailing '/'.
    EXPECT_TRUE(model->deleteAll(store + QLatin1Char('/'), {QStringLiteral("TITLE"), QStringLiteral("PAGES")})
                    .isEmpty());
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_FALSE(QFile::exists(batchFile));
    // The relative path for keep.tif leads outside the store, so that file is kept even though
    // tblDocPath names it.
    EXPECT_TRUE(QFile::exists(outside)); // not below the store
    for (const char* t : {"tblArch", "tblBatch", "tblBatchDoc", "tblDocDefinitions", "tblDocPath",
                          "tblDocuments", "tblDocuShare", "tblFolderDefinitions", "tblMain", "tblType"})
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from ") + QLatin1String(t)).toInt(), 0) << t;
    // TITLE and PAGES are gone, leaving two columns in tblDocuments.
    EXPECT_EQ(layout(QStringLiteral("tblDocuments")).size(), 2);
    // The folder column stays: the window dropped it before.
    EXPECT_TRUE(model->fieldExists(Level::Folder, QStringLiteral("CLIENT")));
}

// Each TEST_P above runs once for each parameter this macro sets up; isPostgres() tells which
// engine the current run uses.
MIRL_DB_TEST_SUITE(UserFieldsTest);

} // namespace
