/*
 * Holds the shared pieces of the transfer windows. BrowserView trees take drops only from their
 * partner view and report presses and drops through callbacks. The node helpers keep each node's
 * key and a sorting mark in item data roles, and insert new nodes in text order under a sorting
 * parent. TransferPanes places the six views from twip sizes and moves the two bars as the mouse
 * drags them, through an event filter on both bars. layout() keeps the height it was given, so a
 * bar move lays the panes out again at the last height.
 */
#include "platform/ui/TransferPanes.h"
#include "platform/ui/DragRunner.h"

#include "platform/ui/Twips.h"

#include <QDate>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace mirl::ui {

BrowserView::BrowserView(QWidget* parent) : QTreeWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setExpandsOnDoubleClick(false);
}

void BrowserView::mousePressEvent(QMouseEvent* e) {
    QTreeWidget::mousePressEvent(e);
    if (onMouseDown) onMouseDown(e);
}

void BrowserView::startDrag(Qt::DropActions supported) {
    startItemDrag(*this, supported);
}

void BrowserView::dragEnterEvent(QDragEnterEvent* e) {
    if (partner && ui::dragSource(*e) == partner)
        e->acceptProposedAction();
    else
        e->ignore();
}

// Enter and move both check the source, because Qt refuses the drop when either event is ignored.
void BrowserView::dragMoveEvent(QDragMoveEvent* e) {
    if (partner && ui::dragSource(*e) == partner)
        e->acceptProposedAction();
    else
        e->ignore();
}

void BrowserView::dropEvent(QDropEvent* e) {
    if (!partner || ui::dragSource(*e) != partner) return e->ignore();
    // The dragged data are not used: the window knows what was picked.
    e->acceptProposedAction();
    // itemAt gives nullptr for a drop on empty space below the items, and onDrop then gets
    // nullptr.
    if (onDrop) onDrop(itemAt(e->position().toPoint()));
}

QHash<QString, QIcon> transferImages(const QStyle* st) {
    return {{QStringLiteral("Server"), st->standardIcon(QStyle::SP_ComputerIcon)},
            {QStringLiteral("Closed"), st->standardIcon(QStyle::SP_DirClosedIcon)},
            {QStringLiteral("Open"), st->standardIcon(QStyle::SP_DirOpenIcon)},
            {QStringLiteral("Doc"), st->standardIcon(QStyle::SP_FileIcon)},
            {QStringLiteral("DocuShare"), st->standardIcon(QStyle::SP_DriveNetIcon)},
            {QStringLiteral("Mirl"), st->standardIcon(QStyle::SP_DriveHDIcon)},
            {QStringLiteral("Opened2"), st->standardIcon(QStyle::SP_DirOpenIcon)},
            {QStringLiteral("Closed2"), st->standardIcon(QStyle::SP_DirClosedIcon)},
            {QStringLiteral("Doc2"), st->standardIcon(QStyle::SP_FileIcon)},
            {QStringLiteral("SharePoint"), st->standardIcon(QStyle::SP_DriveNetIcon)}};
}

void showDateAndTime(QLabel* date, QLabel* time) {
    const auto update = [date, time] {
        const QLocale loc = QLocale::system();
        date->setText(loc.toString(QDate::currentDate(), QLocale::ShortFormat));
        time->setText(loc.toString(QTime::currentTime(), QLocale::ShortFormat));
    };
    // The timer is a child of `date`, so it stops and is deleted with that label; the direct
    // update() call fills both labels before the first tick.
    auto* clock = new QTimer(date);
    clock->setInterval(1000);
    QObject::connect(clock, &QTimer::timeout, date, update);
    clock->start();
    update();
}

namespace {

// Both values live on column 0: the key as a string, the sorting mark as a bool.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kSortsRole = Qt::UserRole + 1;

bool lessByText(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
}

} // namespace

QString nodeKey(const QTreeWidgetItem* node) {
    return node ? node->data(0, kKeyRole).toString() : QString();
}

void setNodeKey(QTreeWidgetItem* node, const QString& key) {
    node->setData(0, kKeyRole, key);
}

// Walks every node of the tree, top nodes and their descendants, and returns the first one with
// the key, so of duplicate keys only that first one is found.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& key) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (nodeKey(*it) == key) return *it;
    return nullptr;
}

QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key, const QString& text,
                         const QIcon& icon, const QIcon& selected) {
    auto* node = new QTreeWidgetItem;
    node->setText(0, text);
    setNodeKey(node, key);
    // Each pixmap size of `selected` is added in Selected mode; an empty `selected` has no sizes,
    // so the node shows `icon` in every mode.
    QIcon shown = icon;
    for (const QSize& size : selected.availableSizes())
        shown.addPixmap(selected.pixmap(size), QIcon::Selected);
    node->setIcon(0, shown);
    if (!parent) {
        tree->addTopLevelItem(node);
        return node;
    }
    int at = parent->childCount();
    if (parent->data(0, kSortsRole).toBool()) {
        at = 0;
        // Stops at the first child that sorts after the new text, so equal texts go after the
        // existing ones; with children "a", "C", a new "b" lands at index 1.
        while (at < parent->childCount() && !lessByText(node, parent->child(at)))
            ++at;
    }
    parent->insertChild(at, node);
    return node;
}

