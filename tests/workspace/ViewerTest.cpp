// The workspace's page viewer: paging, the save questions, burn-in, zoom and
// fit, rotation and flip, page deletion, thumbnails, the annotation rows, the
// separate viewer windows and scanning into a document.

#include "core/Session.h"
#include "core/WorkingCopies.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ScanSetup.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Twips.h"
#include "shell/Edition.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/Confirm.h"
#include "workspace/CustomZoom.h"
#include "workspace/DisplayForm.h"
#include "workspace/frmDisplayDoc.h"

#include <QAbstractButton>
#include <QAction>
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
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

namespace mirl::test {
namespace {

using imageview::PageView;
using workspace::frmMainQV;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Plays a dialog shown through ui::execModal while it lives.
class PlayDialog {
public:
    explicit PlayDialog(std::function<int(QDialog&)> play) {
        previous_ = ui::setModalHandler([this, play](QDialog& d) {
            ++shown;
            return play(d);
        });
    }
    ~PlayDialog() { ui::setModalHandler(previous_); }
    int shown = 0;

private:
    ui::ModalHandler previous_;
};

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
    PageView& view() { return loaded()->pageView(); }
    QString frameCaption() { return loaded()->Frame1->title(); }
    QStringList workingCopies() {
        return QDir(core::WorkingCopyFolder(s())).entryList(QDir::Files);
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
    // A button of a separate viewer's toolbar, as the user sees it.
    static QWidget* tool(workspace::frmDisplayDoc& v, const char* key) {
        return v.Toolbar1->widgetForAction(v.button(QString::fromLatin1(key)));
    }
    // A filled box drawn on the workspace's page with the palette's tool.
    void drawBox() {
        user::click(view().palette()->findChild<QAbstractButton*>(QStringLiteral("tool6")));
        user::drawWithMouse(view().viewport(), view().toViewport(QPointF(10, 10)).toPoint(),
                            view().toViewport(QPointF(60, 40)).toPoint());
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
    ASSERT_TRUE(view().imageDisplayed());
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 5"));
    const struct {
        const char* what;
        std::function<void()> act;
        int page;
    } steps[] = {
        {"Previous on page 1", [&] { w.mnuPrev->trigger(); }, 1},
        {"<< on page 1", [&] { w.cmdPreviousPage->click(); }, 1},
        {"Next", [&] { w.mnuNext->trigger(); }, 2},
        {">", [&] { w.cmdNextPage->click(); }, 3},
        {"Last", [&] { w.mnuLast->trigger(); }, 5},
        {"Next on the last page", [&] { w.mnuNext->trigger(); }, 5},
        {"> on the last page", [&] { w.cmdNextPage->click(); }, 5},
        {"toolbar PreviousPage", [&] { w.ButtonClick(QStringLiteral("PreviousPage")); }, 4},
        {"First", [&] { w.mnuFirst->trigger(); }, 1},
        {">>|", [&] { w.cmdLastPage->click(); }, 5},
        {"|<<", [&] { w.cmdFirstPage->click(); }, 1},
        {"toolbar NextPage", [&] { w.ButtonClick(QStringLiteral("NextPage")); }, 2},
    };
    ScriptedPrompt none; // an unmodified page asks nothing
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(view().page(), step.page);
        EXPECT_EQ(frameCaption(), QStringLiteral("Page: %1 of 5").arg(step.page));
    }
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
        w.LoadData(doc);
        w.mnuViewToolbox->setText(QStringLiteral("&View Toolbox..."));
        w.ViewToolbox();
        ASSERT_TRUE(s().AnnotationMode);
        ASSERT_EQ(w.mnuViewToolbox->text(), QStringLiteral("&Hide Toolbox..."));
        ASSERT_TRUE(view().paletteVisible());
        ASSERT_EQ(view().image(), s().WorkingCopyPath) << "marks go on a working copy";
        view().addMark(box(10, 10, 30, 20));
        {
            ScriptedPrompt prompt;
            prompt.answer(c.answer, QStringLiteral("Save changes?"));
            if (QLatin1String(c.leave) == QLatin1String("Next"))
                w.mnuNext->trigger();
            else if (QLatin1String(c.leave) == QLatin1String(">"))
                w.cmdNextPage->click();
            else if (QLatin1String(c.leave) == QLatin1String("First"))
                w.mnuFirst->trigger();
            else
                view().palette()->close();
            ASSERT_EQ(prompt.boxes().size(), 1);
            EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Annotations Made"));
            EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo | ui::vbInformation);
        }
        if (c.saved) {
            EXPECT_EQ(imaging::TiffFile(file()).annotations(1).groupCount(), 1);
        } else {
            EXPECT_EQ(bytesOf(file()), original) << "the stored file is untouched";
        }
        EXPECT_EQ(view().image(), file()) << "the stored file is shown again";
        EXPECT_TRUE(workingCopies().isEmpty());
        EXPECT_EQ(s().AnnotationMode, c.annotating);
        EXPECT_EQ(view().page(), c.page);
        if (view().paletteVisible()) view().hidePalette();
    }
}

