/*
 * Drives the widgets under test the way a person would, by sending real mouse and key events to
 * the top-level window's QWindow so Qt routes them itself. Most actions first check through
 * reachable (and, for items, itemReachable or shownInTree) that a user could reach the target;
 * when not, they record a gtest failure and return false. They then scroll the target into view,
 * pick the point a user would aim at, and check with hits that nothing else covers it before mouse
 * sends the events. Menus are driven by clicking their rows. Drags swap in a handler through
 * ui::setDragHandler so that carry takes the drag to its target.
 */
#include "tests/support/User.h"

#include "platform/ui/DragRunner.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionTitleBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace mirl::test::user {
namespace {

// Names a widget in failure messages: its objectName, else its class name, else "(none)" for a
// null widget.
std::string nameOf(const QWidget* w) {
    if (!w) return "(none)";
    const QString n = w->objectName();
    return (n.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : n).toStdString();
}

// Normalizes menu texts so both sides compare alike. For example, "&Save As...\tCtrl+Shift+S"
// loses the '&', is cut at the tab, and loses "...", giving "Save As"; a doubled "&&" is removed
// as well.
QString plain(QString text) {
    text.remove(QLatin1Char('&'));
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) text.truncate(tab);
    text = text.trimmed();
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    return text.trimmed();
}

// Whether a user could reach the widget: its window shown, itself shown and
// on, and not covered by another top-level popup.
bool reachable(QWidget* w, const char* what) {
    // A null widget fails here rather than reaching bringToFront below.
    if (!w) {
        ADD_FAILURE() << what << ": no widget";
        return false;
    }
    // Showing and activating come before the checks, so isVisible reflects the window after it has
    // been shown; a widget hidden by itself still fails.
    bringToFront(w);
    if (!w->isVisible()) {
        ADD_FAILURE() << what << ": " << nameOf(w) << " is not shown";
        return false;
    }
    // isEnabled is also false when any ancestor is disabled, so a widget inside a disabled group
    // fails here too.
    if (!w->isEnabled()) {
        ADD_FAILURE() << what << ": " << nameOf(w) << " is off";
        return false;
    }
    return true;
}

// The point in the top-level window for a widget point, and that window.
QWindow* windowFor(QWidget* w, QPoint& at) {
    // QTest events go to the top-level QWindow, so the widget point is rewritten in place into the
    // top-level widget's coordinates.
    QWidget* top = w->window();
    QWindow* handle = top->windowHandle();
    at = w->mapTo(top, at);
    return handle;
}

// Sends one mouse action to the top-level window at a widget point, so Qt's own hit testing, grabs
// and event filters decide which widget receives it; MouseMove ignores the button and modifiers.
void mouse(QTest::MouseAction action, QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods,
           QPoint at) {
    QWindow* handle = windowFor(w, at);
    switch (action) {
    case QTest::MousePress:
        QTest::mousePress(handle, button, mods, at);
        break;
    case QTest::MouseRelease:
        QTest::mouseRelease(handle, button, mods, at);
        break;
    case QTest::MouseClick:
        QTest::mouseClick(handle, button, mods, at);
        break;
    case QTest::MouseDClick:
        QTest::mouseDClick(handle, button, mods, at);
        break;
    case QTest::MouseMove:
        QTest::mouseMove(handle, at);
        break;
    }
}

// Where a user clicks a widget: its middle, but a tick box or an option
// button on its box (a wide one takes no click right of its text).
QPoint centre(QWidget* w, QPoint at) {
    // A point the caller gave is kept; a null point (0,0) means "no point", so a widget's own
    // top-left corner cannot be asked for.
    if (!at.isNull()) return at;
    const bool tick = qobject_cast<QCheckBox*>(w);
    if (tick || qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(w);
        // The style is asked for the indicator rectangle with an option initialized from the
        // widget, so the result follows its size, direction and style; an invalid rectangle falls
        // back to the middle.
        const QRect r = w->style()->subElementRect(tick ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                                   &opt, w);
        if (r.isValid()) return r.center();
    }
    return w->rect().center();
}

