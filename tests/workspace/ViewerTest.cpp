// The workspace's page viewer: paging, the save questions, burn-in, zoom and
// fit, rotation and flip, page deletion, thumbnails, the annotation rows, the
// separate viewer windows and scanning into a document.

#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/pages/WorkingCopies.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "platform/base/FileLock.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Twips.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/LeftFiles.h"
#include "tests/support/LockScene.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Edition.h"
#include "windowhost/Services.h"
#include "workspace/Confirm.h"
#include "workspace/CustomZoom.h"
#include "workspace/DisplayForm.h"
#include "workspace/ViewerCommands.h"
#include "workspace/frmDisplayDoc.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <optional>

#include <unistd.h>

namespace mirl::test {
namespace {

using imageview::PageView;
using workspace::frmMainQV;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Typed into the box as the user types after tabbing into it (which selects
// what it held, so the typing replaces it; an empty text deletes it).
void fill(QLineEdit* box, const QString& text) {
    user::type(box, text, false);
    if (text.isEmpty()) user::press(box, Qt::Key_Backspace);
}

imaging::Mark box(int x, int y, int w, int h) {
    imaging::Mark m;
    m.kind = imaging::MarkKind::FilledRect;
    m.rect = QRect(x, y, w, h);
    m.color = Qt::black;
    m.fillColor = Qt::black;
    return m;
}

class ViewerTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        folder = addFolder();
    }
    void TearDown() override {
        imaging::TiffFile::setBeforeRenameHook(nullptr);
        WorkspaceTest::TearDown();
    }

    // A document of `pages` numbered pages, shown in the workspace.
    frmMainQV& openDoc(int pages, const QString& name = QStringLiteral("doc.tif")) {
        doc = addDocument(folder);
        rel = storeTiff(folder, name, pages);
        addFileRow(doc, rel);
        return open(folder, doc);
    }
    QString file() const { return store + rel; }
    PageView& view() { return pageView(*loaded()); }
    imaging::PageDocument& pageDocument() { return loaded()->pageDocument(); }
    QString frameCaption() { return child<QGroupBox>(loaded(), "Frame1")->title(); }
    QStringList workingCopies() {
        return QDir(core::WorkingCopyFolder(s().link)).entryList(QDir::Files);
    }
    // The pages of the stored file by their number (see TestPages.h); a page
    // turned a quarter counts negative.
    QList<int> shapes() const {
        QList<int> out;
        const imaging::TiffFile f(file());
        for (int p = 1; p <= f.pageCount(); ++p) {
            const imaging::PageInfo i = f.pageInfo(p);
            out << (i.height == 150 ? i.width - 100 : -(i.height - 100));
        }
        return out;
    }
    // A button of a window's toolbar, as the user sees it.
    template <class Window> static QWidget* tool(Window& w, const char* key) {
        return child<QToolBar>(w, "Toolbar1")->widgetForAction(child<QAction>(w, QString::fromLatin1(key)));
    }
    // A row of the workspace's menus in the main window's menu bar.
    void menu(const QStringList& path) { user::chooseMenu(&main(), path); }
    // "View Toolbox", after "Hide Toolbox" when the row says so.
    void openToolbox() {
        if (child<QAction>(loaded(), "mnuViewToolbox")->text() == QLatin1String("&Hide Toolbox..."))
            menu({QStringLiteral("Annotation"), QStringLiteral("Hide Toolbox")});
        menu({QStringLiteral("Annotation"), QStringLiteral("View Toolbox")});
    }
    // A rectangle drawn on the workspace's page, in image pixels.
    void drawOnPage(const QRectF& r) {
        user::drawWithMouse(view().viewport(), view().toViewport(r.topLeft()).toPoint(),
                            view().toViewport(r.bottomRight()).toPoint());
    }
    // A filled box drawn on the workspace's page with the palette's tool.
    void drawBox() {
        user::click(view().palette()->findChild<QAbstractButton*>(QStringLiteral("tool6")));
        drawOnPage(QRectF(10, 10, 50, 30));
    }
    // A group of marks on page 1 of the stored file, shown again.
    void markPageOne() {
        imaging::TiffFile f(file());
        imaging::PageAnnotations marks;
        marks.add(QStringLiteral("Annotations 1"), box(20, 20, 40, 30));
        f.setAnnotations(1, marks);
        f.save();
        workspaceView(*loaded()).LoadData(doc);
    }
    QList<workspace::frmDisplayDoc*> viewers() {
        QList<workspace::frmDisplayDoc*> out;
        for (QMdiSubWindow* sub : main().mdiArea()->subWindowList())
            if (auto* v = qobject_cast<workspace::frmDisplayDoc*>(sub->widget())) out << v;
        return out;
    }

    qint32 folder = 0;
    qint32 doc = 0;
    QString rel;
};

INSTANTIATE_TEST_SUITE_P(Db, ViewerTest, ::testing::Values(DbKind::SQLite), dbKindName);

TEST_P(ViewerTest, PagingStopsAtBothEndsWithItsCaptions) {
    frmMainQV& w = openDoc(5);
    ASSERT_TRUE(pageDocument().isOpen());
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 5"));
    const struct {
        const char* what;
        std::function<void()> act;
        int page;
    } steps[] = {
        {"Previous on page 1",
         [&] {
             menu({QStringLiteral("Page"), QStringLiteral("Previous")});
         },
         1},
        {"<< on page 1", [&] { user::click(child<QPushButton>(w, "cmdPreviousPage")); }, 1},
        {"Next",
         [&] {
             menu({QStringLiteral("Page"), QStringLiteral("Next")});
         },
         2},
        {">", [&] { user::click(child<QPushButton>(w, "cmdNextPage")); }, 3},
        {"Last",
         [&] {
             menu({QStringLiteral("Page"), QStringLiteral("Last")});
         },
         5},
        {"Next on the last page",
         [&] {
             menu({QStringLiteral("Page"), QStringLiteral("Next")});
         },
         5},
        {"> on the last page", [&] { user::click(child<QPushButton>(w, "cmdNextPage")); }, 5},
        {"toolbar PreviousPage", [&] { user::click(tool(w, "PreviousPage")); }, 4},
        {"First",
         [&] {
             menu({QStringLiteral("Page"), QStringLiteral("First")});
         },
         1},
        {">>|", [&] { user::click(child<QPushButton>(w, "cmdLastPage")); }, 5},
        {"|<<", [&] { user::click(child<QPushButton>(w, "cmdFirstPage")); }, 1},
        {"toolbar NextPage", [&] { user::click(tool(w, "NextPage")); }, 2},
    };
    ScriptedPrompt none; // an unmodified page asks nothing
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(pageDocument().page(), step.page);
        EXPECT_EQ(frameCaption(), QStringLiteral("Page: %1 of 5").arg(step.page));
        EXPECT_EQ(w.model().pageShown(), step.page);
        EXPECT_EQ(w.model().pageCount(), 5);
    }
}

// The page number is the workspace model's: the ">" button's page turning,
// the viewer finding its page again after another station's save and a
// thumbnail chosen all move it there, and the viewer draws the page it names.
TEST_P(ViewerTest, TheModelKeepsThePageEveryWriterMoves) {
    frmMainQV& w = openDoc(4);
    ScriptedPrompt none;
    user::click(child<QPushButton>(w, "cmdNextPage"));
    EXPECT_EQ(w.model().pageShown(), 2);

    {
        imaging::TiffFile other(file());
        other.deletePages(1);
        other.save();
    }
    user::click(view().viewport());
    EXPECT_EQ(w.model().pageShown(), 1) << "the page shown, where the other save moved it";
    EXPECT_EQ(w.model().pageCount(), 3);
    EXPECT_EQ(view().imageWidth(), 102);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 3"));

    auto& strip = *child<imageview::ThumbnailStrip>(w, "ImgThumbnail1");
    menu({QStringLiteral("Zoom"), QStringLiteral("Thumbnail View")});
    EXPECT_EQ(w.model().pageShown(), 0) << "no page drawn while the thumbnails show";
    user::click(&strip, strip.model()->index(2, 0));
    menu({QStringLiteral("Zoom"), QStringLiteral("Normal View")});
    EXPECT_EQ(w.model().pageShown(), 3);
    EXPECT_EQ(view().imageWidth(), 104);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 3 of 3"));
}

TEST_P(ViewerTest, TheSaveQuestionKeepsOrDropsTheMarks) {
    frmMainQV& w = openDoc(3);
    const QByteArray original = bytesOf(file());
    const struct {
        const char* leave;
        int answer;
        bool saved;
        bool annotating; // AnnotationMode afterwards
        int page;
    } cases[] = {
        {"Next", ui::vbNo, false, false, 2},
        {"Next", ui::vbYes, true, false, 2},
        {">", ui::vbYes, true, true, 2},
        {">", ui::vbNo, false, false, 2},
        {"palette closed", ui::vbYes, true, false, 1},
        {"palette closed", ui::vbNo, false, false, 1},
        {"First", ui::vbNo, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.leave) + (c.answer == ui::vbYes ? " Yes" : " No"));
        {
            QFile f(file());
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(original);
        }
        workspaceView(w).LoadData(doc);
        openToolbox();
        ASSERT_TRUE(s().handover.AnnotationMode);
        ASSERT_EQ(child<QAction>(w, "mnuViewToolbox")->text(), QStringLiteral("&Hide Toolbox..."));
        ASSERT_TRUE(view().paletteVisible());
        ASSERT_EQ(pageDocument().image(), s().handover.WorkingCopyPath) << "marks go on a working copy";
        drawBox();
        ASSERT_TRUE(pageDocument().isModified());
        {
            ScriptedPrompt prompt;
            prompt.answer(c.answer, QStringLiteral("Save changes?"));
            if (QLatin1String(c.leave) == QLatin1String("Next"))
                menu({QStringLiteral("Page"), QStringLiteral("Next")});
            else if (QLatin1String(c.leave) == QLatin1String(">"))
                user::click(child<QPushButton>(w, "cmdNextPage"));
            else if (QLatin1String(c.leave) == QLatin1String("First"))
                menu({QStringLiteral("Page"), QStringLiteral("First")});
            else
                view().palette()->close(); // the palette's close box
            ASSERT_EQ(prompt.boxes().size(), 1);
            EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Annotations Made"));
            EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo | ui::vbInformation);
        }
        if (c.saved) {
            EXPECT_EQ(imaging::TiffFile(file()).annotations(1).groupCount(), 1);
        } else {
            EXPECT_EQ(bytesOf(file()), original) << "the stored file is untouched";
        }
        EXPECT_EQ(pageDocument().image(), file()) << "the stored file is shown again";
        EXPECT_TRUE(workingCopies().isEmpty());
        EXPECT_EQ(s().handover.AnnotationMode, c.annotating);
        EXPECT_EQ(pageDocument().page(), c.page);
    }
}