TEST_P(ViewerTest, BurnInWhileThePaletteIsOpenReachesTheStoredFile) {
    frmMainQV& w = openDoc(2);
    {
        imaging::TiffFile f(file());
        imaging::PageAnnotations marks;
        marks.add(QStringLiteral("Annotations 1"), box(20, 20, 40, 30));
        f.setAnnotations(1, marks);
        f.save();
    }
    const QByteArray original = bytesOf(file());
    for (const int answer : {ui::vbNo, ui::vbYes}) {
        SCOPED_TRACE(answer == ui::vbYes ? "Yes" : "No");
        w.LoadData(doc);
        ASSERT_EQ(s().AnnotGroupName, QStringLiteral("Annotations 1"));
        ASSERT_TRUE(w.mnuBurnIn->isEnabled());
        w.mnuViewToolbox->setText(QStringLiteral("&View Toolbox..."));
        w.ViewToolbox();
        ASSERT_TRUE(s().WorkingCopyActive);
        {
            ScriptedPrompt prompt;
            prompt.answer(answer, QStringLiteral("Save Changes?"));
            w.mnuBurnIn->trigger();
            ASSERT_EQ(prompt.boxes().size(), 1);
            EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Modifications made"));
            EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo | ui::vbExclamation);
        }
        if (answer == ui::vbNo) {
            EXPECT_EQ(bytesOf(file()), original);
            EXPECT_EQ(view().image(), s().WorkingCopyPath) << "the copy stays shown";
        } else {
            const imaging::TiffFile stored(file());
            EXPECT_EQ(stored.annotations(1).groupCount(), 0) << "the group became pixels";
            const QImage page = stored.readPage(1);
            EXPECT_EQ(page.pixelIndex(40, 35), 1) << "black under the mark";
            EXPECT_EQ(page.pixelIndex(5, 5), 0);
            EXPECT_EQ(stored.pageCount(), 2);
            EXPECT_EQ(view().image(), file());
        }
        EXPECT_FALSE(ui::isBusy());
        view().hidePalette();
        s().AnnotationMode = false;
    }
    w.LoadData(doc);
    EXPECT_TRUE(workingCopies().isEmpty());
}

TEST_P(ViewerTest, ZoomRowsKeepTheirLimitsAndLeaveAnnotationMode) {
    frmMainQV& w = openDoc(1);
    const struct {
        QAction* row;
        float from;
        float to;
    } steps[] = {
        {w.mnuZoomIn, 6528, 6553}, {w.mnuZoomIn, 6529, 6529}, {w.mnuZoomOut, 50, 25},
        {w.mnuZoomOut, 25, 25},    {w.mnuZoomOut, 30, 5},     {w.mnuZoom200, 30, 200},
        {w.mnuZoom25, 100, 25},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row->objectName().toStdString() + " from " + std::to_string(step.from));
        view().setZoom(step.from);
        step.row->trigger();
        EXPECT_FLOAT_EQ(view().zoom(), step.to);
    }
    // The toolbar's zoom keys are the rows'.
    view().setZoom(100);
    w.ButtonClick(QStringLiteral("ZoomIn"));
    EXPECT_FLOAT_EQ(view().zoom(), 125);
    w.ButtonClick(QStringLiteral("ZoomOut"));
    EXPECT_FLOAT_EQ(view().zoom(), 100);

    // A zoom or fit row ends annotation mode; the working copy stays shown.
    for (QAction* row : {w.mnuBestFit, w.mnuFitWidth, w.mnuZoomIn, w.mnuZoom50}) {
        SCOPED_TRACE(row->objectName().toStdString());
        w.mnuViewToolbox->setText(QStringLiteral("&View Toolbox..."));
        w.ViewToolbox();
        ASSERT_TRUE(view().paletteVisible());
        row->trigger();
        EXPECT_FALSE(s().AnnotationMode);
        EXPECT_FALSE(view().paletteVisible());
        EXPECT_EQ(view().image(), s().WorkingCopyPath);
    }
    EXPECT_EQ(view().fitMode(), -1);
    w.mnuActualSize->trigger();
    EXPECT_EQ(view().fitMode(), int(imaging::FitActualSize));
    EXPECT_FLOAT_EQ(view().zoom(), 100);

    // Scale to Gray starts on and turns over with each click.
    EXPECT_TRUE(w.mnuScaleToGray->isChecked());
    for (const bool on : {false, true}) {
        w.mnuScaleToGray->trigger();
        EXPECT_EQ(w.mnuScaleToGray->isChecked(), on);
        EXPECT_EQ(view().scaleToGray(), on);
    }

    // The rubber band: width + height of 0 or above 6553 does not zoom.
    view().setZoom(100);
    emit view().selectionRectDrawn(QRect(0, 0, 0, 0));
    emit view().selectionRectDrawn(QRect(0, 0, 3500, 3500));
    EXPECT_FLOAT_EQ(view().zoom(), 100);
    emit view().selectionRectDrawn(QRect(10, 10, 20, 20));
    EXPECT_GT(view().zoom(), 100);
}