// A widget inside a scrolled area is scrolled into view, as the user would.
void scrollIntoView(QWidget* w) {
    // Walks every ancestor, not only the nearest, so a widget inside nested scroll areas is
    // brought into view by each area in turn, from the inner one outwards.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            // Only an area whose content widget holds w can scroll to it; a QScrollArea that is an
            // ancestor some other way is skipped.
            if (area->widget() && area->widget()->isAncestorOf(w)) area->ensureWidgetVisible(w);
        }
}

// What the user sees at a point: the widget there must be `w` or inside it.
bool hits(QWidget* w, QPoint at, const char* what) {
    QWidget* top = w->window();
    // childAt returns null where no child covers the point.
    QWidget* there = top->childAt(w->mapTo(top, at));
    // In that case the point is on the top-level window itself, which counts as a hit only when w
    // is that window.
    if (!there && w == top) return true;
    // The widget found may be a descendant of w, such as a label inside a button, and that still
    // counts as w.
    for (QWidget* p = there; p; p = p->parentWidget())
        if (p == w) return true;
    // The item views' viewports and their editors belong to the view.
    ADD_FAILURE() << what << ": " << nameOf(w) << " is covered at that point by " << nameOf(there);
    return false;
}

// The shared path of every widget click. Scrolling comes before centre and hits so that the point
// is tested only once the widget is in view.
bool mouseOn(QTest::MouseAction action, QWidget* w, QPoint at, Qt::MouseButton button,
             Qt::KeyboardModifiers mods, const char* what) {
    if (!reachable(w, what)) return false;
    scrollIntoView(w);
    at = centre(w, at);
    if (!hits(w, at, what)) return false;
    mouse(action, w, button, mods, at);
    return true;
}

bool itemReachable(QAbstractItemView* view, const QModelIndex& index, const char* what) {
    if (!reachable(view, what)) return false;
    // An invalid index, for example a row that was not found, fails here before any scrolling.
    if (!index.isValid()) {
        ADD_FAILURE() << what << ": no item in " << nameOf(view);
        return false;
    }
    return true;
}

// Returns the first row whose normalized text matches, skipping separators, so with duplicate
// texts the earliest wins. Hidden and disabled rows are still returned so that rowUsable can say
// why they cannot be used.
QAction* rowOf(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions)
        if (!a->isSeparator() && plain(a->text()) == plain(text)) return a;
    return nullptr;
}

// Turns a null, hidden or disabled row into a failure that names the text asked for and the place.
bool rowUsable(QAction* a, const QString& text, const char* where) {
    if (!a) {
        ADD_FAILURE() << where << ": no row \"" << text.toStdString() << "\"";
        return false;
    }
    if (!a->isVisible()) {
        ADD_FAILURE() << where << ": row \"" << text.toStdString() << "\" is hidden";
        return false;
    }
    if (!a->isEnabled()) {
        ADD_FAILURE() << where << ": row \"" << text.toStdString() << "\" is off";
        return false;
    }
    return true;
}

} // namespace

