// The work of the Field Manager and the field dialog without a window, on
// both database kinds: the rules of the dialog's entries, the refusals of a
// save, the deletion's rules and question, and when the manager may close.

#include "core/Session.h"
#include "designer/FieldEditor.h"
#include "designer/FieldManager.h"
#include "designer/UserFields.h"
#include "platform/db/Connection.h"
#include "tests/designer/FieldBuilders.h"
#include "tests/support/DbFixture.h"
#include "tests/support/OutcomeBoxes.h"

using namespace mirl;
using namespace mirl::designer;
using test::of;
using test::text;

namespace {

// The parameterized tests below run once per database kind through MIRL_DB_TEST_SUITE.
class FieldLogicTest : public test::FieldsDbTest {};

// Each case passes name, typed flag, sized flag and size text to SaveCheck. It expects the entry
// that gets focus, whether its text is selected, and at most one box as "title|text". An unsized
// field passes with an empty size, and "CLIENT NO" shows that a blank in the name and a size of
// 255 are accepted.
TEST(FieldEntries, RefusalsInTheOrderTheUserIsTold) {
    using E = FieldEditor::Entry;
    const struct {
        const char* name;
        bool typed, sized;
        const char* size;
        E entry;
        bool select;
        const char* told; // "title|text", "" for none
    } cases[] = {
        {"", true, true, "10", E::Name, false, "Missing Field Name...|Please enter a fieldname."},
        {"RET FOLDER TYPE", true, true, "10", E::Name, false,
         "Missing Field Name...|RET FOLDER TYPE is a reserve fieldname. Please enter a different name."},
        {"CLIENT", false, true, "10", E::Type, false, "Missing Data Type...|Please select a data type."},
        {"CLIENT", true, true, "", E::Size, false, "Missing Field Size...|Please enter a field size."},
        {"CLIENT", true, true, "0", E::Size, false, "Invalid Field Size...|Field size cannot have a zero value."},
        {"CLIENT", true, true, "256", E::Size, true, "Field size too large...|Maximum field size is 255."},
        {"CLI-ENT", true, true, "10", E::Name, true, "|Invalid field name."},
        {"CLIENT", true, false, "", E::None, false, ""},
        {"CLIENT NO", true, true, "255", E::None, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        const core::Result<FieldEditor::Refused> r = FieldEditor::SaveCheck(
            QString::fromLatin1(c.name), c.typed, c.sized, QString::fromLatin1(c.size));
        EXPECT_EQ(r.value.entry, c.entry);
        EXPECT_EQ(r.value.select, c.select);
        QStringList told;
        for (const core::Outcome::Report& b : r.outcome.reports())
            told << b.box.title + QLatin1Char('|') + b.box.text;
        // An empty told string means no report is expected at all.
        EXPECT_EQ(told, *c.told ? QStringList{QString::fromLatin1(c.told)} : QStringList{});
    }
}

// Passing kMaxFields as the current count is refused before the name or size is looked at.
TEST_P(FieldLogicTest, SaveRefusesTheSixteenthFieldATakenNameAndAShrinkingSize) {
    FieldEditor editor(session);
    const core::Result<FieldEditor::Saved> full =
        editor.AddNewField(Level::Folder, text(QStringLiteral("MORE"), 10), kMaxFields);
    EXPECT_EQ(full.value, FieldEditor::Saved::No);
    EXPECT_EQ(test::outcomeBoxes(full.outcome),
              QStringList{QStringLiteral("Reached maximum fields...|48|The maximum number of fields is 15.")});

    // The last argument is the current field count; here CLIENT is stored with its dropdown values
    // and a property code of "1".
    ASSERT_EQ(editor.AddNewField(Level::Folder, text(QStringLiteral("CLIENT"), 20, {"A", "B"}, QStringLiteral("1")), 0)
                  .value,
              FieldEditor::Saved::Added);
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CLIENT")), (QStringList{"A", "B"}));
    EXPECT_EQ(model->docuShareCode(QStringLiteral("CLIENT")), QStringLiteral("1"));
    // The same name again, even with a count of 1, is refused as taken.
    const core::Result<FieldEditor::Saved> taken =
        editor.AddNewField(Level::Folder, text(QStringLiteral("CLIENT"), 20), 1);
    EXPECT_EQ(taken.value, FieldEditor::Saved::No);
    EXPECT_EQ(test::outcomeBoxes(taken.outcome),
              QStringList{QStringLiteral("Field exists...|48|Field name already exists in the database.  Please enter "
                                         "a different field name.")});

    // Shrinking waits for an empty database; growing does not. A change
    // sets the property as given ("0" removes it).
    addFolder();
    // With a folder row present, going from 20 to 10 is refused as SmallerSize.
    const core::Result<FieldEditor::Saved> smaller =
        editor.UpdateField(Level::Folder, QStringLiteral("CLIENT"), text(QStringLiteral("CLIENT"), 10), 20);
    EXPECT_EQ(smaller.value, FieldEditor::Saved::SmallerSize);
    EXPECT_EQ(test::outcomeBoxes(smaller.outcome), QStringList{QStringLiteral("|48|Decreasing the field size is not allowed.")});
    // Growing from 20 to 30 is Changed. The spec's ds of "0" clears the stored code, but its empty
    // value list leaves the stored A and B in place.
    EXPECT_EQ(editor.UpdateField(Level::Folder, QStringLiteral("CLIENT"), text(QStringLiteral("CLIENT"), 30), 20).value,
              FieldEditor::Saved::Changed);
    EXPECT_TRUE(model->docuShareCode(QStringLiteral("CLIENT")).isEmpty());
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CLIENT")), (QStringList{"A", "B"}));
    // A 19-character new name is refused as TooLong, and the field keeps its old name CLIENT.
    const core::Result<FieldEditor::Saved> tooLong = editor.UpdateField(
        Level::Folder, QStringLiteral("CLIENT"), text(QStringLiteral("ABCDEFGHIJKLMNOPQRS"), 30), 30);
    EXPECT_EQ(tooLong.value, FieldEditor::Saved::TooLong);
    EXPECT_TRUE(model->fieldExists(Level::Folder, QStringLiteral("CLIENT")));
}

// DeleteClick checks for a missing selection first, then for the last folder field while records
// exist, and only then asks.
TEST_P(FieldLogicTest, DeletionRulesComeBeforeTheQuestion) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20));
    model->addField(Level::Document, of(QStringLiteral("TITLE"), QStringLiteral("Integer")));
    FieldManager manager(session);

    EXPECT_EQ(test::outcomeBoxes(manager.DeleteClick(Level::Folder, QString(), 1)),
              QStringList{QStringLiteral("|48|Please select a field to delete.")});
    addFolder();
    // CLIENT is the only folder field and a folder row exists, so the refusal comes without a
    // question.
    const core::Outcome last = manager.DeleteClick(Level::Folder, QStringLiteral("CLIENT"), 1);
    EXPECT_FALSE(last.asks());
    EXPECT_EQ(test::outcomeBoxes(last), QStringList{QStringLiteral("Delete Field|48|Deleting the last folder field is not allowed "
                                                      "because there are records in the system. Please delete all "
                                                      "existing records and try again.")});

    // The document level holds no record: asked, and No keeps the field.
    core::Outcome asked = manager.DeleteClick(Level::Document, QStringLiteral("title"), 1);
    // The lower-case name "title" still finds the field, and the question names it as TITLE.
    EXPECT_EQ(test::outcomeBoxes(asked), QStringList{QStringLiteral("?Delete Confirmation|276|Delete TITLE?  ALL data associated "
                                                       "with this field will be deleted.  Are you sure?")});
    // Answering No cancels and leaves the field; a fresh DeleteClick answered Yes removes it.
    EXPECT_EQ(asked.answer(ui::vbNo).kind(), core::Outcome::Kind::Cancelled);
    EXPECT_TRUE(model->fieldExists(Level::Document, QStringLiteral("TITLE")));
    EXPECT_TRUE(manager.DeleteClick(Level::Document, QStringLiteral("TITLE"), 1).answer(ui::vbYes).isDone());
    EXPECT_FALSE(model->fieldExists(Level::Document, QStringLiteral("TITLE")));

    // Folder fields without a document field keep the manager open.
    EXPECT_EQ(test::outcomeBoxes(FieldManager::mayUnload(1, 0)),
              QStringList{QStringLiteral("Document Field|64|Document field is required. You must create at least one "
                                         "field.")});
    // With the counts (1, 0) the manager stays open; it may close with (0, 0) or (1, 1).
    EXPECT_TRUE(FieldManager::mayUnload(0, 0).isDone());
    EXPECT_TRUE(FieldManager::mayUnload(1, 1).isDone());
}

// Instantiates FieldLogicTest for each database kind.
MIRL_DB_TEST_SUITE(FieldLogicTest);

} // namespace