TEST_P(ViewerTest, CustomZoomCorrectsOutOfRangeNumbersAndAppliesTheRest) {
    frmMainQV& w = openDoc(5);
    view().setZoom(62.5f);
    QStringList seen;
    PlayDialog play([&](QDialog& d) {
        auto* z = qobject_cast<workspace::CustomZoom*>(&d);
        EXPECT_NE(z, nullptr);
        if (!z) return 0;
        seen << z->windowTitle() << z->Label1->text() << z->Text1->text() << z->Label2->text();
        EXPECT_EQ(z->Text1->selectedText(), z->Text1->text());
        const struct {
            const char* typed;
            const char* shown;
            bool closes;
        } entries[] = {{"1", "2", false}, {"7000", "6553", false}, {"250", "250", true}};
        for (const auto& e : entries) {
            z->Text1->setText(QString::fromLatin1(e.typed));
            z->Command1Click();
            EXPECT_EQ(z->Text1->text(), QString::fromLatin1(e.shown));
            EXPECT_EQ(z->result() == QDialog::Accepted, e.closes) << e.typed;
        }
        return z->result();
    });
    w.mnuCustom->trigger();
    EXPECT_EQ(play.shown, 1);
    EXPECT_EQ(seen, (QStringList{ui::programTitle() + QStringLiteral(" - Custom Zoom..."),
                                 QStringLiteral("Zoom Percentage: "), QStringLiteral("62.5"),
                                 QStringLiteral("From 2 to 6553")}));
    EXPECT_FLOAT_EQ(view().zoom(), 250);

    // Cancel leaves the viewer; only digits can be typed.
    workspace::CustomZoom dialog(s(), view(), QIcon());
    dialog.show();
    dialog.Text1->clear();
    QTest::keyClicks(dialog.Text1, QStringLiteral("12a"));
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog.droppedKeys(), 1);
    dialog.Command2Click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FLOAT_EQ(view().zoom(), 250);

    // The go-to-page mode nothing opens.
    s().DialogMode = QStringLiteral("GOTO");
    workspace::CustomZoom go(s(), view(), QIcon());
    EXPECT_EQ(go.Label2->text(), QStringLiteral("From 1 to 5"));
    EXPECT_EQ(go.Text1->text(), QStringLiteral("1"));
    for (const auto& [typed, shown] : {std::pair{"9", "5"}, std::pair{"0", "1"}}) {
        go.Text1->setText(QString::fromLatin1(typed));
        go.Command1Click();
        EXPECT_EQ(go.Text1->text(), QString::fromLatin1(shown));
        EXPECT_NE(go.result(), QDialog::Accepted);
    }
    go.Text1->setText(QStringLiteral("3"));
    go.Command1Click();
    EXPECT_EQ(go.result(), QDialog::Accepted);
    EXPECT_EQ(view().page(), 3);
}

TEST_P(ViewerTest, ConfirmAsksWhichPagesAndAnswersCancelUnlessOk) {
    // A one-page file shows 1 to 1, and that range is accepted.
    {
        workspace::Confirm one(s(), 1);
        EXPECT_EQ(one.windowTitle(), ui::programTitle());
        EXPECT_EQ(one.Text1->text(), QStringLiteral("1"));
        EXPECT_EQ(one.Text2->text(), QStringLiteral("1"));
        EXPECT_FALSE(one.Text1->isEnabled());
        one.Option1(2)->click();
        EXPECT_TRUE(one.Text1->isEnabled());
        one.Command1Click();
        EXPECT_EQ(one.result(), QDialog::Accepted);
        EXPECT_EQ(s().PageRangeChoice, QStringLiteral("RANGE"));
        EXPECT_EQ(s().PageRangeFrom, 1);
        EXPECT_EQ(s().PageRangeTo, 1);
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
        workspace::Confirm five(s(), 5);
        five.show();
        five.Option1(2)->click();
        five.Text1->setText(QString::fromLatin1(r.first));
        five.Text2->setText(QString::fromLatin1(r.last));
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QString::fromLatin1(r.message));
        five.Command1Click();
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
    // "CANCEL", also after another option was clicked.
    const struct {
        const char* what;
        std::function<void(workspace::Confirm&)> act;
        const char* answer;
    } closes[] = {
        {"Enter", [](workspace::Confirm& d) { QTest::keyClick(&d, Qt::Key_Return); }, "CURRENT"},
        {"ALL, then OK", [](workspace::Confirm& d) { d.Option1(1)->click(); d.Command1->click(); }, "ALL"},
        {"ALL, then Esc", [](workspace::Confirm& d) { d.Option1(1)->click(); QTest::keyClick(&d, Qt::Key_Escape); }, "CANCEL"},
        {"ALL, then the close box", [](workspace::Confirm& d) { d.Option1(1)->click(); d.close(); }, "CANCEL"},
        {"Cancel", [](workspace::Confirm& d) { d.Command2->click(); }, "CANCEL"},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.what);
        s().PageRangeChoice = QStringLiteral("ALL"); // an earlier answer
        workspace::Confirm d(s(), 5);
        d.show();
        d.activateWindow();
        c.act(d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(s().PageRangeChoice, QString::fromLatin1(c.answer));
    }
    // Only digits (and Backspace) reach the page boxes.
    workspace::Confirm keys(s(), 5);
    keys.show();
    keys.Option1(2)->click();
    keys.Text1->clear();
    QTest::keyClicks(keys.Text1, QStringLiteral("12x"));
    EXPECT_EQ(keys.Text1->text(), QStringLiteral("12"));
    QTest::keyClick(keys.Text1, Qt::Key_Backspace);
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
    w.mnuRotLeft->trigger();
    EXPECT_EQ(size(1), QSize(150, 101)) << "width and height swapped";
    w.ButtonClick(QStringLiteral("RotateRight"));
    EXPECT_EQ(size(1), QSize(101, 150));
    const QImage before = imaging::TiffFile(file()).readPage(1);
    w.mnuFlip->trigger();
    const QImage flipped = imaging::TiffFile(file()).readPage(1);
    EXPECT_EQ(flipped.size(), before.size());
    EXPECT_EQ(flipped, before.mirrored(true, true));
    EXPECT_EQ(imaging::TiffFile(file()).rawStrip(2, 0), page2) << "the other page is copied as it was";
    EXPECT_FALSE(view().imageModified());

    // While a working copy is shown the turn still goes to the stored file.
    w.ViewToolbox();
    ASSERT_EQ(view().image(), s().WorkingCopyPath);
    w.mnuRotRight->trigger();
    EXPECT_EQ(size(1), QSize(150, 101));
    EXPECT_EQ(view().image(), file());
    EXPECT_FALSE(s().AnnotationMode);
    EXPECT_EQ(w.mnuViewToolbox->text(), QStringLiteral("&View Toolbox..."));
    EXPECT_TRUE(workingCopies().isEmpty());
}