bool closeBox(QWidget* w) {
    if (!w) {
        ADD_FAILURE() << "close box: no window";
        return false;
    }
    QMdiSubWindow* sub = nullptr;
    // Searches upwards for the nearest child window, so any widget inside a QMdiSubWindow closes
    // that child window.
    for (QWidget* p = w; p && !sub; p = p->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(p);
    if (!sub) {
        // The window system's close request, as the window manager sends it.
        using HandleClose = bool (*)(QWindow*);
        // Looked up through dlsym by its exported symbol once per process; when the symbol cannot
        // be found, the test fails instead of a close being sent.
        static const auto handleClose = reinterpret_cast<HandleClose>(
            dlsym(RTLD_DEFAULT,
                  "_ZN22QWindowSystemInterface16handleCloseEventINS_19SynchronousDeliveryEEEbP7QWindow"));
        QWidget* top = w->window();
        if (!handleClose || !top->windowHandle()) {
            ADD_FAILURE() << "close box: no window system close for " << nameOf(top);
            return false;
        }
        // Delivery is synchronous, so the close event has been handled on return; processEvents
        // then runs whatever the close posted.
        handleClose(top->windowHandle());
        QCoreApplication::processEvents();
        return true;
    }
    // A maximized child window shows no title bar of its own, so there is no box on it to click.
    if (sub->isMaximized()) {
        ADD_FAILURE() << "close box: " << nameOf(sub) << " is maximized, its box is in the menu bar";
        return false;
    }
    // Where the child window draws the box of its title bar.
    QStyleOptionTitleBar opt;
    // The option is filled with the window's title, icon, flags and state so the style lays out
    // this window's title bar; flags without a close button leave the rectangle invalid.
    opt.initFrom(sub);
    opt.text = sub->windowTitle();
    opt.icon = sub->windowIcon();
    opt.subControls = QStyle::SC_All;
    opt.titleBarFlags = sub->windowFlags();
    opt.titleBarState = int(sub->windowState());
    const bool border = !sub->style()->styleHint(QStyle::SH_TitleBar_NoBorder, &opt, sub);
    // When the style draws a border, the bar starts 4 pixels in from each edge: a 300-pixel-wide
    // window gives a bar 292 wide at (4,4), as high as the style's title-bar metric.
    const int inset = border ? 4 : 0;
    opt.rect = QRect(inset, inset, sub->width() - 2 * inset,
                     sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub));
    const QRect box =
        sub->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, sub);
    if (!box.isValid()) {
        ADD_FAILURE() << "close box: " << nameOf(sub) << " has none";
        return false;
    }
    // The click goes through mouseOn on the child window, so it still fails when another window
    // covers the box.
    return mouseOn(QTest::MouseClick, sub, box.center(), Qt::LeftButton, {}, "close box");
}

void bringToFront(QWidget* w) {
    QWidget* top = w->window();
    // A hidden window is shown and exposed so its QWindow can take events; the wait's result is
    // not checked.
    if (!top->isVisible()) {
        top->show();
        (void)QTest::qWaitForWindowExposed(top);
    }
    // A popup already receives the input while it is open, so the activation steps are skipped for
    // it.
    if (QApplication::activePopupWidget() == top) return;
    // What a click on its title bar does, without waiting on the platform.
    if (QApplication::activeWindow() != top) {
        // activateWindow asks the platform; setActiveWindow updates Qt's own state at once, so
        // focus and keys go to this window in the same step.
        top->activateWindow();
        QApplication::setActiveWindow(top);
    }
    // And on the title of the child window inside the main window.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(p))
            if (QMdiArea* area = sub->mdiArea(); area && area->activeSubWindow() != sub && sub->isVisible())
                area->setActiveSubWindow(sub);
}

// At (0,0) the click lands on the centre, or on the indicator of a check box or radio button.
bool click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods) {
    return mouseOn(QTest::MouseClick, w, at, Qt::LeftButton, mods, "click");
}

bool doubleClick(QWidget* w, QPoint at) {
    return mouseOn(QTest::MouseDClick, w, at, Qt::LeftButton, {}, "double-click");
}

bool rightClick(QWidget* w, QPoint at) {
    return mouseOn(QTest::MouseClick, w, at, Qt::RightButton, {}, "right click");
}

// Only the start point is checked for cover, and the widget is not scrolled. A null from stays
// (0,0) here, unlike in click. The move is a single jump from the start to the end, with no points
// in between.
bool drawWithMouse(QWidget* w, QPoint from, QPoint to) {
    if (!reachable(w, "draw") || !hits(w, from, "draw")) return false;
    mouse(QTest::MousePress, w, Qt::LeftButton, {}, from);
    mouse(QTest::MouseMove, w, Qt::NoButton, {}, to);
    mouse(QTest::MouseRelease, w, Qt::LeftButton, {}, to);
    return true;
}

QPoint centreOf(QAbstractItemView* view, const QModelIndex& index) {
    // Scrolling must come first because visualRect is in viewport coordinates and lies off the
    // viewport for a row out of view.
    view->scrollTo(index);
    return view->visualRect(index).center();
}

