#pragma once
// "Image Display": a small page viewer window (the page viewer pane with a
// status bar) that opens the file ThumbImageFile at page ThumbPage (session
// values its opener sets) and lets the user zoom, fit, turn and step through
// the pages. Shown modally by its opener.

#include <QDialog>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace mirl::core {
class Session;
}

namespace mirl::imaging {
class PageDocument;
}

namespace mirl::imageview {
class PageView;
}

namespace mirl::workspace {

class PageViewerPane;

class DisplayForm : public QDialog {
    Q_OBJECT
public:
    // Constructing the window is its loading: the file is opened here.
    explicit DisplayForm(core::Session& s, QWidget* parent = nullptr);

    // The pane's controls, and the status bar along its bottom.
    PageViewerPane* pane;
    QToolBar* Toolbar1;
    imageview::PageView* ImgEdit1;
    // The page ImgEdit1 shows.
    const imaging::PageDocument& pageDocument() const { return *document_; }
    QStatusBar* StatusBar1;
    // Panels 1 to 3 of the status bar (date, file path, time).
    QLabel* panel(int index) const;
    // Buttons 1 to 7, and by key ("zoomin" ... "NextPage").
    QAction* button(int index) const;
    QAction* button(const QString& key) const;

    // A toolbar click; the key, compared exactly, selects the command.
    void ButtonClick(const QString& key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormLoad();
    void FormResize();
    void showPath();

    core::Session& s_;
    // The page shown (a child of the window).
    imaging::PageDocument* document_;
    QList<QLabel*> panels_;
};

} // namespace mirl::workspace
