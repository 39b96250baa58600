#pragma once
// A separate page viewer: a child window of the main window holding the page
// viewer pane (its toolbar, a page viewer for TIFF files and a pane for other
// files), captioned by the page it shows. Whoever opens it
// makes a new one, fills it and shows it; any number can be open, each until
// the user closes it. Its place and size are kept in the user's VwPos
// settings (the last one closed wins).

#include "platform/base/HeldFolder.h"

#include <QString>
#include <QWidget>

class QAction;
class QToolBar;

namespace mirl::core {
class Session;
}

namespace mirl::imaging {
class ExternalViewer;
class PageDocument;
} // namespace mirl::imaging

namespace mirl::imageview {
class FileViewPane;
class PageView;
} // namespace mirl::imageview

namespace mirl::windowhost {
class ChildHost;
}

namespace mirl::workspace {

class PageViewerPane;

class frmDisplayDoc : public QWidget {
    Q_OBJECT
public:
    // Constructing the window is its loading (the place and size are taken
    // from VwPos when it is first shown).
    explicit frmDisplayDoc(core::Session& s, QWidget* parent = nullptr);
    ~frmDisplayDoc() override;

    // Openers. A page of a TIFF file (the workspace's page double-click and
    // thumbnail double-click): best fit, that page, captioned "Page: p of n ".
    static frmDisplayDoc* showPage(windowhost::ChildHost& host, core::Session& s, const QString& file,
                                   int page);
    // The same for a file of a held folder, read first from `openedFd` (a
    // descriptor of that very file; -1 opens it through the folder).
    static frmDisplayDoc* showPage(windowhost::ChildHost& host, core::Session& s, const FileAt& file,
                                   int openedFd, int page);
    // A document of the folder tree, captioned "Doc Viewer: " + the entry's
    // text: a TIFF file in the page viewer, any other in the file pane.
    static frmDisplayDoc* showDocument(windowhost::ChildHost& host, core::Session& s, const QString& file,
                                       const QString& entryText, imaging::ExternalViewer* external = nullptr);

    // ---- Controls (the pane's) ----
    PageViewerPane* pane;
    QToolBar* Toolbar1;
    imageview::PageView* ImgEdit1;
    // The page ImgEdit1 shows.
    imaging::PageDocument& pageDocument() { return *document_; }
    imageview::FileViewPane* WebBrowser1;
    // Buttons 1 to 7, and by key ("zoomin" ... "NextPage").
    QAction* button(int index) const;
    QAction* button(const QString& key) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormLoad();
    void FormResize();
    void showAt(windowhost::ChildHost& host);
    // "Page: p of n " while the window shows a page it was opened at.
    void showPageCaption();
    QWidget* frame();

    core::Session& s_;
    // The page shown (a child of the window).
    imaging::PageDocument* document_;
    bool placed_ = false;
    bool pageCaption_ = false;
};

} // namespace mirl::workspace