// The event targets the viewport, the widget that receives an item view's mouse events; centreOf
// is evaluated before mouseOn runs, so the point is taken after the scroll.
bool click(QAbstractItemView* view, const QModelIndex& index, Qt::KeyboardModifiers mods) {
    if (!itemReachable(view, index, "click")) return false;
    return mouseOn(QTest::MouseClick, view->viewport(), centreOf(view, index), Qt::LeftButton, mods, "click");
}

bool doubleClick(QAbstractItemView* view, const QModelIndex& index) {
    if (!itemReachable(view, index, "double-click")) return false;
    return mouseOn(QTest::MouseDClick, view->viewport(), centreOf(view, index), Qt::LeftButton, {},
                   "double-click");
}

bool rightClick(QAbstractItemView* view, const QModelIndex& index) {
    if (!itemReachable(view, index, "right click")) return false;
    return mouseOn(QTest::MouseClick, view->viewport(), centreOf(view, index), Qt::RightButton, {},
                   "right click");
}

namespace {

// A user sees an item only when every parent above it is open.
bool shownInTree(QTreeWidget* tree, QTreeWidgetItem* item, const char* what) {
    // Checks from the item up to the root. Any hidden item on the way fails, and every ancestor
    // must be expanded, though not the item itself; a closed node can itself be clicked.
    if (!item) {
        ADD_FAILURE() << what << ": no item in " << nameOf(tree);
        return false;
    }
    if (item->treeWidget() != tree) {
        ADD_FAILURE() << what << ": the item is not in " << nameOf(tree);
        return false;
    }
    for (QTreeWidgetItem* p = item; p; p = p->parent()) {
        if (p->isHidden()) {
            ADD_FAILURE() << what << ": \"" << item->text(0).toStdString() << "\" is hidden";
            return false;
        }
        if (p != item && !p->isExpanded()) {
            ADD_FAILURE() << what << ": \"" << item->text(0).toStdString()
                          << "\" is inside the closed node \"" << p->text(0).toStdString() << "\"";
            return false;
        }
    }
    // The tree's reachability is checked last, so an item failure is reported even when the tree
    // is also hidden.
    return reachable(tree, what);
}

QPoint treeItemPoint(QTreeWidget* tree, QTreeWidgetItem* item, int column) {
    tree->scrollToItem(item);
    QRect r = tree->visualItemRect(item);
    // The row spans every column; keep to the one asked for.
    const int left = tree->header()->sectionViewportPosition(column);
    // For column 0 the item rect already starts after the indentation, and qMax keeps that start,
    // so the point lands on the text rather than on the branch area.
    r.setLeft(qMax(r.left(), left));
    r.setRight(qMin(r.right(), left + tree->header()->sectionSize(column) - 1));
    return r.center();
}

} // namespace

// A collapsed ancestor makes the click fail here; it is not opened on the way.
bool click(QTreeWidget* tree, QTreeWidgetItem* item, int column) {
    if (!shownInTree(tree, item, "click")) return false;
    return mouseOn(QTest::MouseClick, tree->viewport(), treeItemPoint(tree, item, column), Qt::LeftButton, {},
                   "click");
}

bool doubleClick(QTreeWidget* tree, QTreeWidgetItem* item, int column) {
    if (!shownInTree(tree, item, "double-click")) return false;
    return mouseOn(QTest::MouseDClick, tree->viewport(), treeItemPoint(tree, item, column), Qt::LeftButton,
                   {}, "double-click");
}

bool rightClick(QTreeWidget* tree, QTreeWidgetItem* item, int column) {
    if (!shownInTree(tree, item, "right click")) return false;
    return mouseOn(QTest::MouseClick, tree->viewport(), treeItemPoint(tree, item, column), Qt::RightButton,
                   {}, "right click");
}

bool expand(QTreeWidget* tree, QTreeWidgetItem* item) {
    if (!shownInTree(tree, item, "expand")) return false;
    // An open node succeeds without a click, because a click on its arrow would close it again.
    if (item->isExpanded()) return true;
    tree->scrollToItem(item);
    const QRect r = tree->visualItemRect(item);
    // The branch arrow sits in the indentation left of the item.
    const QPoint arrow(r.left() - tree->indentation() / 2, r.center().y());
    // A top-level item in a tree without root decoration starts at x=0, which gives a negative x,
    // so it has no arrow to click.
    if (arrow.x() < 0 || item->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicator) {
        ADD_FAILURE() << "expand: \"" << item->text(0).toStdString() << "\" shows no arrow";
        return false;
    }
    // This goes straight to mouse without the cover check, because the arrow lies outside the
    // item's rect; success is read back from the item afterwards.
    mouse(QTest::MouseClick, tree->viewport(), Qt::LeftButton, {}, arrow);
    return item->isExpanded();
}