TEST_P(ViewerTest, PageEditsAreRefusedWithoutTheRightAndOnArchivedFiles) {
    frmMainQV& w = openDoc(3);
    const QByteArray original = bytesOf(file());
    s().PermAdmin = false;
    s().PermEdit = false;
    s().PermDel = false;
    const struct {
        const char* title;
        std::function<void()> act;
    } refused[] = {
        {"Rotate Left", [&] { w.mnuRotLeft->trigger(); }},
        {"Rotate Left", [&] { w.ButtonClick(QStringLiteral("RotateLeft")); }},
        {"Rotate Right", [&] { w.mnuRotRight->trigger(); }},
        {"Flip", [&] { w.mnuFlip->trigger(); }},
        {"Annotation", [&] { w.mnuViewToolbox->trigger(); }},
        {"Annotation", [&] { w.ButtonClick(QStringLiteral("Annotate")); }},
        {"Burn-In Annotations", [&] { w.BurnIn(); }},
        {"Delete Page", [&] { w.mnuDelPage->trigger(); }},
        {"Insert TIF", [&] { w.mnuInsertFile->trigger(); }},
        {"Append TIF", [&] { w.mnuAppendScan->trigger(); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.title);
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Access is denied. You do not have permission"));
        r.act();
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(prompt.boxes()[0].title, QString::fromLatin1(r.title));
        EXPECT_FALSE(s().AnnotationMode);
    }
    EXPECT_EQ(bytesOf(file()), original);

    // An archived document: the pages shown are the archive's copy.
    const QString archive = freshDir(QStringLiteral("archive"));
    QDir().mkpath(archive + QStringLiteral("/Images/") + rel.section(QLatin1Char('/'), 0, 0));
    QFile::rename(file(), archive + QStringLiteral("/Images/") + rel);
    conn().exec(QStringLiteral("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?"),
                {archive, conn().dialect().dateValue(QDateTime::currentDateTime()), doc});
    s().PermAdmin = true;
    w.LoadData(doc);
    ASSERT_TRUE(view().imageDisplayed());
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("The document's file is archived; its pages cannot be changed."));
        w.mnuRotLeft->trigger();
    }
    EXPECT_EQ(bytesOf(archive + QStringLiteral("/Images/") + rel), original);

    // The viewer edition never rewrites a file, whatever the rights.
    s().PermAdmin = true;
    shell::setEdition(shell::Edition::Viewer);
    w.LoadData(doc);
    EXPECT_FALSE(w.mnuRotLeft->isEnabled());
    EXPECT_FALSE(w.mnuDelPage->isEnabled());
    EXPECT_TRUE(w.mnuZoomIn->isEnabled());
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Access is denied."));
        w.ButtonClick(QStringLiteral("RotateLeft"));
    }
    w.ButtonClick(QStringLiteral("ZoomIn"));
    shell::setEdition(shell::Edition::Full);
    EXPECT_EQ(bytesOf(archive + QStringLiteral("/Images/") + rel), original);

}

