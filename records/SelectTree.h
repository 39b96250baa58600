#pragma once
// The control of the folder tree ("Select") and its nodes: the tree hands
// presses, moves, drags, drops and keys to its window (frmSelect), which
// starts its own drag; a node keeps its key, text and picture as plain
// members.

#include "records/FolderTree.h"

#include <QIcon>
#include <QTreeWidget>

#include <functional>

namespace mirl::records {

// A node's values by role, in column 0.
inline constexpr int kKeyRole = Qt::UserRole;        // "Root", "F<MainID>", "D<DocID>"
inline constexpr int kTagRole = Qt::UserRole + 1;    // a folder's MainID
inline constexpr int kSortedRole = Qt::UserRole + 2; // a folder whose documents were loaded

class SelectTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit SelectTree(QWidget* parent = nullptr);
    std::function<void(Qt::MouseButton, const QPoint&)> onMouseDown;
    std::function<void(Qt::MouseButtons, const QPoint&)> onMouseMove;
    std::function<void(const QPoint&)> onDragOver;
    std::function<void(const QPoint&)> onDrop;
    std::function<void(int key)> onKey;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QPoint pressAt_;
};

// A tree of a hundred thousand folders is built without storing values per
// role.
class SelectNode : public QTreeWidgetItem {
public:
    SelectNode(NodeKind kind, qint32 number, const QString& text, const QIcon& picture)
        : kind_(kind), number_(number), text_(text), picture_(picture) {}
    NodeKind kind() const { return kind_; }
    qint32 number() const { return number_; }
    QVariant data(int column, int role) const override;
    // The order of sorted children: by text without case.
    bool operator<(const QTreeWidgetItem& other) const override { return lessByText(text_, other.text(0)); }
    void setData(int column, int role, const QVariant& value) override;

private:
    NodeKind kind_;
    qint32 number_;
    QString text_;
    QIcon picture_;
};

} // namespace mirl::records