TEST_P(ViewerTest, ClosingWithMarksNotSavedAsksFirst) {
    openDoc(2);
    const QByteArray original = bytesOf(file());
    const auto drawAndClose = [&](int answer) {
        ScriptedPrompt prompt;
        prompt.answer(answer, QStringLiteral("Save changes?"));
        menu({QStringLiteral("File"), QStringLiteral("Close")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Annotations Made"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNoCancel | ui::vbInformation);
    };
    openToolbox();
    drawBox();
    ASSERT_TRUE(pageDocument().isModified());
    // Cancel: the window and the marks stay.
    drawAndClose(ui::vbCancel);
    ASSERT_NE(loaded(), nullptr);
    EXPECT_TRUE(pageDocument().isModified());
    // The same from the main window's close box: the program stays.
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbCancel, QStringLiteral("Save changes?"));
        EXPECT_FALSE(main().close());
    }
    ASSERT_NE(loaded(), nullptr);
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(pageDocument().isModified());
    // No: closed, the stored file as it was, no working copy left.
    drawAndClose(ui::vbNo);
    EXPECT_EQ(loaded(), nullptr);
    EXPECT_EQ(bytesOf(file()), original);
    EXPECT_TRUE(workingCopies().isEmpty());
    // Yes: the marks are in the stored file.
    open(folder, doc);
    openToolbox();
    drawBox();
    drawAndClose(ui::vbYes);
    EXPECT_EQ(loaded(), nullptr);
    EXPECT_EQ(imaging::TiffFile(file()).annotations(1).groupCount(), 1);
    EXPECT_TRUE(workingCopies().isEmpty());
    // Nothing drawn: no question.
    open(folder, doc);
    menu({QStringLiteral("File"), QStringLiteral("Close")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loaded(), nullptr);
}

// Every way out of the program or the session closes the workspace first,
// with its question: Cancel keeps the marks, the workspace, the program and
// the session; No drops the marks and Yes saves them, as the workspace's own
// close does, and the way out goes on.
TEST_P(ViewerTest, EveryWayOutAsksAboutMarksNotSaved) {
    QList<int> quits;
    windowhost::services().quitProgram = [&quits](int code) { quits << code; };
    windowhost::services().pointerPosition = [] { return QPoint(5, 5); };
    openDoc(2);
    const QByteArray original = bytesOf(file());
    const QString kExpired = QStringLiteral("Your session has expired. Please login.");
    // The pop-up menu of the main window's empty client area.
    const auto popup = [&](const QString& row) {
        QWidget* area = main().mdiArea()->viewport();
        user::chooseInPopup([&] { user::rightClick(area, QPoint(area->width() - 10, area->height() - 10)); },
                            {row});
    };
    const auto idle = [&] {
        // The pointer has stood still for fifteen minutes.
        s().handover.IdleState.LastX = 5;
        s().handover.IdleState.IdleMs = 15 * 60 * 1000;
        main().Timer1Tick();
    };
    const struct Way {
        const char* name;
        std::function<void()> take;
        bool endsProgram;
    } ways[] = {
        {"File > Exit", [&] { popup(QStringLiteral("Exit")); }, true},
        {"the window's close", [&] { main().close(); }, true},
        {"Log Out", [&] { popup(QStringLiteral("Log Out")); }, false},
        {"idle log-out", idle, false},
    };
    const auto drawMarks = [&] {
        if (!loaded()) {
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(original);
            f.close();
            open(folder, doc);
        }
        openToolbox();
        drawBox();
        ASSERT_TRUE(pageDocument().isModified());
    };

    // Cancel: nothing goes.
    drawMarks();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        prompt->answer(ui::vbCancel, QStringLiteral("Save changes?"));
        way.take();
        ASSERT_FALSE(prompt->pending());
        EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Annotations Made"));
        EXPECT_EQ(prompt->boxes().last().style, ui::vbYesNoCancel | ui::vbInformation);
        ASSERT_NE(loaded(), nullptr);
        EXPECT_TRUE(pageDocument().isModified());
        EXPECT_TRUE(quits.isEmpty());
        EXPECT_TRUE(main().isVisible());
        EXPECT_FALSE(s().rights.ReLogin) << "no log-out took place";
        EXPECT_EQ(bytesOf(file()), original);
    }
    main().Timer1().setInterval(0);

    // No and Yes: the marks are dropped or saved, then the way out goes on.
    const struct {
        int way;
        int answer;
    } cases[] = {{2, ui::vbNo}, {3, ui::vbYes}, {0, ui::vbNo}, {1, ui::vbYes}};
    for (const auto& c : cases) {
        const Way& way = ways[c.way];
        SCOPED_TRACE(std::string(way.name) + (c.answer == ui::vbYes ? " Yes" : " No"));
        drawMarks();
        s().rights.ReLogin = false;
        prompt->answer(c.answer, QStringLiteral("Save changes?"));
        if (c.way == 3) prompt->answer(ui::vbOK, kExpired);
        way.take();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(loaded(), nullptr);
        EXPECT_TRUE(workingCopies().isEmpty());
        if (c.answer == ui::vbYes) {
            EXPECT_EQ(imaging::TiffFile(file()).annotations(1).groupCount(), 1);
        } else {
            EXPECT_EQ(bytesOf(file()), original);
        }
        EXPECT_EQ(quits, way.endsProgram ? QList<int>{0} : QList<int>{});
        EXPECT_EQ(s().rights.ReLogin, !way.endsProgram);
        main().Timer1().setInterval(0);
        if (way.endsProgram) {
            // The program would end here: this one goes on, connected again.
            quits.clear();
            conn().open(conn().connectionString());
            s().link.SharedConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
        }
    }
}

TEST_P(ViewerTest, BurnInWhileThePaletteIsOpenReachesTheStoredFile) {
    frmMainQV& w = openDoc(2);
    markPageOne();
    const QByteArray original = bytesOf(file());
    for (const int answer : {ui::vbNo, ui::vbYes}) {
        SCOPED_TRACE(answer == ui::vbYes ? "Yes" : "No");
        workspaceView(w).LoadData(doc);
        ASSERT_EQ(s().handover.AnnotGroupName, QStringLiteral("Annotations 1"));
        ASSERT_TRUE(child<QAction>(w, "mnuBurnIn")->isEnabled());
        openToolbox();
        ASSERT_TRUE(s().handover.WorkingCopyActive);
        {
            ScriptedPrompt prompt;
            prompt.answer(answer, QStringLiteral("Save Changes?"));
            menu({QStringLiteral("Annotation"), QStringLiteral("Burn-In Annotations")});
            ASSERT_EQ(prompt.boxes().size(), 1);
            EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Modifications made"));
            EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo | ui::vbExclamation);
        }
        if (answer == ui::vbNo) {
            EXPECT_EQ(bytesOf(file()), original);
            EXPECT_EQ(pageDocument().image(), s().handover.WorkingCopyPath) << "the copy stays shown";
        } else {
            const imaging::TiffFile stored(file());
            EXPECT_EQ(stored.annotations(1).groupCount(), 0) << "the group became pixels";
            const QImage page = stored.readPage(1);
            EXPECT_EQ(page.pixelIndex(40, 35), 1) << "black under the mark";
            EXPECT_EQ(page.pixelIndex(5, 5), 0);
            EXPECT_EQ(stored.pageCount(), 2);
            EXPECT_EQ(pageDocument().image(), file());
        }
        EXPECT_FALSE(ui::isBusy());
    }
    menu({QStringLiteral("Annotation"), QStringLiteral("Hide Toolbox")});
    workspaceView(w).LoadData(doc);
    EXPECT_TRUE(workingCopies().isEmpty());
}

TEST_P(ViewerTest, ZoomRowsKeepTheirLimitsAndLeaveAnnotationMode) {
    frmMainQV& w = openDoc(1);
    const struct {
        QAction* row;
        float from;
        float to;
    } steps[] = {
        {child<QAction>(w, "mnuZoomIn"), 6528, 6553}, {child<QAction>(w, "mnuZoomIn"), 6529, 6529},
        {child<QAction>(w, "mnuZoomOut"), 50, 25},    {child<QAction>(w, "mnuZoomOut"), 25, 25},
        {child<QAction>(w, "mnuZoomOut"), 30, 5},     {child<QAction>(w, "mnuZoom200"), 30, 200},
        {child<QAction>(w, "mnuZoom25"), 100, 25},
    };
    const auto zoomRow = [&](QAction* row) { menu({QStringLiteral("Zoom"), row->text()}); };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row->objectName().toStdString() + " from " + std::to_string(step.from));
        view().setZoom(step.from);
        zoomRow(step.row);
        EXPECT_FLOAT_EQ(view().zoom(), step.to);
    }
    // The toolbar's zoom keys are the rows'.
    view().setZoom(100);
    user::click(tool(w, "ZoomIn"));
    EXPECT_FLOAT_EQ(view().zoom(), 125);
    user::click(tool(w, "ZoomOut"));
    EXPECT_FLOAT_EQ(view().zoom(), 100);

    // A zoom or fit row ends annotation mode; the working copy stays shown.
    for (QAction* row : {child<QAction>(w, "mnuBestFit"), child<QAction>(w, "mnuFitWidth"),
                         child<QAction>(w, "mnuZoomIn"), child<QAction>(w, "mnuZoom50")}) {
        SCOPED_TRACE(row->objectName().toStdString());
        openToolbox();
        ASSERT_TRUE(view().paletteVisible());
        zoomRow(row);
        EXPECT_FALSE(s().handover.AnnotationMode);
        EXPECT_FALSE(view().paletteVisible());
        EXPECT_EQ(pageDocument().image(), s().handover.WorkingCopyPath);
    }
    EXPECT_EQ(view().fitMode(), -1);
    zoomRow(child<QAction>(w, "mnuActualSize"));
    EXPECT_EQ(view().fitMode(), int(imaging::FitActualSize));
    EXPECT_FLOAT_EQ(view().zoom(), 100);

    // Scale to Gray starts on and turns over with each click.
    EXPECT_TRUE(child<QAction>(w, "mnuScaleToGray")->isChecked());
    for (const bool on : {false, true}) {
        menu({QStringLiteral("View"), QStringLiteral("Scale to Gray")});
        EXPECT_EQ(child<QAction>(w, "mnuScaleToGray")->isChecked(), on);
        EXPECT_EQ(view().scaleToGray(), on);
    }

    // The rubber band: width + height of 0 or above 6553 does not zoom.
    view().setZoom(100);
    user::click(view().viewport());
    EXPECT_FLOAT_EQ(view().zoom(), 100);
    view().setZoom(2);
    drawOnPage(QRectF(0, 0, 3500, 3500));
    EXPECT_FLOAT_EQ(view().zoom(), 2);
    view().setZoom(100);
    drawOnPage(QRectF(10, 10, 20, 20));
    EXPECT_GT(view().zoom(), 100);
}

