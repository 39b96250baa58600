// The file list of the TIFF import dialog: the order operations as a table,
// what a choice in the Open dialog and a drop add, and the same operations
// through the dialog's own buttons.

#include "records/ImportList.h"
#include "core/Session.h"
#include "records/DocumentHost.h"
#include "records/frmBatchImport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/User.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace mirl::test {
namespace {

using records::ImportListMove;
namespace user = test::user;

// The list operations never reach the workspace.
class NoWorkspace final : public records::DocumentHost {
public:
    // Any call that reaches the workspace throws a logic_error, so a list operation that touches
    // it fails the test at once instead of passing quietly.
    core::WorkspaceView& view() override { throw std::logic_error("no workspace"); }
    void RefreshRec() override {}
    void showSavedDocument(qint32, bool) override {}
};

// Turns a pattern into one flag per character, true only for 'x'; ".xx" gives {false, true, true}.
// An empty pattern gives an empty list, which pairs with the empty-list case.
QList<bool> marks(const QString& pattern) {
    QList<bool> out;
    for (QChar c : pattern)
        out << (c == QLatin1Char('x'));
    return out;
}

TEST(ImportList, EntriesMoveUpAndDownAsTheDialogMovesThem) {
    const QStringList abc{"a", "b", "c"};
    const QStringList abcd{"a", "b", "c", "d"};
    // moved is what the operation reports, result the entries afterwards, and select the row to
    // select next. The table expects -1 where nothing moves and for the empty list, and 0 where
    // nothing was selected.
    struct Case {
        const char* what;
        bool up;
        QStringList entries;
        QString selected; // "x" marks a selected entry
        bool moved;
        QStringList result;
        int select;
    };
    // Worked example: moving up a, b, c with ".xx" lifts b and c one step together, so a drops
    // below them. That gives b, c, a with row 1 selected. With "x.x", a selected first entry
    // blocks the whole move up, and the entries come back unchanged.
    const Case cases[] = {
        {"a block moves up together", true, abc, ".xx", true, {"b", "c", "a"}, 1},
        {"each moves down past the next", false, abcd, ".xx.", true, {"a", "c", "b", "d"}, 2},
        {"one down", false, abc, ".x.", true, {"a", "c", "b"}, 2},
        {"first selected: no move up", true, abc, "x.x", false, abc, -1},
        {"last selected: no move down", false, abc, "x.x", false, abc, -1},
        {"nothing selected up", true, abc, "...", true, abc, 0},
        {"nothing selected down", false, abc, "...", true, abc, 0},
        {"empty list", true, {}, "", true, {}, -1},
    };
    for (const Case& c : cases) {
        // Labels each failure with the case's text, since all cases share one loop.
        SCOPED_TRACE(c.what);
        // Both directions get the same selection flags; only the up field picks which function
        // runs.
        const ImportListMove m = c.up ? records::moveUp(c.entries, marks(c.selected))
                                      : records::moveDown(c.entries, marks(c.selected));
        EXPECT_EQ(m.moved, c.moved);
        EXPECT_EQ(m.entries, c.result);
        EXPECT_EQ(m.select, c.select);
    }
}

// The expected order a.TIF, B.tif, b.tif, c.tif shows that a choice is sorted by name without
// case. A drop keeps any name ending in tif or tiff in any case, even "dtiff" with no dot. It
// drops ".jpg" and ".ti".
TEST(ImportList, AChoiceIsSortedAmongItselfAndDropsTakeOnlyTiffNames) {
    EXPECT_EQ(records::chosenEntries({"/d/Z.tif"}), QStringList{"/d/Z.tif"});
    EXPECT_EQ(records::chosenEntries({"/d/c.tif", "/d/B.tif", "/d/a.TIF", "/d/b.tif"}),
              (QStringList{"/d/a.TIF", "/d/B.tif", "/d/b.tif", "/d/c.tif"}));
    EXPECT_EQ(records::droppedEntries({"/d/a.TIF", "/d/b.tiff", "/d/c.jpg", "/d/dtiff", "/d/e.ti"}),
              (QStringList{"/d/a.TIF", "/d/b.tiff", "/d/dtiff"}));
}

// The Remove button starts hidden, and Select is the dialog's default button.
TEST(ImportList, TheDialogsButtonsWorkOnItsList) {
    core::Session s;
    NoWorkspace host;
    ScriptedPrompt prompt;
    records::frmBatchImport dlg(s, host);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Create Documents For Currently Selected Folder"));
    EXPECT_TRUE(dlg.cmdSelect->isDefault());
    EXPECT_FALSE(dlg.cmdRemove->isVisibleTo(&dlg));

    // Browse: a cancelled dialog adds nothing; the list keeps what it had
    // and a file may stand twice.
    prompt.answerOpen({"/d/b.tif", "/d/a.tif"});
    // The first scripted Open answer, b then a, is added sorted as a, b.
    user::click(dlg.cmdSelect);
    // An empty answer stands for a cancelled Open dialog; the list must keep a and b.
    prompt.answerOpen({});
    user::click(dlg.cmdSelect);
    // Dropped names are appended unsorted after the chosen ones. x.png is left out, and a.tif may
    // stand a second time.
    user::dropFiles(dlg.List1->viewport(), {"/d/c.TIF", "/d/x.png", "/d/a.tif"});
    ASSERT_EQ(dlg.entries(), (QStringList{"/d/a.tif", "/d/b.tif", "/d/c.TIF", "/d/a.tif"}));
    // The prompt records every box it shows; the first one must be the Open dialog with this
    // title.
    EXPECT_EQ(prompt.boxes().first().kind, QStringLiteral("open"));
    EXPECT_EQ(prompt.boxes().first().title, QStringLiteral("Select files to import"));

    // Selecting row 1 (b.tif) and pressing Down moves it to row 2. The selection follows it as one
    // item, and Label1 shows its path.
    user::click(dlg.List1, dlg.List1->item(1));
    user::click(dlg.cmdDown);
    EXPECT_EQ(dlg.entries(), (QStringList{"/d/a.tif", "/d/c.TIF", "/d/b.tif", "/d/a.tif"}));
    EXPECT_EQ(dlg.List1->currentRow(), 2);
    EXPECT_EQ(dlg.List1->selectedItems().size(), 1);
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("/d/b.tif"));

