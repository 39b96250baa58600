/*
 * Tests the upload dialog's value pickers over the fake server. Each picker lists the server's
 * values for its field, then one placeholder for each named metadata slot, then "[BLANK]". The
 * tests also cover what the picker shows and how it closes, and how picking a class or subclass
 * turns the required labels red and empties the fields that depend on the class. Two failure paths
 * are checked: asking for a subclass before a class, and a failing server search, each shown in a
 * scripted message box.
 */
#include "imanage/DialogRules.h"
#include "platform/ui/Prompt.h"
#include "tests/imanage/ImanageDialogFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace mirl;
using namespace mirl::imanage;

namespace {

using PickerTest = test::ImanageDialogTest;

const QStringList kTrailing = {QStringLiteral("[BLANK]")};

// Rows whose labels are red.
QList<int> redRows(const frmImanage& dlg) {
    QList<int> rows;
    for (int r = 0; r < kProfileRows; ++r) {
        const bool red = dlg.lblDS[r]->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
        EXPECT_EQ(red, dlg.labelRequired(r)) << r;
        if (red) rows << r;
    }
    return rows;
}

void cancel(frmChoice& picker) {
    // cmdChoice[1] is the Cancel button.
    test::user::click(picker.cmdChoice[1]);
}

TEST_F(PickerTest, EachFieldListsItsValuesThenThePlaceholders) {
    module().metaData.MetaDataNames[1] = QStringLiteral("CUSTOMER");
    module().metaData.MetaDataNames[4] = QStringLiteral("DEPT");
    // Only slots 2 and 5 have names, so only they get placeholders, numbered from 1, with
    // "[BLANK]" always last.
    const QStringList trailing = {"[MetaData2: CUSTOMER]", "[MetaData5: DEPT]", "[BLANK]"};
    auto dlg = open();
    logIn(*dlg);
    // Before a database is chosen the pickers use the session's first one.
    EXPECT_EQ(pick(*dlg, 1, cancel), QStringList({"DOC", "CORR", "CONTRACT"}) + trailing);
    // Entry index 2 is LEGAL in the fake server's database order MAIN, ARCHIVE, LEGAL.
    chooseDatabase(*dlg, 2); // LEGAL
    // The class is typed rather than picked, so the subclass and security pickers look up
    // CONTRACT.
    test::user::type(dlg->txtiClass, QStringLiteral("CONTRACT"));
    const struct {
        int button;
        QStringList values;
    } cases[] = {
        {0, {"jdoe", "asmith"}},
        {1, {"CONTRACT", "DOC"}},
        {2, {}}, // CONTRACT has no subclasses
        {3, {"ACROBAT", "WORD"}},
        {4, {"Private"}}, // its default security
        {5, {}},
        {6, {}},
        {7, {}}, // no values of custom 1 in this database
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick(*dlg, c.button, cancel), c.values + trailing) << c.button;

    chooseDatabase(*dlg, 0); // MAIN
    test::user::type(dlg->txtiClass, QStringLiteral("CORR"));
    EXPECT_EQ(pick(*dlg, 2, cancel), QStringList({"LETTER", "MEMO"}) + trailing);
    EXPECT_EQ(pick(*dlg, 4, cancel), QStringList{"View"} + trailing);
    // Button 7 lists the values of custom 1, which exist in MAIN but not in LEGAL.
    EXPECT_EQ(pick(*dlg, 7, cancel), QStringList({"ACME", "GLOBEX"}) + trailing);
    EXPECT_EQ(pick(*dlg, 19, cancel), QStringList{"LONDON"} + trailing) << "custom 29";
    // "C" names two classes: no subclass or security entries.
    test::user::type(dlg->txtiClass, QStringLiteral("C"));
    EXPECT_EQ(pick(*dlg, 2, cancel), trailing);
    EXPECT_EQ(pick(*dlg, 4, cancel), trailing);
}

TEST_F(PickerTest, DescriptionsCaptionsAndWaysOfClosing) {
    auto dlg = open();
    logIn(*dlg);
    chooseDatabase(*dlg, 0);
    QStringList descriptions;
    pick(*dlg, 0, [&](frmChoice& picker) {
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Select a value from the list"));
        EXPECT_EQ(picker.cmdChoice[0]->text(), QStringLiteral("&Select"));
        EXPECT_EQ(picker.cmdChoice[1]->text(), QStringLiteral("&Cancel"));
        EXPECT_TRUE(picker.lblChoiceDesc->text().isEmpty());
        for (const char* entry : {"asmith", "[BLANK]", "jdoe"}) {
            test::user::click(picker.List1, picker.List1->findItems(QLatin1String(entry), Qt::MatchExactly).first());
            descriptions << picker.lblChoiceDesc->text();
        }
        test::expectTextsFit(picker);
        // Double-clicking row 1, asmith, picks the value and closes the picker without pressing
        // Select.
        test::user::doubleClick(picker.List1, picker.List1->item(1));
    });
    EXPECT_EQ(descriptions, (QStringList{"Adam Smith", "Adam Smith", "Jane Doe"}));
    EXPECT_EQ(dlg->txtiAuthor->text(), QStringLiteral("asmith"));

    // Cancel, Select with nothing highlighted and closing the window leave the box.
    pick(*dlg, 0, cancel);
    pick(*dlg, 0, [](frmChoice& picker) { test::user::click(picker.cmdChoice[0]); });
    pick(*dlg, 0, [](frmChoice& picker) { test::user::pressEscape(picker.List1); });
    EXPECT_EQ(dlg->txtiAuthor->text(), QStringLiteral("asmith"));
    // None of the three ways of closing sets ChoiceValue, so the box keeps asmith.
    EXPECT_TRUE(module().ChoiceValue.isEmpty());

    // "[BLANK]" empties the box; a placeholder is taken as it stands.
    pick(*dlg, 0, select(QStringLiteral("[BLANK]")));
    EXPECT_TRUE(dlg->txtiAuthor->text().isEmpty());
    module().metaData.MetaDataNames[0] = QStringLiteral("NAME");
    // Button 5 fills the description box, and the placeholder text is copied into it unchanged.
    pick(*dlg, 5, select(QStringLiteral("[MetaData1: NAME]")));
    EXPECT_EQ(dlg->txtiDescription->text(), QStringLiteral("[MetaData1: NAME]"));
}

TEST_F(PickerTest, ClassAndSubclassMarkTheirRequiredFieldsRed) {
    auto dlg = open();
    logIn(*dlg);
    chooseDatabase(*dlg, 0); // MAIN
    test::user::type(dlg->txtiSubClass, QStringLiteral("old"));
    test::user::type(dlg->txtiCustom[4], QStringLiteral("old"));
    test::user::type(dlg->txtiAuthor, QStringLiteral("jdoe"));

    // CONTRACT requires custom 3 and custom 30.
    pick(*dlg, 1, select(QStringLiteral("CONTRACT")));
    EXPECT_EQ(dlg->txtiClass->text(), QStringLiteral("CONTRACT"));
    // Rows 10 and 21 are the labels the comment above names for custom 3 and custom 30.
    EXPECT_EQ(redRows(*dlg), (QList<int>{10, 21}));
    EXPECT_TRUE(dlg->txtiSubClass->text().isEmpty()) << "the class's dependent boxes are emptied";
    EXPECT_TRUE(dlg->txtiCustom[4]->text().isEmpty());
    EXPECT_EQ(dlg->txtiAuthor->text(), QStringLiteral("jdoe"));

    // CORR requires a subclass and custom 1.
    pick(*dlg, 1, select(QStringLiteral("CORR")));
    EXPECT_EQ(redRows(*dlg), (QList<int>{3, 8}));
    // Its subclass LETTER requires custom 2: the custom labels follow it alone.
    pick(*dlg, 2, select(QStringLiteral("LETTER")));
    EXPECT_EQ(dlg->txtiSubClass->text(), QStringLiteral("LETTER"));
    // Row 8 goes black and row 9 turns red, while the subclass row 3 stays red because CORR still
    // requires a subclass.
    EXPECT_EQ(redRows(*dlg), (QList<int>{3, 9}));
    // MEMO requires nothing: no label changes.
    pick(*dlg, 2, select(QStringLiteral("MEMO")));
    EXPECT_EQ(redRows(*dlg), (QList<int>{3, 9}));
    // Cancelling the class picker changes nothing.
    pick(*dlg, 1, cancel);
    EXPECT_EQ(dlg->txtiClass->text(), QStringLiteral("CORR"));
    EXPECT_EQ(redRows(*dlg), (QList<int>{3, 9}));

    // DOC requires nothing.
    pick(*dlg, 1, select(QStringLiteral("DOC")));
    EXPECT_TRUE(redRows(*dlg).isEmpty());

    // "[BLANK]" for the class empties it and its dependants, all black.
    pick(*dlg, 1, select(QStringLiteral("CORR")));
    test::user::type(dlg->txtiSecurity, QStringLiteral("View"));
    // Picking "[BLANK]" as class also empties the security box, which was typed after the class
    // was picked.
    pick(*dlg, 1, select(QStringLiteral("[BLANK]")));
    EXPECT_TRUE(dlg->txtiClass->text().isEmpty());
    EXPECT_TRUE(dlg->txtiSecurity->text().isEmpty());
    EXPECT_TRUE(redRows(*dlg).isEmpty());
    EXPECT_EQ(dlg->txtiAuthor->text(), QStringLiteral("jdoe"));
}

TEST_F(PickerTest, SubclassNeedsAClassFirst) {
    auto dlg = open();
    logIn(*dlg);
    test::user::type(dlg->txtiSubClass, QStringLiteral("kept"));
    test::ScriptedPrompt prompt;
    // The box must show this text and is answered with OK. iconOf of 0 below means a box with no
    // icon.
    prompt.answer(ui::vbOK, QStringLiteral("You must select a Class first"));
    EXPECT_TRUE(pick(*dlg, 2, [](frmChoice& picker) { test::user::click(picker.cmdChoice[0]); }).isEmpty());
    EXPECT_EQ(prompt.boxes().at(0).title, QStringLiteral("VedoDirudoz"));
    EXPECT_EQ(ui::iconOf(prompt.boxes().at(0).style), 0);
    // The subclass typed before stays unchanged.
    EXPECT_EQ(dlg->txtiSubClass->text(), QStringLiteral("kept"));
}

TEST_F(PickerTest, AFailingSearchIsReported) {
    auto dlg = open();
    logIn(*dlg);
    // Only the next searchUsers call fails, with imerr::NotConnected and the given description.
    fake->failNext(QStringLiteral("searchUsers"), imerr::NotConnected, QStringLiteral("session lost"));
    test::ScriptedPrompt prompt;
    // The error appears as one box showing its number, " - ", then its description, answered with
    // OK.
    prompt.answer(ui::vbOK, QString::number(imerr::NotConnected) + QStringLiteral(" - session lost"));
    test::ScriptedModal none; // no picker shows
    test::user::click(dlg->cmdShowValues[0]);
    // After a failed search, no picker opens at all.
    EXPECT_EQ(none.shown(), 0);
}

} // namespace