namespace {
template <typename View, typename Item>
bool onItem(QTest::MouseAction action, View* view, Item* item, const char* what) {
    if (!item || !reachable(view, what)) {
        if (!item) ADD_FAILURE() << what << ": no item in " << nameOf(view);
        return false;
    }
    view->scrollToItem(item);
    return mouseOn(action, view->viewport(), view->visualItemRect(item).center(), Qt::LeftButton, {}, what);
}
} // namespace

bool click(QListWidget* list, QListWidgetItem* item) {
    // A hidden row fails here, before onItem would scroll to it.
    if (item && item->isHidden()) {
        ADD_FAILURE() << "click: the item is hidden";
        return false;
    }
    return onItem(QTest::MouseClick, list, item, "click");
}
bool doubleClick(QListWidget* list, QListWidgetItem* item) {
    return onItem(QTest::MouseDClick, list, item, "double-click");
}
bool click(QTableWidget* table, QTableWidgetItem* item) {
    return onItem(QTest::MouseClick, table, item, "click");
}
bool doubleClick(QTableWidget* table, QTableWidgetItem* item) {
    return onItem(QTest::MouseDClick, table, item, "double-click");
}

// ---------------------------------------------------------------------------
// Keys

void settle() {
    // Several rounds, because each round can post further events.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // processEvents alone does not carry out deleteLater requests while no event loop is
        // running, so deferred deletes are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void pressHere(int key, Qt::KeyboardModifiers mods) {
    // Follows where Qt sends keys: an open popup first, then the focus widget, then the active
    // window. The event goes to that widget's top-level QWindow, and Qt routes it from there.
    QWidget* target = QApplication::activePopupWidget();
    if (!target) target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) {
        ADD_FAILURE() << "key: nothing has the keyboard";
        return;
    }
    QTest::keyClick(target->window()->windowHandle(), Qt::Key(key), mods);
}

bool press(QWidget* w, int key, Qt::KeyboardModifiers mods) {
    if (!reachable(w, "key")) return false;
    // Tab is given as the focus reason, so widgets that act on tab focus, for example by selecting
    // their text, behave as they would for a user.
    w->setFocus(Qt::TabFocusReason);
    QWidget* focus = QApplication::focusWidget();
    bool inside = false;
    for (QWidget* p = focus; p && !inside; p = p->parentWidget())
        inside = p == w;
    // The focus counts as taken when it landed on w, on a child of w, or on w's focus proxy; a
    // widget that takes no focus leaves it elsewhere and fails.
    if (!inside && w->focusProxy() != focus) {
        ADD_FAILURE() << "key: " << nameOf(w) << " does not take the focus (" << nameOf(focus) << " has it)";
        return false;
    }
    QTest::keyClick(w->window()->windowHandle(), Qt::Key(key), mods);
    return true;
}

// Keys go to the box's window and from there to whatever holds the focus after setFocus.
bool type(QWidget* box, const QString& text, bool replace) {
    if (!reachable(box, "type")) return false;
    box->setFocus(Qt::TabFocusReason);
    QWindow* handle = box->window()->windowHandle();
    if (replace) {
        QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
        // Nothing to type: what was there is deleted.
        if (text.isEmpty()) QTest::keyClick(handle, Qt::Key_Backspace);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Printable ASCII goes through keyClick with a char, which QTest maps to a key code and
        // text; any other character is sent as a raw press and release carrying its text.
        if (c.unicode() < 0x80 && c.isPrint()) {
            QTest::keyClick(handle, c.toLatin1());
            continue;
        }
        // A character past the first plane comes in one key event, both its
        // halves, as an input method sends it.
        QString typed(c);
        // A surrogate pair is joined into one event's text so the character arrives whole, and the
        // index skips the low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) typed += text.at(++i);
        // Letters carry their upper-case code as the key, Qt's form for letter keys, so 'é' gives
        // the code of 'É'; other characters send Key_unknown and only their text.
        const Qt::Key k = c.isLetter() ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, handle, k, typed, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, handle, k, typed, Qt::NoModifier);
    }
    return true;
}

