// Enter and Escape in a window that is not a dialog, pressed by the user in
// each kind of box an MDI child holds.

#include "platform/ui/WindowKeys.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

struct Child {
    QMainWindow main;
    QWidget* window = new QWidget;
    QLineEdit* line = new QLineEdit(window);
    QPlainTextEdit* notes = new QPlainTextEdit(window);
    QTableWidget* grid = new QTableWidget(2, 1, window);
    QComboBox* list = new QComboBox(window);
    QPushButton* commit = new QPushButton(QStringLiteral("Commit"), window);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    int commits = 0;
    int cancels = 0;

    Child() {
        auto* area = new QMdiArea(&main);
        main.setCentralWidget(area);
        auto* box = new QVBoxLayout(window);
        for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(notes),
                           static_cast<QWidget*>(grid), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(commit), static_cast<QWidget*>(cancel)})
            box->addWidget(w);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("cell")));
        commit->setDefault(true);
        QObject::connect(commit, &QPushButton::clicked, [this] { ++commits; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancels; });
        ui::useWindowKeys(window, cancel);
        area->addSubWindow(window)->show();
        main.resize(640, 600);
        main.show();
    }
};

} // namespace

TEST(WindowKeys, EnterPressesTheDefaultButtonFromASingleLineBoxAndEscapeCancels) {
    Child c;
    ASSERT_TRUE(test::user::type(c.line, QStringLiteral("abc")));
    test::user::pressEnter(c.line);
    EXPECT_EQ(c.commits, 1);
    test::user::press(c.line, Qt::Key_Enter); // the keypad's Enter
    EXPECT_EQ(c.commits, 2);
    test::user::pressEscape(c.line);
    EXPECT_EQ(c.cancels, 1);
    // A default button that is off takes nothing.
    c.commit->setEnabled(false);
    test::user::pressEnter(c.line);
    EXPECT_EQ(c.commits, 2);
}

TEST(WindowKeys, MultiLineBoxesCellEditorsAndOpenListsKeepTheirKeys) {
    Child c;
    ASSERT_TRUE(test::user::type(c.notes, QStringLiteral("first")));
    test::user::pressEnter(c.notes);
    test::user::type(c.notes, QStringLiteral("second"), false);
    EXPECT_EQ(c.notes->toPlainText(), QStringLiteral("first\nsecond"));

    // A double-click opens the cell's editor; Enter commits the cell only.
    ASSERT_TRUE(test::user::doubleClick(c.grid, c.grid->model()->index(0, 0)));
    ASSERT_NE(QApplication::focusWidget(), c.grid);
    test::user::type(QApplication::focusWidget(), QStringLiteral("edited"));
    test::user::pressHere(Qt::Key_Return);
    EXPECT_EQ(c.grid->item(0, 0)->text(), QStringLiteral("edited"));
    // Escape in an editor drops the edit, not the window's work.
    ASSERT_TRUE(test::user::doubleClick(c.grid, c.grid->model()->index(0, 0)));
    test::user::type(QApplication::focusWidget(), QStringLiteral("dropped"));
    test::user::pressHere(Qt::Key_Escape);
    EXPECT_EQ(c.grid->item(0, 0)->text(), QStringLiteral("edited"));

    // An open drop-down list takes Enter as its choice.
    c.list->setFocus();
    c.list->showPopup();
    test::user::pressHere(Qt::Key_Down);
    test::user::pressHere(Qt::Key_Return);
    EXPECT_EQ(c.list->currentText(), QStringLiteral("two"));
    EXPECT_EQ(c.commits, 0);
    EXPECT_EQ(c.cancels, 0);
    // Closed again, the list passes Enter on.
    test::user::pressEnter(c.list);
    EXPECT_EQ(c.commits, 1);
}

TEST(WindowKeys, EnterOnAFocusedButtonPressesThatButtonInAWindowAndInADialog) {
    Child c;
    ASSERT_TRUE(test::user::pressEnter(c.cancel));
    EXPECT_EQ(c.cancels, 1);
    EXPECT_EQ(c.commits, 0);
    ASSERT_TRUE(test::user::press(c.cancel, Qt::Key_Enter));
    EXPECT_EQ(c.cancels, 2);
    EXPECT_EQ(c.commits, 0);

    // A dialog whose buttons are not auto-default: Qt would hand Enter on
    // to the dialog, which presses its default button.
    QDialog dialog;
    auto* line = new QLineEdit(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    auto* box = new QVBoxLayout(&dialog);
    for (QPushButton* b : {ok, close}) {
        b->setAutoDefault(false);
        box->addWidget(b);
    }
    box->addWidget(line);
    ok->setDefault(true);
    int oks = 0, closes = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
    QObject::connect(close, &QPushButton::clicked, [&] { ++closes; });
    dialog.show();
    ASSERT_TRUE(test::user::pressEnter(close));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(oks, 0);
    // Elsewhere Enter still presses the default button.
    ASSERT_TRUE(test::user::pressEnter(line));
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(closes, 1);
}
