#pragma once
// The arrangement the connectors' transfer windows share: a server tree in a
// pane on the left, a document list at the top right and the local tree
// below it, a vertical bar between the left pane and the right side and a
// horizontal bar between the list and the local tree, both dragged with the
// mouse. Sizes are twips, as the windows were drawn.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

class QFrame;
class QLabel;
class QStyle;

namespace mirl::ui {

// A tree or list of a transfer window: reports mouse presses and drops from
// the window's other view, and starts drags by itself.
class BrowserView : public QTreeWidget {
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);
    // The view whose items may be dropped here.
    QPointer<QWidget> partner;
    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void(QTreeWidgetItem* target)> onDrop;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

// The node pictures of both windows by key: "Server", "Closed", "Open",
// "Doc", "DocuShare", "Mirl", "Opened2", "Closed2", "Doc2", "SharePoint".
QHash<QString, QIcon> transferImages(const QStyle* style);

// Keeps two status panels showing today's date and the time, in the
// system's short forms, while `date` lives.
void showDateAndTime(QLabel* date, QLabel* time);

// Nodes of the windows' trees carry a key. A parent marked sorting keeps
// its children in the order of their texts, letter case ignored.
QString nodeKey(const QTreeWidgetItem* node);
void setNodeKey(QTreeWidgetItem* node, const QString& key);
// The node of a key in a tree, nullptr when none.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& key);
// A new node under `parent` (a top node when nullptr), in its place when
// the parent sorts; `selected` is the picture of the selected node.
QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key, const QString& text,
                         const QIcon& icon, const QIcon& selected = QIcon());
// Marks a node sorting, and sorts the children it has.
void sortChildren(QTreeWidgetItem* node);
// New nodes (not yet in a tree) with keys and texts, in the given order.
QList<QTreeWidgetItem*> newNodes(const QList<QPair<QString, QString>>& keysAndTexts, const QIcon& icon);

class TransferPanes : public QObject {
    Q_OBJECT
public:
    struct Views {
        QWidget* leftPane;
        QTreeWidget* leftTree;
        QFrame* vbar;
        QTreeWidget* list;
        QFrame* hbar;
        QTreeWidget* localTree;
    };
    static constexpr int kBar = 105;      // thickness of both bars
    static constexpr int kMinLeft = 2000; // the left pane keeps this much
    static constexpr int kMinRight = 1200;
    static constexpr int kMinTop = 400; // the horizontal bar stays below this
    static constexpr int kMinBelow = 1500;

    // `windowWidth` gives the window's outer width in twips.
    TransferPanes(const Views& views, std::function<int()> windowWidth, QObject* parent);

    int paneWidth = 4800; // width of the left pane
    int hbarTop = 3030;   // top of the horizontal bar
    bool vDragging = false;
    bool hDragging = false;

    // Places the panes in an area `heightPx` high, from its top.
    void layout(int heightPx);
    // A drag of the vertical bar by `xTwips` from its left edge, or of the
    // horizontal bar by `yTwips` from its top; false when the move would
    // break a limit and the layout stays.
    bool moveVertical(int xTwips);
    bool moveHorizontal(int yTwips);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Views v_;
    std::function<int()> windowWidth_;
    int heightPx_ = 0;
};

} // namespace mirl::ui