bool paste(QWidget* box, const QString& text, bool replace) {
    if (!reachable(box, "paste")) return false;
    box->setFocus(Qt::TabFocusReason);
    // The clipboard is set before Ctrl+V and keeps the text afterwards; the box's own Ctrl+V
    // handling inserts it.
    QGuiApplication::clipboard()->setText(text);
    QWindow* handle = box->window()->windowHandle();
    if (replace) QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(handle, Qt::Key_V, Qt::ControlModifier);
    return true;
}

// ---------------------------------------------------------------------------
// Drop-down lists

bool choose(QComboBox* box, const QString& text) {
    if (!reachable(box, "choose")) return false;
    // MatchExactly compares the whole text, without the normalization menus get, so texts must
    // match as the box shows them.
    const int row = box->findText(text, Qt::MatchExactly);
    if (row < 0) {
        ADD_FAILURE() << "choose: " << nameOf(box) << " has no row \"" << text.toStdString() << "\"";
        return false;
    }
    // The index uses the box's model column and root, the ones its list shows, so it can be
    // clicked in box->view() below.
    const QModelIndex index = box->model()->index(row, box->modelColumn(), box->rootModelIndex());
    // A row whose ItemIsEnabled flag is cleared cannot be picked in the list.
    if (!(box->model()->flags(index) & Qt::ItemIsEnabled)) {
        ADD_FAILURE() << "choose: row \"" << text.toStdString() << "\" of " << nameOf(box) << " is off";
        return false;
    }
    // The arrow: for a box one types in, its middle is the text.
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    opt.subControls = QStyle::SC_All;
    // The arrow's centre is clicked when the style gives one; otherwise QPoint() lets centre()
    // fall back to the box's middle.
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box);
    if (!mouseOn(QTest::MouseClick, box, arrow.isValid() ? arrow.center() : QPoint(), Qt::LeftButton, {},
                 "choose"))
        return false;
    // The list is clicked through the item-view click, whose reachable check leaves the open popup
    // as it is.
    QAbstractItemView* list = box->view();
    if (!list || !list->isVisible()) {
        ADD_FAILURE() << "choose: the list of " << nameOf(box) << " did not open";
        return false;
    }
    if (!click(list, index)) return false;
    // A list still open after the click means the row took no choice; it is hidden so the next
    // step does not start with an open popup.
    if (list->isVisible()) {
        ADD_FAILURE() << "choose: the list of " << nameOf(box) << " stayed open";
        box->hidePopup();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Menus

QStringList enabledRows(QMenu* menu) {
    // Rows are normalized with plain, so the results compare directly with the texts that
    // chooseMenu and chooseRow take.
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible() && a->isEnabled()) out << plain(a->text());
    return out;
}

// Walks the path one menu at a time. Each row is clicked at its centre in the menu's own
// coordinates, which need no mapping because the menu is its own window.
bool chooseRow(QMenu* menu, const QStringList& path) {
    if (!menu || path.isEmpty()) {
        ADD_FAILURE() << "menu: no menu open";
        return false;
    }
    QMenu* current = menu;
    for (int i = 0; i < path.size(); ++i) {
        if (!current->isVisible()) {
            ADD_FAILURE() << "menu: \"" << plain(current->title()).toStdString() << "\" is not open";
            return false;
        }
        QAction* row = rowOf(current->actions(), path.at(i));
        if (!rowUsable(row, path.at(i), "menu")) {
            // On failure the open menu is closed so that no popup stays grabbing input for the
            // next step.
            current->close();
            return false;
        }
        const QPoint at = current->actionGeometry(row).center();
        if (i + 1 < path.size()) {
            // Opening a submenu: the pointer rests on its row.
            if (!row->menu()) {
                ADD_FAILURE() << "menu: \"" << path.at(i).toStdString() << "\" has no submenu";
                current->close();
                return false;
            }
            QTest::mouseClick(current->windowHandle(), Qt::LeftButton, {}, at);
            // If the click has not opened the submenu yet, it is popped up at the row's top-right
            // corner.
            if (!row->menu()->isVisible())
                row->menu()->popup(current->mapToGlobal(current->actionGeometry(row).topRight()));
            current = row->menu();
        } else {
            // The last row is clicked, which triggers its action; nothing is checked afterwards.
            QTest::mouseClick(current->windowHandle(), Qt::LeftButton, {}, at);
        }
    }
    return true;
}