TEST_P(ViewerTest, ThumbnailsKeepTheirModeAcrossDocumentsAndOpenViewers) {
    frmMainQV& w = openDoc(5);
    auto& strip = w.thumbnailStrip();
    const qint32 first = doc;
    const QString firstFile = file();
    ScriptedPrompt none;
    w.mnuThumb->trigger();
    EXPECT_EQ(w.mnuThumb->text(), QStringLiteral("Normal View"));
    EXPECT_TRUE(strip.isVisibleTo(&w));
    EXPECT_EQ(strip.image(), firstFile);
    EXPECT_FALSE(view().imageDisplayed());
    for (QAction* off : {w.mnuZoomIn, w.mnuBestFit, w.mnuZoom400, w.mnuCustom, w.mnuAnnotation})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_FALSE(w.cmdFirstPage->isEnabled());
    EXPECT_FALSE(w.cmdLastPage->isEnabled());
    EXPECT_TRUE(w.mnuThumb->isEnabled());

    // A click beside the thumbnails is ignored; a click moves the caption.
    emit strip.pageClicked(0);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of 5"));
    emit strip.pageClicked(3);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 3 of 5"));
    // Each double-click opens a viewer of its own at that page.
    emit strip.pageDoubleClicked(4);
    emit strip.pageDoubleClicked(2);
    const auto opened = viewers();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0]->windowTitle(), QStringLiteral("Page: 4 of 5 "));
    EXPECT_EQ(opened[0]->ImgEdit1->page(), 4);
    EXPECT_EQ(opened[0]->ImgEdit1->fitMode(), int(imaging::FitBest));
    EXPECT_EQ(opened[1]->windowTitle(), QStringLiteral("Page: 2 of 5 "));
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 2 of 5"));

    // The mode survives a change of document.
    openDoc(2, QStringLiteral("second.tif"));
    EXPECT_EQ(w.mnuThumb->text(), QStringLiteral("Normal View"));
    EXPECT_EQ(strip.image(), file());
    EXPECT_FALSE(view().imageDisplayed());
    EXPECT_FALSE(w.mnuZoomIn->isEnabled());
    // A thumbnail clicked in the first document is no choice in this one.
    w.mnuThumb->trigger();
    EXPECT_EQ(w.mnuThumb->text(), QStringLiteral("Thumbnail View"));
    EXPECT_FALSE(strip.isVisibleTo(&w));
    EXPECT_EQ(view().page(), 1);
    EXPECT_TRUE(view().imageDisplayed());
    EXPECT_TRUE(w.mnuZoomIn->isEnabled());

    // Back on the first document: leaving returns to the thumbnail clicked.
    w.LoadData(first);
    w.mnuThumb->trigger();
    emit strip.pageClicked(4);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 4 of 5"));
    EXPECT_EQ(w.mnuThumb->text(), QStringLiteral("Normal View"));
    w.mnuThumb->trigger();
    EXPECT_EQ(view().page(), 4);
    EXPECT_EQ(frameCaption(), QStringLiteral("Page: 4 of 5"));

    // The file gone while thumbnails show: an empty viewer, page rows on.
    w.mnuThumb->trigger();
    ASSERT_TRUE(QFile::remove(firstFile));
    w.mnuThumb->trigger();
    EXPECT_FALSE(view().imageDisplayed());
    EXPECT_EQ(w.mnuThumb->text(), QStringLiteral("Thumbnail View"));
    EXPECT_TRUE(w.mnuZoomIn->isEnabled());
    EXPECT_FALSE(ui::isBusy());

    // No file in the viewer: the row does nothing.
    view().setImage(QString());
    w.mnuThumb->trigger();
    EXPECT_EQ(w.mnuThumb->text(), QStringLiteral("Thumbnail View"));
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(ViewerTest, APageDoubleClickOpensAViewerOfItsOwn) {
    frmMainQV& w = openDoc(3, QStringLiteral("pages.tiff"));
    view().setPage(2);
    view().display();
    emit view().pageDoubleClicked(QPointF(5, 5));
    ASSERT_EQ(viewers().size(), 1);
    workspace::frmDisplayDoc& v = *viewers()[0];
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Page: 2 of 3 "));
    EXPECT_EQ(v.ImgEdit1->image(), file());
    EXPECT_EQ(v.ImgEdit1->fitMode(), int(imaging::FitBest));
    // Not in annotation mode.
    w.ViewToolbox();
    ASSERT_TRUE(s().AnnotationMode);
    emit view().pageDoubleClicked(QPointF(5, 5));
    EXPECT_EQ(viewers().size(), 1);
}

