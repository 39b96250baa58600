#pragma once
// The page viewer pane both separate viewer windows are made of: a toolbar of
// seven buttons over a page viewer of the window's page document (and, where
// asked, a pane for files that are not pages in the same place), with a bar
// of the window's own along the bottom. It zooms, fits, turns and saves, and
// steps through the pages; the window around it says what a step or a turn
// changes in its captions.

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QToolBar;

namespace mirl::imaging {
class PageDocument;
}

namespace mirl::imageview {
class FileViewPane;
class PageView;
} // namespace mirl::imageview

namespace mirl::workspace {

class PageViewerPane : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        // The title of the boxes that report a failing viewer operation.
        QString errorTitle;
        // Asked before a page is turned and saved into `file`; says why not
        // (a box titled `subject`) and returns false when it may not be.
        std::function<bool(const QString& file, const QString& subject)> mayTurn;
        // A pane for files that are not pages, over the page viewer's place.
        bool filePane = false;
    };

    // Shows `document`, which the window owns.
    PageViewerPane(imaging::PageDocument& document, Setup setup, QWidget* parent);

    QToolBar* Toolbar1;
    imageview::PageView* ImgEdit1;
    // nullptr without a file pane.
    imageview::FileViewPane* WebBrowser1 = nullptr;
    // Buttons 1 to 7 ("zoomin", "zoomout", "fit", "RotateLeft",
    // "RotateRight", "PreviousPage", "NextPage"), and by key.
    QAction* button(int index) const;
    QAction* button(const QString& key) const;
    const QList<QAction*>& buttons() const { return buttons_; }

    // A bar of the window's own along the bottom (a child of the pane).
    void setFooter(QWidget* footer) { footer_ = footer; }

    // Takes `area`, then lays the toolbar along the top, the footer along the
    // bottom and the page between them, fitted again. A window too flat for a
    // page (60 twips or less) keeps the page's last size.
    void layOut(const QRect& area);

    // A toolbar click; the key, compared exactly, selects the command. Every
    // command acts only while a page is displayed.
    void ButtonClick(const QString& key);
    // Best fit, for a window whose double-click on the page fits it.
    void ImgEdit1DblClick();
    void ImgEdit1SelectionRectDrawn(int left, int top, int width, int height);

signals:
    // Previous Page or Next Page showed another page.
    void pageStepped();
    // A page was turned and saved (pages saved elsewhere may have moved it).
    void pageTurned();
    // The page shown was changed or deleted elsewhere, or the whole file is
    // gone (`fileGone`); the pane shows what is there now and then says so.
    void shownPageLost(bool fileGone);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void turn(bool left);
    void step(int by);

    imaging::PageDocument& document_;
    Setup setup_;
    QWidget* footer_ = nullptr;
    QList<QAction*> buttons_;
};

} // namespace mirl::workspace
