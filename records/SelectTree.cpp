/*
 * The folder tree control passes user input to callbacks that its window sets. A press reaches the
 * base tree first, so the selection is updated before onMouseDown runs. A move is reported only
 * once it passes the drag distance. A drag or drop is taken only when the drag started from this
 * same tree, and a drop is reported through a queued call. SelectNode answers column-0 roles from
 * its own kind, number, text and picture instead of storing a value per role.
 */
#include "records/SelectTree.h"

#include "platform/ui/DragRunner.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace mirl::records {

SelectTree::SelectTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragEnabled(false); // the window starts its own drag
    setDropIndicatorShown(false);
}

void SelectTree::mousePressEvent(QMouseEvent* e) {
    // The press point is kept so that mouseMoveEvent can tell a click from a drag.
    pressAt_ = e->position().toPoint();
    QTreeWidget::mousePressEvent(e);
    if (onMouseDown) onMouseDown(e->button(), e->position().toPoint());
}

void SelectTree::mouseMoveEvent(QMouseEvent* e) {
    // A press that has not moved far yet is still a click.
    if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // The base mouseMoveEvent is never called here, so the base tree does no drag selection of its
    // own; the window decides what a move means.
    if (onMouseMove) onMouseMove(e->buttons(), e->position().toPoint());
}

void SelectTree::dragEnterEvent(QDragEnterEvent* e) {
    if (ui::dragSource(*e) == this)
        e->acceptProposedAction();
    else
        e->ignore();
}

void SelectTree::dragMoveEvent(QDragMoveEvent* e) {
    // A drag that did not start from this tree is ignored, and onDragOver is not called for it.
    if (ui::dragSource(*e) != this) return e->ignore();
    e->acceptProposedAction();
    if (onDragOver) onDragOver(e->position().toPoint());
}

void SelectTree::dropEvent(QDropEvent* e) {
    // Drops from elsewhere move nothing.
    if (ui::dragSource(*e) != this) return e->ignore();
    e->acceptProposedAction();
    // The move asks a question: it runs once the drag has ended.
    const QPoint at = e->position().toPoint();
    QMetaObject::invokeMethod(
        this,
        [this, at] {
            if (onDrop) onDrop(at);
        },
        Qt::QueuedConnection);
}

void SelectTree::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Return, Enter and Delete go only to onKey and never to the base tree. If onKey is unset,
    // these keys are swallowed.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete) {
        if (onKey) onKey(key);
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

QVariant SelectNode::data(int column, int role) const {
    if (column == 0) switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return text_;
        case Qt::DecorationRole:
            return picture_;
        case kKeyRole:
            // The key depends on kind: a root gets kRootKey, a folder gets folderKey(number_), and
            // any other kind gets documentKey(number_).
            return kind_ == NodeKind::Root     ? kRootKey
                   : kind_ == NodeKind::Folder ? folderKey(number_)
                                               : documentKey(number_);
        case kTagRole:
            // Only a folder has a tag; other nodes return an invalid QVariant.
            return kind_ == NodeKind::Folder ? QVariant(number_) : QVariant();
        default:
            break;
        }
    // Other columns and roles, kSortedRole among them, come from the base item's own storage.
    return QTreeWidgetItem::data(column, role);
}

void SelectNode::setData(int column, int role, const QVariant& value) {
    // The picture and the text live in members, so writes to these roles must update the members
    // and announce the change themselves.
    if (column == 0 && role == Qt::DecorationRole) {
        picture_ = value.value<QIcon>();
        emitDataChanged();
        return;
    }
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        text_ = value.toString();
        emitDataChanged();
        return;
    }
    // Every other role is stored by the base item, which is where kSortedRole set by callers ends
    // up.
    QTreeWidgetItem::setData(column, role, value);
}

} // namespace mirl::records