TEST_P(ViewerTest, TheSeparateViewerStepsZoomsTurnsAndKeepsItsPlace) {
    openDoc(5);
    ScriptedPrompt none;
    // First use: 300, 300, 8000 x 10695 twips.
    EXPECT_EQ(s().VwLeft, QStringLiteral("300"));
    EXPECT_EQ(s().VwHeight, QStringLiteral("10695"));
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
        v->button(QString::fromLatin1(z.key))->trigger();
        EXPECT_FLOAT_EQ(v->ImgEdit1->zoom(), z.to);
    }
    v->button(QStringLiteral("NextPage"))->trigger();
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Page: 3 of 5 "));
    EXPECT_EQ(view().page(), 1) << "the workspace stays where it was";
    v->ImgEdit1->setPage(5);
    v->ImgEdit1->display();
    v->setWindowTitle(QStringLiteral("kept"));
    v->button(QStringLiteral("NextPage"))->trigger();
    EXPECT_EQ(v->windowTitle(), QStringLiteral("kept"));
    v->ImgEdit1->setPage(1);
    v->ImgEdit1->display();
    v->button(QStringLiteral("PreviousPage"))->trigger();
    EXPECT_EQ(v->windowTitle(), QStringLiteral("kept"));

    // A turn is saved into the stored file.
    v->button(QStringLiteral("RotateLeft"))->trigger();
    EXPECT_EQ(imaging::TiffFile(file()).pageInfo(1).width, 150);
    s().PermAdmin = false;
    s().PermEdit = false;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Access is denied."));
        v->button(QStringLiteral("RotateRight"))->trigger();
    }
    EXPECT_EQ(imaging::TiffFile(file()).pageInfo(1).width, 150);

    // Two windows: the last one closed gives the place kept.
    auto* other = workspace::frmDisplayDoc::showPage(main(), s(), file(), 1);
    frame->move(40, 50);
    frame->close();
    EXPECT_EQ(s().VwLeft, QString::number(ui::pixelsToTwips(40)));
    other->parentWidget()->move(70, 20);
    other->parentWidget()->close();
    EXPECT_EQ(s().VwLeft, QString::number(ui::pixelsToTwips(70)));
    EXPECT_EQ(s().VwTop, QString::number(ui::pixelsToTwips(20)));

    // The viewer edition has no turn buttons; a file of another kind shows
    // in the pane, where the buttons do nothing.
    shell::setEdition(shell::Edition::Viewer);
    workspace::frmDisplayDoc viewerEdition(s());
    EXPECT_FALSE(viewerEdition.button(QStringLiteral("RotateLeft"))->isEnabled());
    EXPECT_FALSE(viewerEdition.button(5)->isEnabled());
    shell::setEdition(shell::Edition::Full);
    const QString text = store + storeFile(folder, QStringLiteral("note.txt"));
    auto* pane = workspace::frmDisplayDoc::showDocument(main(), s(), text, QStringLiteral("Entry"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Doc Viewer: Entry"));
    EXPECT_FALSE(pane->ImgEdit1->isVisibleTo(pane));
    EXPECT_TRUE(pane->WebBrowser1->isVisibleTo(pane));
    pane->button(QStringLiteral("NextPage"))->trigger();
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Doc Viewer: Entry"));
}

// The workspace and the separate viewer a double-click opens, both on one
// document: neither window's save undoes what the other saved.
TEST_P(ViewerTest, TheWorkspaceAndItsSeparateViewerKeepEachOthersSaves) {
    frmMainQV& w = openDoc(4);
    user::click(w.cmdNextPage);
    user::click(w.cmdNextPage);
    ASSERT_EQ(view().page(), 3);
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
        if (view().page() != 1) user::click(w.cmdFirstPage);
        if (s().AnnotationMode)
            user::chooseMenu(&main(), {QStringLiteral("Annotation"), QStringLiteral("Hide Toolbox")});
        user::chooseMenu(&main(), {QStringLiteral("Annotation"), QStringLiteral("View Toolbox")});
        ASSERT_EQ(view().image(), s().WorkingCopyPath);
        drawBox();
        ASSERT_TRUE(view().imageModified());
    };
    annotatePageOne();
    // Meanwhile the viewer turns page 2.
    user::click(tool(v, "NextPage"));
    user::click(tool(v, "RotateRight"));
    ASSERT_EQ(shapes(), (QList<int>{1, -2, 3}));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save changes?"));
        user::click(w.cmdNextPage);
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
        user::click(w.cmdNextPage);
        EXPECT_EQ(prompt.boxes().size(), 2);
    }
    EXPECT_EQ(bytesOf(file()), turned) << "nothing written over the viewer's turn";
    EXPECT_EQ(shapes(), (QList<int>{-1, -2, 3}));
    EXPECT_EQ(view().image(), file()) << "the stored file, as it is now";
    EXPECT_EQ(view().page(), 1);
    EXPECT_EQ(view().imageWidth(), 150);
    EXPECT_FALSE(view().imageModified());
    EXPECT_FALSE(s().AnnotationMode);
    EXPECT_FALSE(view().paletteVisible());
    EXPECT_TRUE(workingCopies().isEmpty());
}