bool chooseMenu(QMenuBar* bar, const QStringList& path) {
    // A null bar or an empty path returns false without recording a failure.
    if (!bar || path.isEmpty() || !reachable(bar, "menu")) return false;
    QAction* title = rowOf(bar->actions(), path.first());
    if (!rowUsable(title, path.first(), "menu bar")) return false;
    const QPoint at = bar->actionGeometry(title).center();
    // An empty action rectangle has its centre at (0,0), so a title without geometry on the bar is
    // rejected here.
    if (at.isNull() || !bar->rect().contains(at)) {
        ADD_FAILURE() << "menu bar: \"" << path.first().toStdString() << "\" is not on the bar";
        return false;
    }
    // The click goes to the bar's window directly, without the cover check.
    mouse(QTest::MouseClick, bar, Qt::LeftButton, {}, at);
    QMenu* menu = title->menu();
    if (!menu || !menu->isVisible()) {
        ADD_FAILURE() << "menu bar: \"" << path.first().toStdString() << "\" did not open";
        return false;
    }
    if (path.size() == 1) return true;
    return chooseRow(menu, path.mid(1));
}

bool chooseMenu(QMainWindow* window, const QStringList& path) {
    return chooseMenu(window ? window->menuBar() : nullptr, path);
}

// A zero-interval timer fires in any event loop, including the one QMenu::exec runs. The choice is
// therefore made while opens() is still inside exec. For a menu opened with popup(), opens returns
// first, and the loop below gives the timer up to 20 rounds.
bool chooseInPopup(const std::function<void()>& opens, const QStringList& path) {
    bool opened = false;
    bool chosen = false;
    // The menu may run its own loop (QMenu::exec): choose from inside it.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The timer is stopped and opened is set before chooseRow, whose clicks run events and
        // open submenus that would otherwise be taken for a new menu.
        if (!menu || opened) return;
        opened = true;
        watch.stop();
        chosen = chooseRow(menu, path);
    });
    watch.start();
    opens();
    // A menu opened with popup() is still open here.
    for (int i = 0; i < 20 && !opened; ++i)
        QCoreApplication::processEvents();
    watch.stop();
    // Without an open popup, chosen stays false and only this failure is recorded.
    if (!opened) ADD_FAILURE() << "pop-up menu: none opened";
    return opened && chosen;
}

// ---------------------------------------------------------------------------
// Drag and drop

namespace {

// The desktop's part of a drag: carries it to the target with its events
// (enter, move, drop) and returns the action the target took.
Qt::DropAction carry(QWidget* to, QPoint at, const QMimeData* data, Qt::DropActions actions, Qt::DropAction def,
                     Qt::KeyboardModifiers mods) {
    // The QPointer notices when a handler deletes the target, so no further event goes to a
    // destroyed widget.
    QPointer<QWidget> target(to);
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, mods);
    QApplication::sendEvent(target, &enter);
    // A rejected enter ends the drag without a leave event.
    if (!target || !enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent over(at, actions, data, Qt::LeftButton, mods);
    // The move starts with the action the enter settled on and is pre-accepted, so a target that
    // does not reject it keeps the drag.
    over.setDropAction(enter.dropAction());
    over.accept();
    QApplication::sendEvent(target, &over);
    // After a rejected move, a leave lets the target undo what it did on enter.
    if (!target || !over.isAccepted()) {
        QDragLeaveEvent leave;
        if (target) QApplication::sendEvent(target, &leave);
        return Qt::IgnoreAction;
    }
    // The drop carries no button, because the button has been released by then.
    QDropEvent drop(at, actions, data, Qt::NoButton, mods);
    drop.setDropAction(over.dropAction());
    QApplication::sendEvent(target, &drop);
    if (!drop.isAccepted()) return Qt::IgnoreAction;
    // Without a desktop drag the proposed action is unknown: take the
    // drag's own default, else the first it allows.
    Qt::DropAction taken = drop.dropAction();
    // When the target accepted without choosing an action, the drag's default is used if it is
    // allowed, else the first allowed of move, copy and link. A drag allowing copy and link with
    // default move yields copy.
    if (taken == Qt::IgnoreAction && (actions & def)) taken = def;
    for (const Qt::DropAction a : {Qt::MoveAction, Qt::CopyAction, Qt::LinkAction})
        if (taken == Qt::IgnoreAction && (actions & a)) taken = a;
    return taken;
}

} // namespace

