#pragma once
// What the user does in the archive windows beyond tests/support/User.h:
// ticking a node's check box, and picking a day in the expiry calendar.

#include "tests/support/User.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDate>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace mirl::test::user {

// A click on the node, then the space bar: its check box toggles.
inline void tick(QTreeWidget* tree, QTreeWidgetItem* item) {
    click(tree, item);
    press(tree, Qt::Key_Space);
}

// Empties a text box as the user does: all selected, then Delete.
inline void clearBox(QWidget* box) {
    press(box, Qt::Key_A, Qt::ControlModifier);
    press(box, Qt::Key_Delete);
}

// Moves the calendar's selection to `day` with the arrow keys (a week per
// Up or Down), then clicks that day.
inline void clickDay(QCalendarWidget* calendar, const QDate& day) {
    auto* view = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    qint64 n = calendar->selectedDate().daysTo(day);
    for (; n >= 7; n -= 7)
        press(view, Qt::Key_Down);
    for (; n <= -7; n += 7)
        press(view, Qt::Key_Up);
    for (; n > 0; --n)
        press(view, Qt::Key_Right);
    for (; n < 0; ++n)
        press(view, Qt::Key_Left);
    ASSERT_EQ(calendar->selectedDate(), day);
    click(view, view->currentIndex());
}

} // namespace mirl::test::user