TEST_P(ViewerTest, TheImageDisplayWindowOpensAtThePageItIsGiven) {
    openDoc(3);
    s().ThumbImageFile = file();
    s().ThumbPage = 2;
    workspace::DisplayForm d(s());
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Image Display"));
    EXPECT_EQ(d.ImgEdit1->page(), 2);
    EXPECT_TRUE(d.ImgEdit1->scaleToGray());
    EXPECT_EQ(d.panel(2)->toolTip(), file()) << "the whole path";
    d.ImgEdit1->setZoom(100);
    for (const float expected : {75.f, 50.f, 25.f, 25.f}) {
        d.ButtonClick(QStringLiteral("zoomout"));
        EXPECT_FLOAT_EQ(d.ImgEdit1->zoom(), expected);
    }
    d.ImgEdit1->setZoom(6490);
    for (const float expected : {6515.f, 6515.f}) {
        d.ButtonClick(QStringLiteral("zoomin"));
        EXPECT_FLOAT_EQ(d.ImgEdit1->zoom(), expected);
    }
    d.ButtonClick(QStringLiteral("NextPage"));
    d.ButtonClick(QStringLiteral("NextPage"));
    EXPECT_EQ(d.ImgEdit1->page(), 3);
    d.ButtonClick(QStringLiteral("nextpage")); // keys are compared exactly
    d.ButtonClick(QStringLiteral("PreviousPage"));
    d.ButtonClick(QStringLiteral("PreviousPage"));
    d.ButtonClick(QStringLiteral("PreviousPage"));
    EXPECT_EQ(d.ImgEdit1->page(), 1);
    ScriptedPrompt none;
    d.ButtonClick(QStringLiteral("RotateLeft"));
    EXPECT_EQ(imaging::TiffFile(file()).pageInfo(1).width, 150);
}

TEST_P(ViewerTest, TheAnnotationRowsHideAndDeleteMarks) {
    frmMainQV& w = openDoc(1);
    {
        imaging::TiffFile f(file());
        imaging::PageAnnotations marks;
        marks.add(QStringLiteral("Annotations 1"), box(20, 20, 40, 30));
        f.setAnnotations(1, marks);
        f.save();
    }
    w.LoadData(doc);
    ASSERT_EQ(s().AnnotGroupName, QStringLiteral("Annotations 1"));
    w.mnuHideAnnot->trigger();
    EXPECT_EQ(w.mnuHideAnnot->text(), QStringLiteral("View Annotations"));
    EXPECT_FALSE(view().groupVisible(s().AnnotGroupName));
    w.mnuHideAnnot->trigger();
    EXPECT_EQ(w.mnuHideAnnot->text(), QStringLiteral("Hide Annotations"));
    EXPECT_TRUE(view().groupVisible(s().AnnotGroupName));

    view().selectMarksIn(QRect(0, 0, 100, 100));
    ASSERT_TRUE(view().hasSelectedMarks());
    for (const int answer : {ui::vbNo, ui::vbYes}) {
        ScriptedPrompt prompt;
        prompt.answer(answer, QStringLiteral("Delete selected annotation(s)?"));
        w.mnuDeleteSelected->trigger();
        ASSERT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Annotation Delete Confirmation"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo);
        EXPECT_EQ(view().annotations().groupCount() == 0, answer == ui::vbYes);
    }
    // The Delete key removes the selected marks without a question.
    view().addMark(box(10, 10, 20, 20));
    view().selectMarksIn(QRect(0, 0, 100, 100));
    ScriptedPrompt none;
    QTest::keyClick(&view(), Qt::Key_Delete);
    EXPECT_FALSE(view().hasSelectedMarks());
}

// Pages inserted from a file or from SANE's test scanner go into the stored
// file at the page shown, or after the last.
TEST_P(ViewerTest, PagesFromAFileOrTheScannerEnterTheStoredFile) {
    addDocField(QStringLiteral("BATES"));
    frmMainQV& w = openDoc(5);
    // A working copy on screen is settled first; the pages go to the stored file.
    w.ViewToolbox();
    ASSERT_EQ(view().image(), s().WorkingCopyPath);
    const QString outside = freshDir(QStringLiteral("outside"));
    writePages(outside + QStringLiteral("/two.tif"), {12, 13});
    view().setPage(3);
    view().display();
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({outside + QStringLiteral("/two.tif")});
        w.mnuInsertFile->trigger();
    }
    EXPECT_EQ(pageIds(file()), (QList<int>{1, 2, 12, 13, 3, 4, 5}));
    EXPECT_EQ(view().image(), file());
    EXPECT_TRUE(workingCopies().isEmpty());


    // One SANE configuration per test: SANE does not reliably see one
    // changed within a process.
    useSaneBackends("test\n");
    imageview::ScanSetup setup;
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
    const QStringList before = QDir(s().SystemTempPath).entryList(QDir::Files);
    const struct {
        QAction* row;
        int at;
        bool stamping;
        int scanned; // where the scanned page lands
        const char* bates;
    } scans[] = {
        {w.mnuInsertScan, 4, true, 4, "AB00042"},
        {w.mnuAppendScan, 2, false, 9, "AB00042"},
    };
    for (const auto& c : scans) {
        SCOPED_TRACE(c.row->objectName().toStdString());
        conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?"),
                    {c.stamping ? QStringLiteral("1") : QStringLiteral("0")});
        const QList<int> old = pageIds(file());
        view().setPage(c.at);
        view().display();
        ScriptedPrompt none;
        c.row->trigger();
        const QList<int> now = pageIds(file());
        ASSERT_EQ(now.size(), old.size() + 1);
        EXPECT_EQ(now.mid(0, c.scanned - 1), old.mid(0, c.scanned - 1));
        EXPECT_EQ(now.mid(c.scanned), old.mid(c.scanned - 1));
        EXPECT_EQ(imaging::TiffFile(file()).pageInfo(c.scanned).compression, imaging::compression::CcittG4);
        EXPECT_EQ(view().image(), file());
        EXPECT_EQ(view().page(), 1);
        EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of %1").arg(now.size()));
        EXPECT_EQ(bates(), QString::fromLatin1(c.bates)) << "written only when a number was stamped";
        EXPECT_EQ(QDir(s().SystemTempPath).entryList(QDir::Files), before) << "the scan file is gone";
        EXPECT_FALSE(ui::isBusy());
    }

}