TEST_P(ViewerTest, CustomZoomCorrectsOutOfRangeNumbersAndAppliesTheRest) {
    openDoc(5);
    view().setZoom(62.5f);
    QStringList seen;
    {
        ScriptedModal modal;
        modal.then<workspace::CustomZoom>([&](workspace::CustomZoom& z) {
            seen << z.windowTitle() << z.Label1->text() << z.Text1->text() << z.Label2->text();
            EXPECT_EQ(z.Text1->selectedText(), z.Text1->text());
            const struct {
                const char* typed;
                const char* shown;
                bool closes;
            } entries[] = {{"1", "2", false}, {"7000", "6553", false}, {"250", "250", true}};
            for (const auto& e : entries) {
                fill(z.Text1, QString::fromLatin1(e.typed));
                user::click(z.Command1);
                EXPECT_EQ(z.Text1->text(), QString::fromLatin1(e.shown));
                EXPECT_EQ(z.result() == QDialog::Accepted, e.closes) << e.typed;
            }
        });
        menu({QStringLiteral("Zoom"), QStringLiteral("Custom")});
        EXPECT_EQ(modal.shown(), 1);
    }
    EXPECT_EQ(seen, (QStringList{ui::programTitle() + QStringLiteral(" - Custom Zoom..."),
                                 QStringLiteral("Zoom Percentage: "), QStringLiteral("62.5"),
                                 QStringLiteral("From 2 to 6553")}));
    EXPECT_FLOAT_EQ(view().zoom(), 250);

    // Cancel leaves the viewer; only digits can be typed.
    workspace::CustomZoom dialog(s(), view(), pageDocument(), QIcon());
    dialog.show();
    fill(dialog.Text1, QStringLiteral("12a"));
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog.droppedKeys(), 1);
    user::click(dialog.Command2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FLOAT_EQ(view().zoom(), 250);

    // The go-to-page mode nothing opens.
    s().handover.DialogMode = QStringLiteral("GOTO");
    workspace::CustomZoom go(s(), view(), pageDocument(), QIcon());
    go.show();
    EXPECT_EQ(go.Label2->text(), QStringLiteral("From 1 to 5"));
    EXPECT_EQ(go.Text1->text(), QStringLiteral("1"));
    for (const auto& [typed, shown] : {std::pair{"9", "5"}, std::pair{"0", "1"}}) {
        fill(go.Text1, QString::fromLatin1(typed));
        user::click(go.Command1);
        EXPECT_EQ(go.Text1->text(), QString::fromLatin1(shown));
        EXPECT_NE(go.result(), QDialog::Accepted);
    }
    fill(go.Text1, QStringLiteral("3"));
    user::click(go.Command1);
    EXPECT_EQ(go.result(), QDialog::Accepted);
    EXPECT_EQ(pageDocument().page(), 3);
}

TEST_P(ViewerTest, ConfirmAsksWhichPagesAndAnswersCancelUnlessOk) {
    // A one-page file shows 1 to 1, and that range is accepted.
    {
        workspace::Confirm one(1);
        one.show();
        EXPECT_EQ(one.windowTitle(), ui::programTitle());
        EXPECT_EQ(one.Text1->text(), QStringLiteral("1"));
        EXPECT_EQ(one.Text2->text(), QStringLiteral("1"));
        EXPECT_FALSE(one.Text1->isEnabled());
        user::click(one.Option1(2));
        EXPECT_TRUE(one.Text1->isEnabled());
        user::click(one.Command1);
        EXPECT_EQ(one.result(), QDialog::Accepted);
        EXPECT_EQ(one.answer().choice, workspace::PageRange::Range);
        EXPECT_EQ(one.answer().from, 1);
        EXPECT_EQ(one.answer().to, 1);
    }
    // Entries the range check refuses keep the dialog open, as typed.
    const struct {
        const char* first;
        const char* last;
        const char* message;
        bool lastBoxFocused;
    } refused[] = {
        {"0", "5", "Invalid entry.", false},
        {"", "5", "Invalid entry.", false},
        {"2", "", "Invalid entry.", true},
        {"3", "2", "Invalid Range Entry: Please select a valid page range.", false},
        {"1", "9", "Invalid Range Entry: Please select a valid page range.", false},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.first) + " to " + r.last);
        workspace::Confirm five(5);
        five.show();
        user::click(five.Option1(2));
        fill(five.Text1, QString::fromLatin1(r.first));
        fill(five.Text2, QString::fromLatin1(r.last));
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QString::fromLatin1(r.message));
        user::click(five.Command1);
        ASSERT_EQ(prompt.boxes().size(), 1);
        const bool range = QByteArray(r.message).startsWith("Invalid Range");
        EXPECT_EQ(prompt.boxes()[0].title, range ? ui::programTitle() : QStringLiteral("Invalid Entry"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbOKOnly | (range ? ui::vbCritical : ui::vbExclamation));
        EXPECT_TRUE(five.isVisible()) << "the dialog stays open";
        EXPECT_EQ(five.Text1->text(), QString::fromLatin1(r.first));
        EXPECT_EQ(five.Text2->text(), QString::fromLatin1(r.last));
        if (!range) {
            EXPECT_EQ(five.focusWidget(), r.lastBoxFocused ? five.Text2 : five.Text1);
        }
    }
    // Enter answers with the selected option; Esc and the close box answer
    // Cancel, also after another option was clicked.
    using workspace::PageRange;
    const struct {
        const char* what;
        std::function<void(workspace::Confirm&)> act;
        PageRange::Choice answer;
    } closes[] = {
        {"Enter", [](workspace::Confirm& d) { user::pressEnter(d.Option1(0)); }, PageRange::Current},
        {"ALL, then OK",
         [](workspace::Confirm& d) {
             user::click(d.Option1(1));
             user::click(d.Command1);
         },
         PageRange::All},
        {"ALL, then Esc",
         [](workspace::Confirm& d) {
             user::click(d.Option1(1));
             user::pressEscape(d.Option1(1));
         },
         PageRange::Cancel},
        {"ALL, then the close box",
         [](workspace::Confirm& d) {
             user::click(d.Option1(1));
             d.close(); // the window's close box
         },
         PageRange::Cancel},
        {"Cancel", [](workspace::Confirm& d) { user::click(d.Command2); }, PageRange::Cancel},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.what);
        workspace::Confirm d(5);
        d.show();
        c.act(d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.answer().choice, c.answer);
    }
    // Only digits (and Backspace) reach the page boxes.
    workspace::Confirm keys(5);
    keys.show();
    user::click(keys.Option1(2));
    fill(keys.Text1, QStringLiteral("12x"));
    EXPECT_EQ(keys.Text1->text(), QStringLiteral("12"));
    user::pressHere(Qt::Key_Backspace);
    EXPECT_EQ(keys.Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(keys.droppedKeys(), 1);
}

TEST_P(ViewerTest, RotateAndFlipRewriteTheStoredFileForAUserWhoMayEdit) {
    frmMainQV& w = openDoc(2);
    const QByteArray page2 = imaging::TiffFile(file()).rawStrip(2, 0);
    const auto size = [&](int page) {
        const imaging::PageInfo i = imaging::TiffFile(file()).pageInfo(page);
        return QSize(i.width, i.height);
    };
    ScriptedPrompt none;
    menu({QStringLiteral("Page"), QStringLiteral("Rotate Left")});
    EXPECT_EQ(size(1), QSize(150, 101)) << "width and height swapped";
    user::click(tool(w, "RotateRight"));
    EXPECT_EQ(size(1), QSize(101, 150));
    const QImage before = imaging::TiffFile(file()).readPage(1);
    menu({QStringLiteral("Page"), QStringLiteral("Flip")});
    const QImage flipped = imaging::TiffFile(file()).readPage(1);
    EXPECT_EQ(flipped.size(), before.size());
    EXPECT_EQ(flipped, before.mirrored(true, true));
    EXPECT_EQ(imaging::TiffFile(file()).rawStrip(2, 0), page2) << "the other page is copied as it was";
    EXPECT_FALSE(pageDocument().isModified());

    // While a working copy is shown the turn still goes to the stored file.
    openToolbox();
    ASSERT_EQ(pageDocument().image(), s().handover.WorkingCopyPath);
    menu({QStringLiteral("Page"), QStringLiteral("Rotate Right")});
    EXPECT_EQ(size(1), QSize(150, 101));
    EXPECT_EQ(pageDocument().image(), file());
    EXPECT_FALSE(s().handover.AnnotationMode);
    EXPECT_EQ(child<QAction>(w, "mnuViewToolbox")->text(), QStringLiteral("&View Toolbox..."));
    EXPECT_TRUE(workingCopies().isEmpty());
}

// The document's folder put aside and a copy of it put in its place, as a
// restore does: the viewer still holds the file it read, in the folder put
// aside, which looks unchanged. A turn goes into the file the row names now,
// and the file put aside stays as it was.
TEST_P(ViewerTest, ATurnGoesIntoTheFileTheRowNamesNowNotTheOneReadBefore) {
    frmMainQV& w = openDoc(2);
    const QString here = QFileInfo(file()).absolutePath();
    const QString aside = here + QStringLiteral(".aside");
    const QString name = QFileInfo(file()).fileName();
    ASSERT_TRUE(QDir().rename(here, aside));
    ASSERT_TRUE(QDir().mkdir(here));
    ASSERT_TRUE(QFile::copy(aside + QLatin1Char('/') + name, file()));
    {
        ScriptedPrompt none;
        user::click(tool(w, "RotateRight"));
    }
    EXPECT_EQ(shapes(), (QList<int>{-1, 2}));
    EXPECT_EQ(pageIds(aside + QLatin1Char('/') + name), (QList<int>{1, 2})) << "the file put aside stays";
    EXPECT_FALSE(pageDocument().isModified());
}

// Another station is saving the page file (a real process holds its lock)
// when the user turns a page: the turn is not written, the box says why and
// offers to try again, and the turned page stays shown; once the other
// station is done, leaving the page saves it.
TEST_P(ViewerTest, ATurnWhileAnotherStationSavesTheFileStaysShownToSaveAgain) {
    frmMainQV& w = openDoc(3);
    const QByteArray before = bytesOf(file());
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(MIRL_PAGE_SAVER), {"hold", file()});
    ASSERT_TRUE(station.waitForReadyRead(test::msLeft()));
    ASSERT_EQ(station.readLine().trimmed(), "held");
    // The wait for the lock passes at once.
    qint64 now = 0;
    FileLock::setClock({[&] { return now; }, [&](int ms) { now += ms; }});
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbRetry, QStringLiteral("is being saved elsewhere"));
        prompt.answer(ui::vbCancel, QStringLiteral("is being saved elsewhere"));
        user::click(tool(w, "RotateRight"));
        EXPECT_EQ(prompt.boxes().value(0).style, ui::vbRetryCancel | ui::vbExclamation);
    }
    FileLock::setClock({});
    EXPECT_EQ(bytesOf(file()), before) << "nothing written";
    EXPECT_TRUE(pageDocument().isModified());
    EXPECT_EQ(view().imageWidth(), 150) << "the turn is shown";

    station.write("done\n");
    ASSERT_TRUE(station.waitForFinished(test::msLeft()));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save changes?"));
        user::click(child<QPushButton>(w, "cmdNextPage"));
    }
    EXPECT_EQ(shapes(), (QList<int>{-1, 2, 3}));
    EXPECT_FALSE(pageDocument().isModified());
}