    // Two presses of Up lift b.tif from row 2 to row 0, past c.TIF and then a.tif.
    user::click(dlg.cmdUp);
    user::click(dlg.cmdUp);
    EXPECT_EQ(dlg.entries(), (QStringList{"/d/b.tif", "/d/a.tif", "/d/c.TIF", "/d/a.tif"}));
    user::click(dlg.cmdUp); // the first entry is selected: nothing moves
    EXPECT_EQ(dlg.entries().first(), QStringLiteral("/d/b.tif"));

    // Ctrl adds the last entry to the choice; the list's own menu removes.
    const QModelIndex last = dlg.List1->model()->index(3, 0);
    // A Ctrl-click adds row 3 to the choice, so b.tif (row 0) and the second a.tif are both
    // selected. Remove drops both, leaving a.tif and c.TIF, and clears Label1.
    user::click(dlg.List1, last, Qt::ControlModifier);
    user::chooseInPopup([&] { user::rightClick(dlg.List1, last); }, {"Remove"});
    EXPECT_EQ(dlg.entries(), (QStringList{"/d/a.tif", "/d/c.TIF"}));
    EXPECT_TRUE(dlg.Label1->text().isEmpty());
    // The right-click lands on the viewport with no item under it, and Remove ALL still empties
    // the whole list.
    user::chooseInPopup([&] { user::rightClick(dlg.List1->viewport(), {}); }, {"Remove ALL"});
    EXPECT_TRUE(dlg.entries().isEmpty());
}

} // namespace
} // namespace mirl::test