TEST_P(ViewerTest, WithoutAScannerTheScanRowsSaySo) {
    useSaneBackends("");
    frmMainQV& w = openDoc(2);
    const QByteArray kept = bytesOf(file());
    for (QAction* row : {w.mnuInsertScan, w.mnuAppendScan, w.mnuSelectScanner, w.mnuScanPref}) {
        SCOPED_TRACE(row->objectName().toStdString());
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("No TWAIN Compatible Scanner/Driver Detected!"));
        row->setEnabled(true);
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
    s().ThumbImageFile = file();
    s().ThumbPage = 1;
    s().DialogMode = QStringLiteral("ZOOM");
    expectTextsFit([&] { return new workspace::Confirm(s(), 5); });
    expectTextsFit([&] { return new workspace::CustomZoom(s(), view(), QIcon()); });
    expectTextsFit([&] { return new workspace::DisplayForm(s()); });
    expectTextsFit([&] {
        auto* v = new workspace::frmDisplayDoc(s());
        v->ImgEdit1->setImage(file());
        v->ImgEdit1->display();
        return v;
    });
}

// Deleting pages writes rows: both database kinds.
class PageDeleteTest : public ViewerTest {};

TEST_P(PageDeleteTest, PagesGoByCurrentPageRangeOrWholeFileAndNothingWithoutOk) {
    using workspace::Confirm;
    const auto ok = [](Confirm& d) {
        d.Command1Click();
        return d.result();
    };
    const struct {
        const char* what;
        int pages;
        int page;
        std::function<int(Confirm&)> play;
        QList<int> left; // empty: the file and its row are gone
        bool unchanged;
    } cases[] = {
        {"the only page", 1, 1, ok, {}, false},
        {"page 3 of 5", 5, 3, ok, {1, 2, 4, 5}, false},
        {"pages 2 to 3", 5, 4,
         [&](Confirm& d) {
             d.Option1(2)->click();
             d.Text1->setText(QStringLiteral("2"));
             d.Text2->setText(QStringLiteral("3"));
             return ok(d);
         },
         {1, 4, 5}, false},
        {"pages 1 to 5", 5, 2,
         [&](Confirm& d) {
             d.Option1(2)->click();
             return ok(d);
         },
         {}, false},
        {"all pages", 5, 2,
         [&](Confirm& d) {
             d.Option1(1)->click();
             return ok(d);
         },
         {}, false},
        {"Esc", 5, 2, [](Confirm& d) { d.reject(); return d.result(); }, {1, 2, 3, 4, 5}, true},
        {"all pages, then the close box", 5, 2,
         [](Confirm& d) {
             d.Option1(1)->click();
             d.show();
             d.close();
             return d.result();
         },
         {1, 2, 3, 4, 5}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frmMainQV& w = openDoc(c.pages, QStringLiteral("doc%1.tif").arg(++n));
        view().setPage(c.page);
        view().display();
        const QByteArray before = bytesOf(file());
        PlayDialog play([&](QDialog& d) {
            auto* confirm = qobject_cast<Confirm*>(&d);
            EXPECT_NE(confirm, nullptr);
            EXPECT_EQ(confirm->Text2->text(), QString::number(c.pages));
            return confirm ? c.play(*confirm) : 0;
        });
        w.mnuDelPage->trigger();
        EXPECT_EQ(play.shown, 1);
        const int rows =
            conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE DocID = ?"), {doc}).toInt();
        if (c.left.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(file()));
            EXPECT_EQ(rows, 0);
            EXPECT_FALSE(view().imageDisplayed());
            EXPECT_EQ(frameCaption(), QStringLiteral("Page: 0 of 0"));
        } else {
            EXPECT_EQ(pageIds(file()), c.left);
            EXPECT_EQ(rows, 1);
            if (c.unchanged) {
                EXPECT_EQ(bytesOf(file()), before);
                EXPECT_EQ(view().page(), c.page);
            } else {
                EXPECT_EQ(view().page(), 1);
                EXPECT_EQ(frameCaption(), QStringLiteral("Page: 1 of %1").arg(c.left.size()));
            }
        }
    }
}

MIRL_DB_TEST_SUITE(PageDeleteTest);

} // namespace
} // namespace mirl::test