// Marks kept, and pages inserted, while another station saves the stored
// file (a real process holds its lock): each Retry tries again; Cancel
// leaves the file as it was. The marks stay shown on their copy and the
// page does not turn, the next-page command saying why; the insertion goes
// on without its pages, as it does past any failed step.
TEST_P(ViewerTest, ChangesToAFileAnotherStationSavesAreOfferedAgainOrLeftOut) {
    frmMainQV& w = openDoc(3);
    const QByteArray before = bytesOf(file());
    openToolbox();
    ASSERT_EQ(pageDocument().image(), s().handover.WorkingCopyPath);
    drawBox();
    const QString outside = freshDir(QStringLiteral("outside"));
    writePages(outside + QStringLiteral("/two.tif"), {12, 13});

    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(MIRL_PAGE_SAVER), {"hold", file()});
    ASSERT_TRUE(station.waitForReadyRead(test::msLeft()));
    ASSERT_EQ(station.readLine().trimmed(), "held");
    qint64 now = 0;
    FileLock::setClock({[&] { return now; }, [&](int ms) { now += ms; }});
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save changes?"))
            .answer(ui::vbRetry, QStringLiteral("is being saved elsewhere"))
            .answer(ui::vbCancel, QStringLiteral("is being saved elsewhere"))
            .answer(ui::vbOK, QStringLiteral("mnuNextClick: 70 - ") + file() + QStringLiteral(" is being saved"));
        user::click(child<QPushButton>(w, "cmdNextPage"));
        EXPECT_EQ(prompt.boxes().value(1).style, ui::vbRetryCancel | ui::vbExclamation);
    }
    EXPECT_EQ(bytesOf(file()), before) << "nothing written";
    EXPECT_EQ(pageDocument().image(), s().handover.WorkingCopyPath) << "the marks stay on their copy";
    EXPECT_EQ(pageDocument().page(), 1);
    EXPECT_FALSE(ui::isBusy());

    // Leaving the marks unsaved, then pages from a file.
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbNo, QStringLiteral("Save changes?"))
            .answerOpen({outside + QStringLiteral("/two.tif")})
            .answer(ui::vbRetry, QStringLiteral("is being saved elsewhere"))
            .answer(ui::vbCancel, QStringLiteral("is being saved elsewhere"));
        menu({QStringLiteral("Page"), QStringLiteral("Insert TIF"), QStringLiteral("From file")});
    }
    FileLock::setClock({});
    EXPECT_EQ(bytesOf(file()), before) << "nothing written";
    EXPECT_EQ(pageDocument().image(), file());
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 3"));

    station.write("done\n");
    ASSERT_TRUE(station.waitForFinished(test::msLeft()));
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({outside + QStringLiteral("/two.tif")});
        menu({QStringLiteral("Page"), QStringLiteral("Insert TIF"), QStringLiteral("From file")});
    }
    EXPECT_EQ(pageIds(file()), (QList<int>{12, 13, 1, 2, 3}));
}

TEST_P(ViewerTest, PageEditsAreRefusedWithoutTheRightAndOnArchivedFiles) {
    frmMainQV& w = openDoc(3);
    markPageOne(); // marks to burn in, so that the row is there to choose
    const QByteArray original = bytesOf(file());
    s().rights.PermAdmin = false;
    s().rights.PermEdit = false;
    s().rights.PermDel = false;
    const struct {
        const char* title;
        std::function<void()> act;
    } refused[] = {
        {"Rotate Left", [&] { menu({QStringLiteral("Page"), QStringLiteral("Rotate Left")}); }},
        {"Rotate Left", [&] { user::click(tool(w, "RotateLeft")); }},
        {"Rotate Right", [&] { menu({QStringLiteral("Page"), QStringLiteral("Rotate Right")}); }},
        {"Flip", [&] { menu({QStringLiteral("Page"), QStringLiteral("Flip")}); }},
        {"Annotation", [&] { menu({QStringLiteral("Annotation"), QStringLiteral("View Toolbox")}); }},
        {"Annotation", [&] { user::click(tool(w, "Annotate")); }},
        {"Burn-In Annotations", [&] { menu({QStringLiteral("Annotation"), QStringLiteral("Burn-In Annotations")}); }},
        {"Delete Page", [&] { menu({QStringLiteral("Page"), QStringLiteral("Delete Page")}); }},
        {"Insert TIF",
         [&] { menu({QStringLiteral("Page"), QStringLiteral("Insert TIF"), QStringLiteral("From file")}); }},
        {"Append TIF",
         [&] { menu({QStringLiteral("Page"), QStringLiteral("Append TIF"), QStringLiteral("From scan")}); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.title);
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Access is denied. You do not have permission"));
        r.act();
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(prompt.boxes()[0].title, QString::fromLatin1(r.title));
        EXPECT_FALSE(s().handover.AnnotationMode);
    }
    EXPECT_EQ(bytesOf(file()), original);

    // An archived document: the pages shown are the archive's copy.
    const QString archive = freshDir(QStringLiteral("archive"));
    core::recordArchiveRoot(conn(), archive);
    nameArchiveFolders({archive});
    QDir().mkpath(archive + QStringLiteral("/Images/") + rel.section(QLatin1Char('/'), 0, 0));
    QFile::rename(file(), archive + QStringLiteral("/Images/") + rel);
    conn().exec(QStringLiteral("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?"),
                {archive, conn().dialect().dateValue(QDateTime::currentDateTime()), doc});
    s().rights.PermAdmin = true;
    workspaceView(w).LoadData(doc);
    ASSERT_TRUE(pageDocument().isOpen());
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("The document's file is archived; its pages cannot be changed."));
        menu({QStringLiteral("Page"), QStringLiteral("Rotate Left")});
    }
    EXPECT_EQ(bytesOf(archive + QStringLiteral("/Images/") + rel), original);

    // The scan commands refuse before any scanner is looked for: a scanner
    // host that would hold the search is never asked. (Should a search
    // start, the test's clock ends it at once, and its box fails the test.)
    {
        test::SilentScanHost host;
        const test::SearchEnder ender(host);
        for (const char* row : {"Insert TIF", "Append TIF"}) {
            SCOPED_TRACE(row);
            ScriptedPrompt prompt;
            prompt.answer(ui::vbOK, QStringLiteral("The document's file is archived; its pages cannot be changed."));
            menu({QStringLiteral("Page"), QString::fromLatin1(row), QStringLiteral("From scan")});
        }
        EXPECT_EQ(host.connections(), 0);
    }

    // Its marks are the archive's as much as its pages: the toolbox stays
    // shut, nothing is burned in, no mark is deleted, from rows, keys or
    // the toolbar.
    const QString archivedText =
        QStringLiteral("The document's file is archived; its pages cannot be changed.");
    const struct {
        const char* what;
        std::function<void()> act;
    } marksRefused[] = {
        {"View Toolbox",
         [&] {
             menu({QStringLiteral("Annotation"), QStringLiteral("View Toolbox")});
         }},
        {"Annotate key", [&] { user::click(tool(w, "Annotate")); }},
        {"Burn-In",
         [&] {
             menu({QStringLiteral("Annotation"), QStringLiteral("Burn-In Annotations")});
         }},
        {"Delete Selected",
         [&] {
             drawOnPage(QRectF(0, 0, 100, 100)); // selects the mark
             ASSERT_TRUE(view().hasSelectedMarks());
             menu({QStringLiteral("Annotation"), QStringLiteral("Delete Selected")});
         }},
    };
    for (const auto& r : marksRefused) {
        SCOPED_TRACE(r.what);
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, archivedText);
        r.act();
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_FALSE(s().handover.AnnotationMode);
        EXPECT_FALSE(view().paletteVisible());
        EXPECT_FALSE(s().handover.WorkingCopyActive);
    }
    {
        ScriptedPrompt none;
        user::press(&view(), Qt::Key_Delete);
    }
    EXPECT_EQ(pageDocument().marks().groupCount(), 1);
    // Should a change reach the page shown (no command of the user's makes
    // one now), its save is refused too.
    view().addMark(box(60, 60, 10, 10));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save changes?")).answer(ui::vbOK, archivedText);
        menu({QStringLiteral("Page"), QStringLiteral("Last")});
        // The change stays shown, to let go.
        prompt.answer(ui::vbNo, QStringLiteral("Save changes?"));
        workspaceView(w).LoadData(doc);
    }
    EXPECT_FALSE(pageDocument().isModified());
    EXPECT_EQ(bytesOf(archive + QStringLiteral("/Images/") + rel), original);

    // The viewer edition never rewrites a file, whatever the rights.
    s().rights.PermAdmin = true;
    windowhost::setEdition(windowhost::Edition::Viewer);
    workspaceView(w).LoadData(doc);
    EXPECT_FALSE(child<QAction>(w, "mnuRotLeft")->isEnabled());
    EXPECT_FALSE(child<QAction>(w, "mnuDelPage")->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuZoomIn")->isEnabled());
    EXPECT_FALSE(tool(w, "RotateLeft")->isEnabled());
    user::click(tool(w, "ZoomIn"));
    windowhost::setEdition(windowhost::Edition::Full);
    EXPECT_EQ(bytesOf(archive + QStringLiteral("/Images/") + rel), original);

}

