#pragma once
// "Image Display": a small page viewer window with a toolbar and a status
// bar that opens the file ThumbImageFile at page ThumbPage (session values
// its opener sets) and lets the user zoom, fit, turn and step through the
// pages. Shown modally by its opener.

#include <QDialog>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace mirl::core {
class Session;
}

namespace mirl::imageview {
class PageView;
}

namespace mirl::workspace {

class DisplayForm : public QDialog {
    Q_OBJECT
public:
    // Constructing the window is its loading: the file is opened here.
    explicit DisplayForm(core::Session& s, QWidget* parent = nullptr);

    QToolBar* Toolbar1;
    imageview::PageView* ImgEdit1;
    QStatusBar* StatusBar1;
    // Panels 1 to 3 of the status bar (date, file path, time).
    QLabel* panel(int index) const;
    // Buttons 1 to 7, and by key ("zoomin" ... "NextPage").
    QAction* button(int index) const;
    QAction* button(const QString& key) const;

    // A toolbar click; the key, compared exactly, selects the command.
    void ButtonClick(const QString& key);
    void ImgEdit1SelectionRectDrawn(int left, int top, int width, int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormLoad();
    void FormResize();

    core::Session& s_;
    QList<QAction*> buttons_;
    QList<QLabel*> panels_;
};

} // namespace mirl::workspace