// Both ends are checked before the press, so a failure sends no events at all.
Qt::DropAction drag(QWidget* from, QPoint fromAt, QWidget* to, QPoint toAt, Qt::KeyboardModifiers mods) {
    if (!reachable(from, "drag") || !reachable(to, "drop")) return Qt::IgnoreAction;
    if (!hits(from, fromAt, "drag") || !hits(to, toAt, "drop")) return Qt::IgnoreAction;
    bool started = false;
    Qt::DropAction taken = Qt::IgnoreAction;
    // The handler records that a drag began and carries it through carry; the handler set before
    // is put back once the moves are done.
    const ui::DragHandler previous =
        ui::setDragHandler([&](QDrag& d, Qt::DropActions actions, Qt::DropAction def) {
            started = true;
            taken = carry(to, toAt, d.mimeData(), actions, def, mods);
            return taken;
        });
    mouse(QTest::MousePress, from, Qt::LeftButton, mods, fromAt);
    // Moves go straight down in steps 2 pixels past the start distance: with a distance of 10 they
    // land 12, 24 and 36 pixels below fromAt, stopping once the handler has run.
    const int step = QApplication::startDragDistance() + 2;
    for (int i = 1; i <= 3 && !started; ++i)
        mouse(QTest::MouseMove, from, Qt::LeftButton, mods, fromAt + QPoint(0, step * i));
    // The drag's own loop takes the release, as the desktop's does.
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    ui::setDragHandler(previous);
    // Without a drag the press is still open, so it is ended with a release at the start point.
    if (!started) {
        mouse(QTest::MouseRelease, from, Qt::LeftButton, mods, fromAt);
        ADD_FAILURE() << "drag: no drag started from " << nameOf(from);
    }
    QCoreApplication::processEvents();
    return taken;
}

// A file drop comes from outside, so there is no QDrag. carry builds the events itself, offering
// all three actions with copy as the default and no modifiers.
Qt::DropAction dropFiles(QWidget* to, const QStringList& files, QPoint at) {
    if (!reachable(to, "drop")) return Qt::IgnoreAction;
    at = centre(to, at);
    if (!hits(to, at, "drop")) return Qt::IgnoreAction;
    QMimeData data;
    QList<QUrl> urls;
    // Each path becomes a local-file URL.
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const Qt::DropAction taken = carry(to, at, &data, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                                       Qt::CopyAction, {});
    QCoreApplication::processEvents();
    return taken;
}

// Both items must be shown; each is aimed at in column 0, and the widget drag does the rest on the
// two viewports.
Qt::DropAction drag(QTreeWidget* from, QTreeWidgetItem* item, QTreeWidget* to, QTreeWidgetItem* onto,
                    Qt::KeyboardModifiers mods) {
    if (!shownInTree(from, item, "drag") || !shownInTree(to, onto, "drop")) return Qt::IgnoreAction;
    const QPoint fromAt = treeItemPoint(from, item, 0);
    const QPoint toAt = treeItemPoint(to, onto, 0);
    return drag(from->viewport(), fromAt, to->viewport(), toAt, mods);
}

} // namespace mirl::test::user