// A page edit whose stored file may not be used names that file as the row
// gives it, and why: a link put in its place, or a second name given to it.
TEST_P(ViewerTest, AnEditRefusedForItsFileNamesTheFile) {
    openDoc(2);
    const QByteArray original = bytesOf(file());
    const QString elsewhere = freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/page.tif");
    const struct {
        const char* what;
        std::function<bool()> put;
        QString why;
    } cases[] = {
        {"a link in its place",
         [&] { return QFile::rename(file(), elsewhere) && QFile::link(elsewhere, file()); },
         QStringLiteral(" is a symbolic link, which is not followed.")},
        {"a second name",
         [&] {
             return ::link(QFile::encodeName(file()).constData(), QFile::encodeName(elsewhere).constData()) ==
                    0;
         },
         QStringLiteral(" has other names besides this one (a hard link), so it is not used.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pageDocument().isOpen());
        ASSERT_TRUE(c.put());
        {
            ScriptedPrompt prompt;
            prompt.answer(ui::vbOK);
            menu({QStringLiteral("Page"), QStringLiteral("Rotate Left")});
            ASSERT_EQ(prompt.boxes().size(), 1);
            EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("Could not locate image file to display - ") +
                                                  file() + QStringLiteral(".\n") + file() + c.why);
        }
        EXPECT_EQ(bytesOf(elsewhere), original) << "nothing written";
        QFile::remove(file());
        ASSERT_TRUE(QFile::rename(elsewhere, file()));
    }
}

TEST_P(ViewerTest, ThumbnailsKeepTheirModeAcrossDocumentsAndOpenViewers) {
    frmMainQV& w = openDoc(5);
    auto& strip = *child<imageview::ThumbnailStrip>(w, "ImgThumbnail1");
    const qint32 first = doc;
    const QString firstFile = file();
    ScriptedPrompt none;
    const auto thumbRow = [&] { menu({QStringLiteral("Zoom"), child<QAction>(w, "mnuThumb")->text()}); };
    const auto thumb = [&](int page) { return strip.model()->index(page - 1, 0); };
    thumbRow();
    EXPECT_EQ(child<QAction>(w, "mnuThumb")->text(), QStringLiteral("Normal View"));
    EXPECT_TRUE(strip.isVisibleTo(&w));
    EXPECT_EQ(strip.image(), firstFile);
    EXPECT_FALSE(pageDocument().isOpen());
    for (QAction* off :
         {child<QAction>(w, "mnuZoomIn"), child<QAction>(w, "mnuBestFit"), child<QAction>(w, "mnuZoom400"),
          child<QAction>(w, "mnuCustom"), child<QAction>(w, "mnuAnnotation")})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_FALSE(child<QPushButton>(w, "cmdFirstPage")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "cmdLastPage")->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuThumb")->isEnabled());

    // A click beside the thumbnails is ignored; a click moves the caption.
    user::click(&strip, QPoint(1, 1)); // the strip's frame, beside every thumbnail
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 5"));
    user::click(&strip, thumb(3));
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 3 of 5"));
    // Each double-click opens a viewer of its own at that page.
    user::doubleClick(&strip, thumb(4));
    user::doubleClick(&strip, thumb(2));
    const auto opened = viewers();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0]->windowTitle(), QStringLiteral("Page: 4 of 5 "));
    EXPECT_EQ(opened[0]->pageDocument().page(), 4);
    EXPECT_EQ(opened[0]->ImgEdit1->fitMode(), int(imaging::FitBest));
    EXPECT_EQ(opened[1]->windowTitle(), QStringLiteral("Page: 2 of 5 "));
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 2 of 5"));
    for (workspace::frmDisplayDoc* v : opened)
        v->parentWidget()->close(); // their close boxes

    // The mode survives a change of document.
    openDoc(2, QStringLiteral("second.tif"));
    EXPECT_EQ(child<QAction>(w, "mnuThumb")->text(), QStringLiteral("Normal View"));
    EXPECT_EQ(strip.image(), file());
    EXPECT_FALSE(pageDocument().isOpen());
    EXPECT_FALSE(child<QAction>(w, "mnuZoomIn")->isEnabled());
    // A thumbnail clicked in the first document is no choice in this one.
    thumbRow();
    EXPECT_EQ(child<QAction>(w, "mnuThumb")->text(), QStringLiteral("Thumbnail View"));
    EXPECT_FALSE(strip.isVisibleTo(&w));
    EXPECT_EQ(pageDocument().page(), 1);
    EXPECT_TRUE(pageDocument().isOpen());
    EXPECT_TRUE(child<QAction>(w, "mnuZoomIn")->isEnabled());

    // Back on the first document: leaving returns to the thumbnail clicked.
    workspaceView(w).LoadData(first);
    thumbRow();
    user::click(&strip, thumb(4));
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 4 of 5"));
    EXPECT_EQ(child<QAction>(w, "mnuThumb")->text(), QStringLiteral("Normal View"));
    thumbRow();
    EXPECT_EQ(pageDocument().page(), 4);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 4 of 5"));

    // The file gone while thumbnails show: an empty viewer, page rows on.
    thumbRow();
    ASSERT_TRUE(QFile::remove(firstFile));
    thumbRow();
    EXPECT_FALSE(pageDocument().isOpen());
    EXPECT_EQ(child<QAction>(w, "mnuThumb")->text(), QStringLiteral("Thumbnail View"));
    EXPECT_TRUE(child<QAction>(w, "mnuZoomIn")->isEnabled());
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(ViewerTest, APageDoubleClickOpensAViewerOfItsOwn) {
    frmMainQV& w = openDoc(3, QStringLiteral("pages.tiff"));
    pageDocument().setPage(2);
    pageDocument().open();
    user::doubleClick(view().viewport());
    ASSERT_EQ(viewers().size(), 1);
    workspace::frmDisplayDoc& v = *viewers()[0];
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 2 of 3 "));
    EXPECT_EQ(v.pageDocument().image(), file());
    EXPECT_EQ(v.ImgEdit1->fitMode(), int(imaging::FitBest));
    // Not in annotation mode.
    menu({QStringLiteral("Window"), QStringLiteral("Tile Vertically")});
    user::click(view().viewport());
    ASSERT_EQ(child<QAction>(w, "mnuViewToolbox")->text(), QStringLiteral("&View Toolbox..."));
    openToolbox();
    ASSERT_TRUE(s().handover.AnnotationMode);
    user::doubleClick(view().viewport());
    EXPECT_EQ(viewers().size(), 1);
}

TEST_P(ViewerTest, TheSeparateViewerStepsZoomsTurnsAndKeepsItsPlace) {
    openDoc(5);
    ScriptedPrompt none;
    // First use: 300, 300, 8000 x 10695 twips.
    EXPECT_EQ(s().settings.VwLeft, QStringLiteral("300"));
    EXPECT_EQ(s().settings.VwHeight, QStringLiteral("10695"));
    main().resize(1280, 800);
    auto* v = workspace::frmDisplayDoc::showPage(main(), s(), file(), 2);
    QWidget* frame = v->parentWidget();
    EXPECT_EQ(frame->pos(), QPoint(ui::twipsToPixels(300), ui::twipsToPixels(300)));
    EXPECT_EQ(v->WebBrowser1->geometry(), v->ImgEdit1->geometry());

    const struct {
        const char* key;
        float from;
        float to;
    } zooms[] = {{"zoomin", 6475, 6500}, {"zoomin", 6500, 6500}, {"zoomout", 52, 27}, {"zoomout", 27, 27}};
    for (const auto& z : zooms) {
        SCOPED_TRACE(std::string(z.key) + " from " + std::to_string(z.from));
        v->ImgEdit1->setZoom(z.from);
        user::click(tool(*v, z.key));
        EXPECT_FLOAT_EQ(v->ImgEdit1->zoom(), z.to);
    }
    user::click(tool(*v, "NextPage"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Page: 3 of 5 "));
    EXPECT_EQ(pageDocument().page(), 1) << "the workspace stays where it was";
    v->pageDocument().setPage(5);
    v->pageDocument().open();
    v->setWindowTitle(QStringLiteral("kept"));
    user::click(tool(*v, "NextPage"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("kept"));
    v->pageDocument().setPage(1);
    v->pageDocument().open();
    user::click(tool(*v, "PreviousPage"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("kept"));

    // A turn is saved into the stored file.
    user::click(tool(*v, "RotateLeft"));
    EXPECT_EQ(imaging::TiffFile(file()).pageInfo(1).width, 150);
    s().rights.PermAdmin = false;
    s().rights.PermEdit = false;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Access is denied."));
        user::click(tool(*v, "RotateRight"));
    }
    EXPECT_EQ(imaging::TiffFile(file()).pageInfo(1).width, 150);

    // Two windows: the last one closed gives the place kept.
    auto* other = workspace::frmDisplayDoc::showPage(main(), s(), file(), 1);
    frame->move(40, 50);
    frame->close();
    EXPECT_EQ(s().settings.VwLeft, QString::number(ui::pixelsToTwips(40)));
    other->parentWidget()->move(70, 20);
    other->parentWidget()->close();
    EXPECT_EQ(s().settings.VwLeft, QString::number(ui::pixelsToTwips(70)));
    EXPECT_EQ(s().settings.VwTop, QString::number(ui::pixelsToTwips(20)));

    // The viewer edition has no turn buttons; a file of another kind shows
    // in the pane, where the buttons do nothing.
    windowhost::setEdition(windowhost::Edition::Viewer);
    workspace::frmDisplayDoc viewerEdition(s());
    EXPECT_FALSE(viewerEdition.button(QStringLiteral("RotateLeft"))->isEnabled());
    EXPECT_FALSE(viewerEdition.button(5)->isEnabled());
    windowhost::setEdition(windowhost::Edition::Full);
    const QString text = store + storeFile(folder, QStringLiteral("note.txt"));
    auto* pane = workspace::frmDisplayDoc::showDocument(main(), s(), text, QStringLiteral("Entry"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Doc Viewer: Entry"));
    EXPECT_FALSE(pane->ImgEdit1->isVisibleTo(pane));
    EXPECT_TRUE(pane->WebBrowser1->isVisibleTo(pane));
    user::click(tool(*pane, "NextPage"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Doc Viewer: Entry"));
}

// Delete Page that takes the whole file names the file when it could no
// longer reach it once its row went: one box, with why.
TEST_P(ViewerTest, DeletingTheWholeFileNamesItWhenItStays) {
    openDoc(3);
    FolderGoneAfterCommit gone(store + core::storeFolderName(folder));
    prompt->answer(ui::vbOK, QStringLiteral("Deleted, but these files were left where they are"));
    user::click(view().viewport());
    {
        ScriptedModal modal;
        modal.then<workspace::Confirm>([](workspace::Confirm& d) {
            user::click(d.Option1(1));
            user::click(d.Command1);
        });
        menu({QStringLiteral("Page"), QStringLiteral("Delete Page")});
    }
    EXPECT_FALSE(prompt->pending());
    ASSERT_TRUE(gone.swapped());
    EXPECT_EQ(prompt->boxes().last().text, FolderGoneAfterCommit::box({gone.line(file())}));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE DocID = ?"), {doc}).toInt(),
              0);
    EXPECT_TRUE(QFileInfo::exists(gone.keptAt(file())));
}

// The workspace and the separate viewer a double-click opens, both on one
// document: neither window's save undoes what the other saved.
TEST_P(ViewerTest, TheWorkspaceAndItsSeparateViewerKeepEachOthersSaves) {
    frmMainQV& w = openDoc(4);
    user::click(child<QPushButton>(w, "cmdNextPage"));
    user::click(child<QPushButton>(w, "cmdNextPage"));
    ASSERT_EQ(pageDocument().page(), 3);
    user::doubleClick(view().viewport());
    ASSERT_EQ(viewers().size(), 1);
    workspace::frmDisplayDoc& v = *viewers()[0];
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 3 of 4 "));
    // Side by side, as a user who works in both arranges them.
    user::chooseMenu(&main(), {QStringLiteral("Window"), QStringLiteral("Tile Vertically")});

    // The viewer turns page 2 (saved at once).
    user::click(tool(v, "PreviousPage"));
    user::click(tool(v, "RotateRight"));
    EXPECT_EQ(shapes(), (QList<int>{1, -2, 3, 4}));

    // The workspace, which read the file before the turn, deletes its page 3.
    user::click(view().viewport());
    {
        ScriptedModal modal;
        modal.then<workspace::Confirm>([](workspace::Confirm& d) { user::click(d.Command1); });
        user::chooseMenu(&main(), {QStringLiteral("Page"), QStringLiteral("Delete Page")});
    }
    EXPECT_EQ(shapes(), (QList<int>{1, -2, 4}));
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 3"));

    // The viewer, which read the file before the deletion, turns its page
    // back: the deleted page stays deleted.
    user::click(tool(v, "RotateLeft"));
    EXPECT_EQ(shapes(), (QList<int>{1, 2, 4}));
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 2 of 3 "));
    EXPECT_EQ(v.ImgEdit1->imageWidth(), 102);
}

// The separate viewer still shows a page the workspace has deleted since:
// the click on its Rotate Right only brings it up to date and says so. A page
// that only moved is still the one turned; a file deleted whole leaves the
// viewer no pages.
TEST_P(ViewerTest, TheSeparateViewerActsOnlyOnThePageItShowed) {
    frmMainQV& w = openDoc(4);
    user::click(child<QPushButton>(w, "cmdNextPage"));
    user::doubleClick(view().viewport());
    ASSERT_EQ(viewers().size(), 1);
    workspace::frmDisplayDoc& v = *viewers()[0];
    ASSERT_EQ(v.windowTitle(), QStringLiteral("Page: 2 of 4 "));
    user::chooseMenu(&main(), {QStringLiteral("Window"), QStringLiteral("Tile Vertically")});
    const auto deleteInWorkspace = [&](bool all) {
        user::click(view().viewport());
        ScriptedModal modal;
        modal.then<workspace::Confirm>([all](workspace::Confirm& d) {
            if (all) user::click(d.Option1(1));
            user::click(d.Command1);
        });
        menu({QStringLiteral("Page"), QStringLiteral("Delete Page")});
    };
    const QString told = QStringLiteral("changed or deleted in another window or at another station");

    deleteInWorkspace(false);
    ASSERT_EQ(shapes(), (QList<int>{1, 3, 4}));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, told);
        user::click(tool(v, "RotateRight"));
        EXPECT_EQ(prompt.boxes().size(), 1);
    }
    EXPECT_EQ(shapes(), (QList<int>{1, 3, 4})) << "the old page 3 is not turned";
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 2 of 3 "));
    // Shown now, it is the one turned.
    user::click(tool(v, "RotateRight"));
    EXPECT_EQ(shapes(), (QList<int>{1, -3, 4}));

    // Page 1 goes: the viewer's page moves up and is still the one turned.
    ASSERT_EQ(pageDocument().page(), 1);
    deleteInWorkspace(false);
    ASSERT_EQ(shapes(), (QList<int>{-3, 4}));
    user::click(tool(v, "RotateLeft"));
    EXPECT_EQ(shapes(), (QList<int>{3, 4}));
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 1 of 2 "));

    // The whole file goes: the viewer says so and shows no page.
    deleteInWorkspace(true);
    ASSERT_FALSE(QFileInfo::exists(file()));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("File not found: ") + file());
        user::click(tool(v, "RotateRight"));
        EXPECT_EQ(prompt.boxes().size(), 1);
    }
    EXPECT_FALSE(v.pageDocument().isOpen());
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 0 of 0 "));
    EXPECT_FALSE(QFileInfo::exists(file()));
}

// The separate viewer already in front when its file is deleted at another
// station: its Next Page says so and leaves no pages, not the old ones.
TEST_P(ViewerTest, TheSeparateViewerInFrontStepsToNoPageOnceItsFileIsGone) {
    openDoc(3);
    user::doubleClick(view().viewport());
    ASSERT_EQ(viewers().size(), 1);
    workspace::frmDisplayDoc& v = *viewers()[0];
    user::click(v.ImgEdit1->viewport());
    ASSERT_EQ(v.windowTitle(), QStringLiteral("Page: 1 of 3 "));
    ASSERT_TRUE(QFile::remove(file()));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("File not found: ") + file());
        user::click(tool(v, "NextPage"));
        EXPECT_EQ(prompt.boxes().size(), 1) << prompt.texts().join('|').toStdString();
    }
    EXPECT_FALSE(v.pageDocument().isOpen());
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 0 of 0 "));
}

