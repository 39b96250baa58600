#pragma once
// The mail windows as the user drives them: opened as the program opens them
// (modal, filled once shown), folders opened and clicked in their trees,
// drop-down rows taken with the keyboard, list columns clicked.

#include "tests/support/SuiteTime.h"
#include "tests/support/User.h"
#include "workflow/frmExchangeBrowse2.h"
#include "workflow/frmOutlook.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace mirl::test {

// Shows the window modally, as the program does, and waits until its
// tree is filled (or the window closed itself).
template <typename W> void openAsTheProgramDoes(W& w, QTreeWidget* tree) {
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.setWindowModality(Qt::ApplicationModal);
    user::bringToFront(&w);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tree->topLevelItemCount() > 0 || !w.isVisible(); }, test::msLeft()));
    w.waitForMail();
}

// Opens the nodes above `node`, then clicks it.
inline void clickNode(QTreeWidget* tree, QTreeWidgetItem* node) {
    ASSERT_NE(node, nullptr);
    QList<QTreeWidgetItem*> above;
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        above.prepend(p);
    for (QTreeWidgetItem* p : above)
        if (!p->isExpanded()) user::expand(tree, p);
    user::click(tree, node);
}

// The message browser: its folder `key` clicked and listed.
inline void listFolder(workflow::frmOutlook& w, const QString& key) {
    clickNode(w.TreeView1, w.findNode(key));
    w.waitForMail();
}

// The older e-mail window: its node `key` clicked, and what it reads shown.
inline void clickFolder(workflow::frmExchangeBrowse2& w, const QString& key) {
    clickNode(w.tvFolder, w.findNode(key));
    w.waitForMail();
}

// Opens the drop-down list and takes the row showing `text` with the arrow
// keys and Enter.
inline void chooseRow(QComboBox* box, const QString& text) {
    const int row = box->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    user::click(box);
    user::pressHere(Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        user::pressHere(Qt::Key_Down);
    user::pressHere(Qt::Key_Return);
    ASSERT_EQ(box->currentText(), text);
}

// A check box or option button clicked on its mark: the button may be wider
// than its text.
inline void clickMark(QAbstractButton* button) {
    user::click(button, QPoint(button->height() / 2, button->height() / 2));
}

inline void clickColumn(QTreeWidget* list, int column) {
    QHeaderView* h = list->header();
    user::click(h, QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

} // namespace mirl::test