void sortChildren(QTreeWidgetItem* node) {
    // The mark is set first so that later addNode calls keep this order; stable_sort leaves
    // children with equal texts in their old order.
    node->setData(0, kSortsRole, true);
    QList<QTreeWidgetItem*> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), lessByText);
    node->addChildren(children);
}

// The nodes have no parent, and the caller owns them until they are added to a tree.
QList<QTreeWidgetItem*> newNodes(const QList<QPair<QString, QString>>& keysAndTexts, const QIcon& icon) {
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(keysAndTexts.size());
    for (const auto& [key, text] : keysAndTexts) {
        auto* node = new QTreeWidgetItem(QStringList{text});
        setNodeKey(node, key);
        node->setIcon(0, icon);
        nodes << node;
    }
    return nodes;
}

TransferPanes::TransferPanes(const Views& views, std::function<int()> windowWidth, QObject* parent)
    : QObject(parent), v_(views), windowWidth_(std::move(windowWidth)) {
    v_.vbar->setCursor(Qt::SplitHCursor);
    v_.hbar->setCursor(Qt::SplitVCursor);
    for (QFrame* bar : {v_.vbar, v_.hbar}) {
        bar->setFrameShape(QFrame::StyledPanel);
        bar->installEventFilter(this);
    }
}

void TransferPanes::layout(int heightPx) {
    heightPx_ = heightPx;
    // Pane sizes are worked in twips and converted only when set. With paneWidth 4800 the vertical
    // bar starts at 320 px and is 7 px wide (105 / 15).
    const int paneHeight = tw(heightPx);
    v_.leftPane->setGeometry(0, 0, px(paneWidth), heightPx);
    v_.leftTree->setGeometry(0, 0, px(paneWidth - 50), px(paneHeight - 50));
    v_.vbar->setGeometry(px(paneWidth), 0, px(kBar), heightPx);
    const int listLeft = paneWidth + kBar;
    // With a 12000-twip window the list is 12000 - 5105 = 6895 twips, which is 459 px; a narrower
    // window clamps it to 0.
    const int listWidth = std::max(0, windowWidth_() - (paneWidth + kBar + 200));
    v_.list->setGeometry(px(listLeft), 0, px(listWidth), px(std::max(0, hbarTop - 50)));
    v_.hbar->setGeometry(px(listLeft), px(hbarTop), px(listWidth), px(kBar));
    v_.localTree->setGeometry(px(listLeft), px(hbarTop + kBar + 25), px(listWidth),
                              px(std::max(0, paneHeight - (hbarTop + kBar + 100))));
}

bool TransferPanes::moveVertical(int x) {
    const int w = paneWidth + x;
    // `x` is a twip offset from the bar's edge. From 4800, a drag of -3000 gives 1800, below
    // kMinLeft, so the bar stays.
    if (w < kMinLeft || windowWidth_() - w < kMinRight) return false;
    paneWidth = w;
    layout(heightPx_);
    return true;
}

bool TransferPanes::moveHorizontal(int y) {
    const int t = hbarTop + y;
    // The top limit is strict, so a bar top of exactly 400 twips is also refused.
    if (t <= kMinTop || tw(v_.leftPane->height()) - t <= kMinBelow) return false;
    hbarTop = t;
    layout(heightPx_);
    return true;
}

bool TransferPanes::eventFilter(QObject* watched, QEvent* event) {
    const bool vbar = watched == v_.vbar;
    if (!vbar && watched != v_.hbar) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (vbar) {
            vDragging = true;
        } else {
            // The trees are disabled while the horizontal bar is dragged and enabled again on
            // release.
            v_.leftTree->setEnabled(false);
            v_.localTree->setEnabled(false);
            hDragging = true;
        }
        return true;
    case QEvent::MouseMove: {
        // The position is relative to the bar, so in twips it is the offset that moveVertical and
        // moveHorizontal expect.
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (vbar && vDragging) moveVertical(tw(p.x()));
        if (!vbar && hDragging) moveHorizontal(tw(p.y()));
        // Each move lays the panes out again at once, so the bar follows the mouse; a refused move
        // leaves the layout as it was.
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (vbar) {
            vDragging = false;
        } else {
            v_.leftTree->setEnabled(true);
            v_.list->setEnabled(true);
            v_.localTree->setEnabled(true);
            hDragging = false;
        }
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace mirl::ui