// The workspace's file deleted at another station while Delete Page asks
// which pages: one box says so, naming the file, and nothing is written.
TEST_P(ViewerTest, AFileGoneWhileDeletePageAsksIsToldOnce) {
    openDoc(3);
    ScriptedModal modal;
    modal.then<workspace::Confirm>([this](workspace::Confirm& d) {
        ASSERT_TRUE(QFile::remove(file()));
        user::click(d.Command1);
    });
    ScriptedPrompt prompt;
    prompt.answerUnqueued(ui::vbOK);
    menu({QStringLiteral("Page"), QStringLiteral("Delete Page")});
    ASSERT_EQ(prompt.boxes().size(), 1) << prompt.texts().join('|').toStdString();
    EXPECT_TRUE(prompt.boxes()[0].text.contains(file())) << prompt.boxes()[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_FALSE(pageDocument().isOpen());
}

// The same while Insert or Append asks for the pages to add.
TEST_P(ViewerTest, AFileGoneWhileInsertOrAppendAsksIsToldOnce) {
    const QString chosen = test::freshDir(QStringLiteral("chosen")) + QStringLiteral("/two.tif");
    writePages(chosen, {21, 22});
    for (const char* how : {"Insert TIF", "Append TIF"}) {
        SCOPED_TRACE(how);
        openDoc(3);
        ScriptedPrompt prompt;
        prompt.answerOpen({chosen}, [this] { ASSERT_TRUE(QFile::remove(file())); });
        prompt.answerUnqueued(ui::vbOK);
        menu({QStringLiteral("Page"), QString::fromLatin1(how), QStringLiteral("From file")});
        ASSERT_EQ(prompt.boxes().size(), 2)
            << prompt.texts().join('|').toStdString(); // the dialog and one box
        EXPECT_TRUE(prompt.boxes()[1].text.contains(file())) << prompt.boxes()[1].text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file()));
    }
}

// The workspace's own page, deleted at another station since it was shown,
// is not what its Rotate Right turns.
TEST_P(ViewerTest, TheWorkspaceTurnsOnlyThePageItShowed) {
    frmMainQV& w = openDoc(3);
    user::click(child<QPushButton>(w, "cmdNextPage"));
    {
        imaging::TiffFile other(file());
        other.deletePages(2);
        other.save();
    }
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("changed or deleted in another window or at another station"));
        menu({QStringLiteral("Page"), QStringLiteral("Rotate Right")});
        EXPECT_EQ(prompt.boxes().size(), 1);
    }
    EXPECT_EQ(shapes(), (QList<int>{1, 3}));
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 2 of 2"));
    menu({QStringLiteral("Page"), QStringLiteral("Rotate Right")});
    EXPECT_EQ(shapes(), (QList<int>{1, -3}));
}

// Marks drawn on a working copy go into the stored file beside another
// window's turn; on a page the other window changed they are refused, said so,
// and the stored file is shown as it is now.
TEST_P(ViewerTest, MarksOnAWorkingCopyKeepAnotherWindowsTurnOrAreRefused) {
    frmMainQV& w = openDoc(3);
    user::doubleClick(view().viewport());
    ASSERT_EQ(viewers().size(), 1);
    workspace::frmDisplayDoc& v = *viewers()[0];
    user::chooseMenu(&main(), {QStringLiteral("Window"), QStringLiteral("Tile Vertically")});

    const auto annotatePageOne = [&] {
        user::click(view().viewport());
        if (pageDocument().page() != 1) user::click(child<QPushButton>(w, "cmdFirstPage"));
        if (s().handover.AnnotationMode)
            user::chooseMenu(&main(), {QStringLiteral("Annotation"), QStringLiteral("Hide Toolbox")});
        user::chooseMenu(&main(), {QStringLiteral("Annotation"), QStringLiteral("View Toolbox")});
        ASSERT_EQ(pageDocument().image(), s().handover.WorkingCopyPath);
        drawBox();
        ASSERT_TRUE(pageDocument().isModified());
    };
    annotatePageOne();
    // Meanwhile the viewer turns page 2.
    user::click(tool(v, "NextPage"));
    user::click(tool(v, "RotateRight"));
    ASSERT_EQ(shapes(), (QList<int>{1, -2, 3}));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save changes?"));
        user::click(child<QPushButton>(w, "cmdNextPage"));
    }
    EXPECT_EQ(shapes(), (QList<int>{1, -2, 3})) << "the viewer's turn stays";
    EXPECT_EQ(imaging::TiffFile(file()).annotations(1).groupCount(), 1) << "and the marks went in";
    EXPECT_TRUE(workingCopies().isEmpty());

    // The same page: the viewer turns page 1 while the workspace marks it.
    annotatePageOne();
    user::click(tool(v, "PreviousPage"));
    user::click(tool(v, "RotateRight"));
    const QByteArray turned = bytesOf(file());
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save changes?"));
        prompt.answer(ui::vbOK, QStringLiteral("changed in another window or at another station"));
        user::click(child<QPushButton>(w, "cmdNextPage"));
        EXPECT_EQ(prompt.boxes().size(), 2);
    }
    EXPECT_EQ(bytesOf(file()), turned) << "nothing written over the viewer's turn";
    EXPECT_EQ(shapes(), (QList<int>{-1, -2, 3}));
    EXPECT_EQ(pageDocument().image(), file()) << "the stored file, as it is now";
    EXPECT_EQ(pageDocument().page(), 1);
    EXPECT_EQ(view().imageWidth(), 150);
    EXPECT_FALSE(pageDocument().isModified());
    EXPECT_FALSE(s().handover.AnnotationMode);
    EXPECT_FALSE(view().paletteVisible());
    EXPECT_TRUE(workingCopies().isEmpty());
}

TEST_P(ViewerTest, TheImageDisplayWindowOpensAtThePageItIsGiven) {
    openDoc(3);
    s().handover.ThumbImageFile = file();
    s().handover.ThumbPage = 2;
    workspace::DisplayForm d(s());
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Image Display"));
    EXPECT_EQ(d.pageDocument().page(), 2);
    EXPECT_TRUE(d.ImgEdit1->scaleToGray());
    EXPECT_EQ(d.panel(2)->toolTip(), file()) << "the whole path";
    d.ImgEdit1->setZoom(100);
    for (const float expected : {75.f, 50.f, 25.f, 25.f}) {
        user::click(tool(d, "zoomout"));
        EXPECT_FLOAT_EQ(d.ImgEdit1->zoom(), expected);
    }
    d.ImgEdit1->setZoom(6490);
    for (const float expected : {6515.f, 6515.f}) {
        user::click(tool(d, "zoomin"));
        EXPECT_FLOAT_EQ(d.ImgEdit1->zoom(), expected);
    }
    user::click(tool(d, "NextPage"));
    user::click(tool(d, "NextPage"));
    EXPECT_EQ(d.pageDocument().page(), 3);
    d.ButtonClick(QStringLiteral("nextpage")); // no button has this key: keys are compared exactly
    user::click(tool(d, "PreviousPage"));
    user::click(tool(d, "PreviousPage"));
    user::click(tool(d, "PreviousPage"));
    EXPECT_EQ(d.pageDocument().page(), 1);
    ScriptedPrompt none;
    user::click(tool(d, "RotateLeft"));
    EXPECT_EQ(imaging::TiffFile(file()).pageInfo(1).width, 150);
}

// While annotating, the next document gets a copy of its own to mark;
// where it cannot be marked (no file to show, the archive's copy) annotation
// mode ends, with the one box that says why.
TEST_P(ViewerTest, TheToolboxFollowsTheDocumentOrClosesWhereNoneCanBeMarked) {
    addDocField(QStringLiteral("TITLE"));
    frmMainQV& w = openDoc(2);
    const qint32 missing = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Missing")}});
    addFileRow(missing, QFileInfo(rel).path() + QStringLiteral("/gone.tif"));
    const qint32 archivedDoc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Archived")}});
    const QString archivedRel = storeTiff(folder, QStringLiteral("old.tif"), 1);
    addFileRow(archivedDoc, archivedRel);
    const QString archive = freshDir(QStringLiteral("archive"));
    core::recordArchiveRoot(conn(), archive);
    nameArchiveFolders({archive});
    const QString archived = archive + QStringLiteral("/Images/") + archivedRel;
    QDir().mkpath(QFileInfo(archived).path());
    ASSERT_TRUE(QFile::rename(store + archivedRel, archived));
    conn().exec(QStringLiteral("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?"),
                {archive, conn().dialect().dateValue(QDateTime::currentDateTime()), archivedDoc});
    const QByteArray archivedBytes = bytesOf(archived);
    const qint32 second = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Second")}});
    const QString secondRel = storeTiff(folder, QStringLiteral("second.tif"), 1);
    addFileRow(second, secondRel);
    workspaceView(w).LoadData(doc);
    auto* grid = child<QTableView>(w, "grdDocuments");
    const auto rowOf = [&](qint32 id) {
        for (int r = 0; r < w.model().docs().count(); ++r)
            if (w.model().docs().rows().valueAt(r, 0).toInt() == id) return r;
        return -1;
    };
    const auto clickDoc = [&](qint32 id) { user::click(grid, w.model().docs().index(rowOf(id), 2)); };
    const auto toolboxClosed = [&] {
        EXPECT_FALSE(s().handover.AnnotationMode);
        EXPECT_FALSE(view().paletteVisible());
        EXPECT_EQ(child<QAction>(w, "mnuViewToolbox")->text(), QStringLiteral("&View Toolbox..."));
        EXPECT_TRUE(workingCopies().isEmpty());
    };

    openToolbox();
    ASSERT_TRUE(s().handover.AnnotationMode);
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Could not locate image file to display - "));
        clickDoc(missing);
        EXPECT_EQ(prompt.boxes().size(), 1);
    }
    toolboxClosed();

    clickDoc(doc);
    openToolbox();
    ASSERT_TRUE(s().handover.AnnotationMode);
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK,
                      QStringLiteral("The document's file is archived; its pages cannot be changed."));
        clickDoc(archivedDoc);
        EXPECT_EQ(prompt.boxes().size(), 1);
    }
    toolboxClosed();
    EXPECT_EQ(pageDocument().image(), archived);
    EXPECT_EQ(bytesOf(archived), archivedBytes);

    // A document that can be marked keeps annotation mode, on a copy of its own.
    clickDoc(doc);
    openToolbox();
    const QString first = s().handover.WorkingCopyPath;
    clickDoc(second);
    EXPECT_TRUE(s().handover.AnnotationMode);
    EXPECT_TRUE(view().paletteVisible());
    EXPECT_EQ(s().handover.OrigImagePath, store + secondRel);
    EXPECT_EQ(pageDocument().image(), s().handover.WorkingCopyPath);
    EXPECT_NE(s().handover.WorkingCopyPath, first);
}

