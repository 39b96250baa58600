#pragma once
// The vertical bar between the workspace's left pane and its image frame:
// pressing a mouse button on it starts a drag, every move while a button is
// held reports the pointer's position on the bar, and releasing ends it.

#include <QWidget>

#include <functional>

namespace mirl::workspace {

class SplitterBar : public QWidget {
    Q_OBJECT
public:
    explicit SplitterBar(QWidget* parent = nullptr);

    std::function<void()> onDown;
    // x in pixels from the bar's left side.
    std::function<void(int x)> onMove;
    std::function<void()> onUp;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

} // namespace mirl::workspace