// Choosing the filled box shows the colour it is drawn in, whatever the fill
// colour chosen before.
TEST_P(ViewerTest, TheFillColourShownIsTheFilledBoxesColour) {
    openDoc(1);
    view().setZoom(100);
    openToolbox();
    auto* fill = view().palette()->findChild<QComboBox*>(QStringLiteral("fillColor"));
    ASSERT_NE(fill, nullptr);
    user::choose(fill, QStringLiteral("Red"));
    EXPECT_EQ(view().fillColor(), QColor(Qt::red));
    drawBox(); // chooses the filled box, then draws it
    EXPECT_EQ(fill->currentText(), QStringLiteral("Black"));
    ASSERT_EQ(pageDocument().marks().groupCount(), 1);
    EXPECT_EQ(pageDocument().marks().groups.first().marks.first().fillColor, QColor(Qt::black));
}

TEST_P(ViewerTest, TheAnnotationRowsHideAndDeleteMarks) {
    frmMainQV& w = openDoc(1);
    markPageOne();
    ASSERT_EQ(s().handover.AnnotGroupName, QStringLiteral("Annotations 1"));
    menu({QStringLiteral("Annotation"), QStringLiteral("Hide Annotations")});
    EXPECT_EQ(child<QAction>(w, "mnuHideAnnot")->text(), QStringLiteral("View Annotations"));
    EXPECT_FALSE(view().groupVisible(s().handover.AnnotGroupName));
    menu({QStringLiteral("Annotation"), QStringLiteral("View Annotations")});
    EXPECT_EQ(child<QAction>(w, "mnuHideAnnot")->text(), QStringLiteral("Hide Annotations"));
    EXPECT_TRUE(view().groupVisible(s().handover.AnnotGroupName));

    // ViewAnnot, which no command calls, acts only on its own two captions.
    QAction* row = child<QAction>(w, "mnuHideAnnot");
    w.viewerCommands().ViewAnnot();
    EXPECT_EQ(row->text(), QStringLiteral("Hide Annotations"));
    EXPECT_TRUE(view().groupVisible(s().handover.AnnotGroupName));
    row->setText(QStringLiteral("&Hide Annotations..."));
    w.viewerCommands().ViewAnnot();
    EXPECT_EQ(row->text(), QStringLiteral("&View Annotations..."));
    EXPECT_FALSE(view().groupVisible(s().handover.AnnotGroupName));
    w.viewerCommands().ViewAnnot();
    EXPECT_EQ(row->text(), QStringLiteral("&Hide Annotations..."));
    EXPECT_TRUE(view().groupVisible(s().handover.AnnotGroupName));
    row->setText(QStringLiteral("Hide Annotations"));

    // A rectangle drawn around the mark selects it.
    drawOnPage(QRectF(0, 0, 100, 100));
    ASSERT_TRUE(view().hasSelectedMarks());
    for (const int answer : {ui::vbNo, ui::vbYes}) {
        ScriptedPrompt prompt;
        prompt.answer(answer, QStringLiteral("Delete selected annotation(s)?"));
        menu({QStringLiteral("Annotation"), QStringLiteral("Delete Selected")});
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Annotation Delete Confirmation"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo);
        EXPECT_EQ(pageDocument().marks().groupCount() == 0, answer == ui::vbYes);
    }
    // The Delete key removes the selected marks without a question.
    view().setZoom(100);
    openToolbox();
    drawBox();
    user::click(view().palette()->findChild<QAbstractButton*>(QStringLiteral("tool1")));
    drawOnPage(QRectF(0, 0, 100, 100));
    ASSERT_TRUE(view().hasSelectedMarks());
    ScriptedPrompt none;
    user::press(&view(), Qt::Key_Delete);
    EXPECT_FALSE(view().hasSelectedMarks());
    EXPECT_EQ(pageDocument().marks().groupCount(), 0);
}

// Pages inserted from a file or from SANE's test scanner go into the stored
// file at the page shown, or after the last.
TEST_P(ViewerTest, PagesFromAFileOrTheScannerEnterTheStoredFile) {
    addDocField(QStringLiteral("BATES"));
    frmMainQV& w = openDoc(5);
    const auto goToPage = [&](int page) {
        user::click(child<QPushButton>(w, "cmdFirstPage"));
        for (int p = 1; p < page; ++p)
            user::click(child<QPushButton>(w, "cmdNextPage"));
        ASSERT_EQ(pageDocument().page(), page);
    };
    // A working copy on screen is settled first; the pages go to the stored file.
    openToolbox();
    ASSERT_EQ(pageDocument().image(), s().handover.WorkingCopyPath);
    const QString outside = freshDir(QStringLiteral("outside"));
    writePages(outside + QStringLiteral("/two.tif"), {12, 13});
    goToPage(3);
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({outside + QStringLiteral("/two.tif")});
        menu({QStringLiteral("Page"), QStringLiteral("Insert TIF"), QStringLiteral("From file")});
    }
    EXPECT_EQ(pageIds(file()), (QList<int>{1, 2, 12, 13, 3, 4, 5}));
    EXPECT_EQ(pageDocument().image(), file());
    EXPECT_TRUE(workingCopies().isEmpty());
    // Still fitted: a page turned next is fitted again, not left overflowing.
    EXPECT_EQ(view().fitMode(), int(imaging::FitBest));


    // One SANE configuration per test: SANE does not reliably see one
    // changed within a process.
    useSaneBackends("test\n");
    scanner::ScanSetup setup;
    setup.source = QStringLiteral("test:0");
    setup.options = {{QStringLiteral("mode"), QStringLiteral("Gray")},
                     {QStringLiteral("depth"), 1},
                     {QStringLiteral("source"), QStringLiteral("Flatbed")},
                     {QStringLiteral("resolution"), 50},
                     {QStringLiteral("br-x"), 20},
                     {QStringLiteral("br-y"), 30}};
    setup.save();
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '41', numberofdigits = 5, "
                               "location = 1, assignfield = 'AB', includedatetime = 0"));
    const auto bates = [&] {
        return conn().scalar(QStringLiteral("SELECT \"BATES\" FROM tblDocuments WHERE DocID = ?"), {doc}).toString();
    };
    const QStringList before = QDir(s().link.SystemTempPath).entryList(QDir::Files);
    const struct {
        const char* row;
        int at;
        bool stamping;
        int scanned; // where the scanned page lands
        const char* bates;
    } scans[] = {
        {"Insert TIF", 4, true, 4, "AB00042"},
        {"Append TIF", 2, false, 9, "AB00042"},
    };
    for (const auto& c : scans) {
        SCOPED_TRACE(c.row);
        conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?"),
                    {c.stamping ? QStringLiteral("1") : QStringLiteral("0")});
        const QList<int> old = pageIds(file());
        goToPage(c.at);
        ScriptedPrompt none;
        menu({QStringLiteral("Page"), QString::fromLatin1(c.row), QStringLiteral("From scan")});
        const QList<int> now = pageIds(file());
        ASSERT_EQ(now.size(), old.size() + 1);
        EXPECT_EQ(now.mid(0, c.scanned - 1), old.mid(0, c.scanned - 1));
        EXPECT_EQ(now.mid(c.scanned), old.mid(c.scanned - 1));
        EXPECT_EQ(imaging::TiffFile(file()).pageInfo(c.scanned).compression, imaging::compression::CcittG4);
        EXPECT_EQ(pageDocument().image(), file());
        EXPECT_EQ(pageDocument().page(), 1);
        EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of %1").arg(now.size()));
        EXPECT_EQ(view().fitMode(), int(imaging::FitBest));
        EXPECT_EQ(bates(), QString::fromLatin1(c.bates)) << "written only when a number was stamped";
        EXPECT_EQ(QDir(s().link.SystemTempPath).entryList(QDir::Files), before) << "the scan file is gone";
        EXPECT_FALSE(ui::isBusy());
    }

}

// Pages inserted while another station changes the documents: the Bates
// number waits in sight; Cancel or the bound leave the file and the number
// as they were (the bound with the busy box), the other letting go lets
// the pages in.
TEST_P(ViewerTest, APageInsertionWaitsInSightForTheBatesNumber) {
    addDocField(QStringLiteral("BATES"));
    openDoc(3);
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '41', numberofdigits = 5, "
                               "location = 1, assignfield = 'AB', includedatetime = 0"));
    const QString outside = freshDir(QStringLiteral("outside"));
    const auto bates = [&] {
        return conn().scalar(QStringLiteral("SELECT \"BATES\" FROM tblDocuments WHERE DocID = ?"), {doc}).toString();
    };
    for (const auto& way : LockScene::kEveryWay) {
        SCOPED_TRACE(way.name);
        writePages(outside + QStringLiteral("/two.tif"), {12, 13});
        const QList<int> before = pageIds(file());
        const QString number = bates();
        {
            // The other station's change begins while the user chooses.
            std::optional<LockScene> scene;
            ScriptedPrompt prompt;
            prompt.answerOpen({outside + QStringLiteral("/two.tif")},
                              [&] { scene.emplace(connectionString(), QStringLiteral("tblDocuments")); });
            if (way.end == LockScene::End::Bound)
                prompt.answer(ui::vbOK, QStringLiteral("InsertAppendPages: -2147467259 - ") + db::kDatabaseBusy);
            menu({QStringLiteral("Page"), QStringLiteral("Append TIF"), QStringLiteral("From file")});
            ASSERT_TRUE(scene);
            scene->sitOut(way.end, way.end == LockScene::End::LetGo ? QStringLiteral("page-insertion-wait") : QString());
            scene.reset();
            EXPECT_FALSE(prompt.pending());
        }
        if (way.end != LockScene::End::LetGo) {
            EXPECT_EQ(pageIds(file()), before);
            EXPECT_EQ(bates(), number);
        } else {
            EXPECT_EQ(pageIds(file()), before + QList<int>({12, 13}));
            EXPECT_NE(bates(), number);
        }
        EXPECT_EQ(pageDocument().image(), file());
        EXPECT_TRUE(workingCopies().isEmpty());
        EXPECT_FALSE(ui::isBusy());
    }
}

// Each box of an insertion is on screen before the step after it runs: the
// stamp's failure before the pages go in; a failed merge before the later
// steps, which say why they cannot and leave the document's file alone.
TEST_P(ViewerTest, AnInsertionShowsEachBoxBeforeTheStepAfterIt) {
    openDoc(5);
    const QString outside = freshDir(QStringLiteral("outside"));
    writePages(outside + QStringLiteral("/two.tif"), {12, 13});
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '', numberofdigits = 5, "
                               "location = 1, assignfield = 'AB', includedatetime = 0"));
    QList<int> behind;
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({outside + QStringLiteral("/two.tif")});
        prompt.answer(ui::vbOK, QStringLiteral("Failed to connect/create Bates Stamp DB."),
                      [&] { behind = pageIds(file()); });
        menu({QStringLiteral("Page"), QStringLiteral("Append TIF"), QStringLiteral("From file")});
    }
    EXPECT_EQ(behind, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pageIds(file()), (QList<int>{1, 2, 3, 4, 5, 12, 13}));

    QFile junk(outside + QStringLiteral("/junk.tif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a page file");
    junk.close();
    const QByteArray before = bytesOf(file());
    const QStringList temp = QDir(s().link.SystemTempPath).entryList(QDir::Files);
    QString shown;
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({outside + QStringLiteral("/junk.tif")});
        prompt.answer(ui::vbOK, QStringLiteral("CombineFiles: "), [&] { shown = pageDocument().image(); });
        // Showing and showing again the merged pages, then adding them.
        prompt.answer(ui::vbOK, QStringLiteral("No image file is set."));
        prompt.answer(ui::vbOK, QStringLiteral("No image file is set."));
        prompt.answer(ui::vbOK, QStringLiteral("53 File not found"));
        menu({QStringLiteral("Page"), QStringLiteral("Insert TIF"), QStringLiteral("From file")});
    }
    EXPECT_EQ(shown, file()) << "the viewer still shows the document's file";
    EXPECT_EQ(bytesOf(file()), before);
    EXPECT_EQ(pageDocument().image(), file());
    EXPECT_TRUE(pageDocument().isOpen());
    EXPECT_EQ(QDir(s().link.SystemTempPath).entryList(QDir::Files), temp);
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(ViewerTest, WithoutAScannerTheScanRowsSaySo) {
    useSaneBackends("");
    frmMainQV& w = openDoc(2);
    const QByteArray kept = bytesOf(file());
    for (QAction* row : {child<QAction>(w, "mnuInsertScan"), child<QAction>(w, "mnuAppendScan"),
                         child<QAction>(w, "mnuSelectScanner"), child<QAction>(w, "mnuScanPref")}) {
        SCOPED_TRACE(row->objectName().toStdString());
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("No TWAIN Compatible Scanner/Driver Detected!"));
        EXPECT_TRUE(row->isEnabled());
        row->trigger();
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Scanning Error"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);
        EXPECT_FALSE(ui::isBusy());
    }
    EXPECT_EQ(bytesOf(file()), kept);
}

TEST_P(ViewerTest, TheViewerDialogsFitTheirTexts) {
    openDoc(5);
    s().handover.ThumbImageFile = file();
    s().handover.ThumbPage = 1;
    s().handover.DialogMode = QStringLiteral("ZOOM");
    expectTextsFit([&] { return new workspace::Confirm(5); });
    expectTextsFit([&] { return new workspace::CustomZoom(s(), view(), pageDocument(), QIcon()); });
    expectTextsFit([&] { return new workspace::DisplayForm(s()); });
    expectTextsFit([&] {
        auto* v = new workspace::frmDisplayDoc(s());
        v->pageDocument().setImage(file());
        v->pageDocument().open();
        return v;
    });
}

// Deleting pages writes rows: both database kinds.
class PageDeleteTest : public ViewerTest {};

TEST_P(PageDeleteTest, PagesGoByCurrentPageRangeOrWholeFileAndNothingWithoutOk) {
    using workspace::Confirm;
    const auto ok = [](Confirm& d) { user::click(d.Command1); };
    const auto range = [ok](const char* from, const char* to) {
        return [=](Confirm& d) {
            user::click(d.Option1(2));
            fill(d.Text1, QString::fromLatin1(from));
            fill(d.Text2, QString::fromLatin1(to));
            ok(d);
        };
    };
    const auto all = [ok](Confirm& d) {
        user::click(d.Option1(1));
        ok(d);
    };
    // Another window's save while the question is open.
    const auto otherWindow = [this](const std::function<void(imaging::TiffFile&)>& edit) {
        return [this, edit] {
            imaging::TiffFile f(file());
            edit(f);
            f.save();
        };
    };
    const std::function<void()> nobody;
    const struct {
        const char* what;
        int pages;
        int page;
        std::function<void(Confirm&)> play;
        QList<int> left; // empty: the file and its row are gone
        bool unchanged;
        std::function<void()> meanwhile;
        bool refused = false;
    } cases[] = {
        {"the only page", 1, 1, ok, {}, false, nobody},
        {"page 3 of 5", 5, 3, ok, {1, 2, 4, 5}, false, nobody},
        {"pages 2 to 3", 5, 4, range("2", "3"), {1, 4, 5}, false, nobody},
        {"pages 1 to 5", 5, 2, range("1", "5"), {}, false, nobody},
        {"all pages", 5, 2, all, {}, false, nobody},
        {"Esc", 5, 2, [](Confirm& d) { user::pressEscape(d.Option1(0)); }, {1, 2, 3, 4, 5}, true, nobody},
        {"all pages, then the close box", 5, 2,
         [](Confirm& d) {
             user::click(d.Option1(1));
             d.close(); // the window's close box
         },
         {1, 2, 3, 4, 5}, true, nobody},
        {"page 3 of 5, page 1 deleted elsewhere meanwhile", 5, 3, ok, {2, 4, 5}, false,
         otherWindow([](imaging::TiffFile& f) { f.deletePages(1); })},
        {"all pages, one added elsewhere meanwhile", 5, 2, all, {1, 2, 3, 4, 5, 9}, true,
         otherWindow([](imaging::TiffFile& f) { f.appendImage(numberedPage(9)); }), true},
        {"page 2 of 5, turned elsewhere meanwhile", 5, 2, ok, {1, 50, 3, 4, 5}, true,
         otherWindow([](imaging::TiffFile& f) { f.rotatePage(2, 90); }), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frmMainQV& w = openDoc(c.pages, QStringLiteral("doc%1.tif").arg(++n));
        for (int p = 1; p < c.page; ++p)
            user::click(child<QPushButton>(w, "cmdNextPage"));
        ASSERT_EQ(pageDocument().page(), c.page);
        QByteArray before = bytesOf(file());
        {
            ScriptedModal modal;
            modal.then<Confirm>([&](Confirm& d) {
                EXPECT_EQ(d.Text2->text(), QString::number(c.pages));
                if (c.meanwhile) {
                    c.meanwhile();
                    before = bytesOf(file());
                }
                c.play(d);
            });
            ScriptedPrompt prompt;
            if (c.refused) prompt.answer(ui::vbOK, QStringLiteral("changed in another window or at another station"));
            menu({QStringLiteral("Page"), QStringLiteral("Delete Page")});
        }
        const int rows =
            conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE DocID = ?"), {doc}).toInt();
        if (c.left.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(file()));
            EXPECT_EQ(rows, 0);
            EXPECT_FALSE(pageDocument().isOpen());
            EXPECT_EQ(frameCaption(), QStringLiteral("Page: 0 of 0"));
        } else {
            EXPECT_EQ(pageIds(file()), c.left);
            EXPECT_EQ(rows, 1);
            if (c.unchanged) {
                EXPECT_EQ(bytesOf(file()), before);
                EXPECT_EQ(pageDocument().page(), c.page);
                EXPECT_EQ(frameCaption(), QStringLiteral("Page: %1 of %2").arg(c.page).arg(c.left.size()))
                    << "the pages as they are now";
            } else {
                EXPECT_EQ(pageDocument().page(), 1);
                EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of %1").arg(c.left.size()));
            }
        }
    }
}

// The whole file deleted while another station changes the file rows: the
// workspace says what it waits for, keeps painting and takes no other
// command; the file and its row go once the other lets go. Cancel, the
// bound, or a removal that fails leaves the page shown as it was, the
// file and its row kept, with the box.
TEST_P(PageDeleteTest, TheWholeFileWaitsInSightAndARefusalLeavesThePageShown) {
    frmMainQV& w = openDoc(3);
    user::click(child<QPushButton>(w, "cmdNextPage"));
    // The other station's change, when there is one, begins while the user chooses.
    const auto deleteAll = [this](const std::function<void()>& meanwhile) {
        ScriptedModal modal;
        modal.then<workspace::Confirm>([&](workspace::Confirm& d) {
            user::click(d.Option1(1));
            if (meanwhile) meanwhile();
            user::click(d.Command1);
        });
        menu({QStringLiteral("Page"), QStringLiteral("Delete Page")});
    };
    const auto rows = [this] {
        return conn()
            .scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE DocID = ?"), {doc})
            .toInt();
    };
    const auto stillShown = [&] {
        EXPECT_TRUE(QFileInfo::exists(file()));
        EXPECT_EQ(rows(), 1);
        EXPECT_TRUE(pageDocument().isOpen());
        EXPECT_EQ(pageDocument().page(), 2);
        EXPECT_EQ(frameCaption(), QStringLiteral("Page: 2 of 3"));
        EXPECT_FALSE(view().grab().toImage().isNull());
    };

    {
        SCOPED_TRACE("a removal that fails");
        core::seam::setStepHook([](const char* step) {
            if (std::string(step) == "rows")
                throw MirlError(999, QStringLiteral("test"), QStringLiteral("injected"));
        });
        prompt->answer(ui::vbOK, QStringLiteral("mnuDelPage: 999 - injected"));
        deleteAll({});
        core::seam::setStepHook({});
        EXPECT_FALSE(prompt->pending());
        stillShown();
    }
    for (const auto& way : LockScene::kEveryWay) {
        SCOPED_TRACE(way.name);
        const bool letGo = way.end == LockScene::End::LetGo;
        {
            std::optional<LockScene> scene;
            if (way.end == LockScene::End::Bound)
                prompt->answer(ui::vbOK, QStringLiteral("mnuDelPage: -2147467259 - ") + db::kDatabaseBusy);
            deleteAll([&] { scene.emplace(connectionString(), QStringLiteral("tblDocPath")); });
            ASSERT_TRUE(scene);
            scene->sitOut(way.end, letGo ? QStringLiteral("page-deletion-wait") : QString());
        }
        EXPECT_FALSE(prompt->pending());
        if (!letGo) {
            stillShown();
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(file()));
        EXPECT_EQ(rows(), 0);
        EXPECT_FALSE(pageDocument().isOpen());
        EXPECT_EQ(frameCaption(), QStringLiteral("Page: 0 of 0"));
    }
}

MIRL_DB_TEST_SUITE(PageDeleteTest);

} // namespace
} // namespace mirl::test
