// The main road as one user walks it, on either database kind, from the
// program's start to the viewer edition on an exported disc. Every step is a
// click, a key, a menu row, a double-click or a drag on the program's own
// windows, opened as the program opens them; dialogs are answered inside
// their own modal loops, boxes by the scripted prompt, which fails the test
// on any box nobody expected. After each step the rows (through the test's
// own connection) and the files (image store, batch folder, archive tree,
// exported disc) are checked.

#include "apps/RegisterAll.h"
#include "archive/frmArchive.h"
#include "archive/frmCalendar.h"
#include "archive/frmViewMedia.h"
#include "batch/BatchRecords.h"
#include "batch/frmBOptions.h"
#include "batch/frmBatchInfo.h"
#include "batch/frmBatchScan.h"
#include "batch/frmIndex.h"
#include "batch/frmJobSetup.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/pages/PageFileOps.h"
#include "core/settings/DSNStore.h"
#include "core/store/SiteTrees.h"
#include "platform/base/Folders.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/mail/MaildirStore.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WorkAside.h"
#include "records/DocumentRows.h"
#include "records/frmDocs.h"
#include "records/frmSelect.h"
#include "search/ResultModel.h"
#include "search/frmSearch.h"
#include "shell/Startup.h"
#include "shell/frmAdmin.h"
#include "shell/frmODBCLogon.h"
#include "shell/frmSplash2.h"
#include "shell/mdiMain.h"
#include "tests/archive/ArchiveUser.h"
#include "tests/archive/DiscViewer.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/Accounts.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/Child.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "windowhost/Edition.h"
#include "windowhost/Services.h"
#include "workflow/WorkflowClient.h"
#include "workflow/frmExchangeBrowse.h"
#include "workflow/frmFlowAttachment.h"
#include "workflow/frmStartProps.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/frmMainQV.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <iostream>
#include <memory>

namespace mirl::test {
namespace {

// kAdminPassword's argon2id hash at the least cost the algorithm allows, so
// that the two log-ins of the road take no second each.
const QString kCheapAdminHash = QStringLiteral(
    "$argon2id$v=19$m=8,t=1,p=1$LWB9enehy0hpej+9LSlWDg$K0qXU3NOIJs+i7XptL472jQpHvg9oSxgSgs9ix1hUPc");

// The job's blank-page threshold: a page file at most this large is a
// separator sheet.
constexpr int kBlankBytes = 1500;
// Incoming post: pages 800 + id pixels wide at 200 dpi, with a fine chequer
// in the middle (several kilobytes of G4) and white corners for the stamp.
constexpr int kPostWidth = 800;
// The stamp area spans x 560 to 799 and y 420 to 599, inside every post page (at least 800 by 600)
// and clear of the chequer (x 250 to 549, y 200 to 399), so any dark pixel found there comes from
// the stamp.
const QRect kStampCorner(560, 420, 240, 180);
// The stamp's type: 8 points at 200 dpi.
constexpr int kStampPixels = 8 * 200 / 72;

// Id 0 is a blank sheet.
void writePost(const QString& path, const QList<int>& ids) {
    // Each id becomes one page whose width is 800 plus the id, so postIds can read the ids back
    // after the program has split, moved and stamped the pages; for {0, 1, 2, 0, 3} the widths are
    // 800, 801, 802, 800 and 803.
    imaging::TiffFile f;
    for (int id : ids) {
        QImage img(kPostWidth + id, 600, QImage::Format_Mono);
        // Index 0 is white and index 1 black, so fill(0) gives a white page and setPixel with 1
        // draws black.
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        img.fill(0);
        // A blank sheet stays all white, so its file stays small enough to fall under the job's
        // size threshold, while letter pages get the 3-pixel chequer that makes them larger.
        if (id != 0)
            for (int y = 200; y < 400; ++y)
                for (int x = 250; x < 550; ++x)
                    if ((x / 3 + y / 3) % 2) img.setPixel(x, y, 1);
        // 200 dpi expressed in dots per metre, 200 / 0.0254, about 7874, so the stored page
        // reports 200 dpi.
        img.setDotsPerMeterX(qRound(200 / 0.0254));
        img.setDotsPerMeterY(qRound(200 / 0.0254));
        // Pages are gathered in order; nothing reaches the disk until saveAs.
        f.appendImage(img);
    }
    f.saveAs(path);
}

// Reverses writePost: a page 802 pixels wide reads as id 2, and a blank sheet reads as 0.
QList<int> postIds(const QString& path) {
    QList<int> ids;
    const imaging::TiffFile f(path);
    // Pages are numbered from 1 through pageCount inclusive here.
    for (int p = 1; p <= f.pageCount(); ++p)
        ids << f.pageInfo(p).width - kPostWidth;
    return ids;
}

// The bounds of the dark pixels in an area of a page.
QRect inkIn(const QImage& page, const QRect& area) {
    // Converting to 8-bit gray lets one threshold serve whatever format the page comes in: a mono
    // page file or the RGB grab of a widget.
    const QImage img = page.convertToFormat(QImage::Format_Grayscale8);
    QRect ink;
    // The loop bounds clip the area to the image, so an area partly off the page only looks at the
    // part that exists; with no ink the result is an empty QRect.
    for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    return ink;
}

// Presses at `from`, moves to `to` and lets go there: a mark drawn with a tool.
void drawOn(QWidget* w, QPoint from, QPoint to) {
    // Raising the window first makes the synthetic events land on this widget and not on another
    // window stacked above it.
    user::bringToFront(w);
    QWidget* top = w->window();
    // Events go to the top-level window's handle at points mapped from the widget's own
    // coordinates, so Qt delivers them to the widget under the pointer just as it would a real
    // mouse.
    QWindow* handle = top->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, w->mapTo(top, from));
    // The halfway move gives the tool a move between press and release, so the press becomes a
    // drag the tool can follow rather than a click.
    QTest::mouseMove(handle, w->mapTo(top, (from + to) / 2));
    QTest::mouseMove(handle, w->mapTo(top, to));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, w->mapTo(top, to));
}

// A window timer that ticks when the test says so: the splash's time passes
// when the user has waited it, the idle log-out never comes.
class HeldTicker final : public windowhost::Ticker {
public:
    // Every ticker adds itself to the fixture's list when made and removes itself when destroyed,
    // so the list holds only live tickers when a step fires them.
    explicit HeldTicker(QList<HeldTicker*>& all) : all_(all) { all_ << this; }
    ~HeldTicker() override { all_.removeOne(this); }
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    // Only a ticker whose window set a positive interval and a callback ticks; one never started,
    // with interval 0, does nothing when fired.
    void fire() {
        if (interval_ > 0 && onTick) onTick();
    }

private:
    // A reference to the fixture's list, so the fixture has to outlive every ticker it hands out.
    QList<HeldTicker*>& all_;
    // Zero until the window sets an interval, which keeps a freshly made ticker from firing.
    int interval_ = 0;
};

// Builds a fresh schema and data-source store for each test, replaces the window services with
// test hooks, and offers row and file helpers that the steps below use to check what each user
// action left behind.
class RoadTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // With a skipped or failed database there is nothing to build on, so the rest of SetUp is
        // not run.
        if (IsSkipped() || HasFatalFailure()) return;
        db::schema::BuildOptions options;
        // The admin account gets the low-cost hash so the road's log-ins stay quick.
        options.adminPasswordHash = kCheapAdminHash;
        buildSchema(options);
        // CLIENT and MATTER become folder fields and TITLE a document field, each added both as a
        // column and as a definition row; makeFolder, docTitled and the search step look them up
        // by these names.
        addField(QStringLiteral("tblMain"), QStringLiteral("tblFolderDefinitions"), QStringLiteral("CLIENT"));
        addField(QStringLiteral("tblMain"), QStringLiteral("tblFolderDefinitions"), QStringLiteral("MATTER"));
        addField(QStringLiteral("tblDocuments"), QStringLiteral("tblDocDefinitions"),
                 QStringLiteral("TITLE"));

        // The program folder's store of data sources names the test database.
        store = freshDir(QStringLiteral("Images")) + QLatin1Char('/');
        QDir().mkpath(folders::programFolder() + QStringLiteral("/db"));
        // CreateDSNDB reports its result in value; if it is false the assertion ends SetUp before
        // the entry is added.
        ASSERT_TRUE(core::CreateDSNDB(core::DSNStorePath()).value);
        // The entry named "Main" is the one the log-on dialog picks in startAndLogIn; its last
        // field sets the entry's image store to the fresh folder.
        core::DSNStore(core::DSNStorePath())
            .add(core::DSNEntry{QStringLiteral("Main"), connectionString(), QStringLiteral("road"), store});

        // Every window the program has, as the program registers them.
        static const bool registered = [] {
            // The function-local static runs registerAllWindows once per process, however many
            // tests of the suite set up, so no window is registered twice.
            apps::registerAllWindows();
            return true;
        }();
        (void)registered;
        // Every test runs the full edition; startAndLogIn names its single-instance lock after the
        // same edition's title.
        windowhost::setEdition(windowhost::Edition::Full);
        // End and quit requests are recorded in ends instead of ending the test process; the road
        // expects ends to stay empty.
        windowhost::services().endProgram = [this](int code) { ends << code; };
        windowhost::services().quitProgram = windowhost::services().endProgram;
        // Every timer the program asks for is a HeldTicker on the tickers list, so program time
        // moves only when a step fires it.
        windowhost::services().makeTicker = [this] {
            return std::unique_ptr<windowhost::Ticker>(new HeldTicker(tickers));
        };
        // A fresh prompt and session for each test, so answers and log-in state never carry over
        // from the test before.
        prompt = std::make_unique<ScriptedPrompt>();
        session = std::make_unique<core::Session>();
    }
    void TearDown() override {
        // The main window goes first, then widgets scheduled with deleteLater are destroyed while
        // the session and services they may use still exist.
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The session's shared connection is closed so no program connection stays open when
        // DbTest::TearDown runs.
        if (session && session->link.SharedConn) session->link.SharedConn->close();
        session.reset();
        prompt.reset();
        // Restores the services replaced in SetUp, whose lambdas capture this fixture and must not
        // outlive it.
        windowhost::resetServices();
        DbTest::TearDown();
    }

    // The column is spelled through the connection's dialect so each database kind gets its own
    // type name; the definition row registers the same name as a 50-character text field.
    void addField(const QString& table, const QString& definitions, const QString& name) {
        conn().exec(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") +
                    conn().dialect().fieldColumn(name, db::type::VarWChar, 50));
        conn().exec(QStringLiteral("INSERT INTO ") + definitions +
                        QStringLiteral(" (FieldName, FieldType, FieldSize) VALUES (?, 'Text', 50)"),
                    {name});
    }
    // Returns the first value of the query as an int, used for both counts and single ids; callers
    // treat 0 as not found.
    int count(const QString& sql, const QVariantList& values = {}) {
        return conn().scalar(sql, values).toInt();
    }
    // Titles are unique along the road, so one DocID comes back; callers read 0 as no such
    // document.
    qint32 docTitled(const QString& title) {
        return count(QStringLiteral("SELECT DocID FROM tblDocuments WHERE \"TITLE\" = ?"), {title});
    }
    // The stored page file of a document, in the store.
    QString fileOf(qint32 doc) {
        // ImagePath holds a path relative to the store, so prefixing store gives the file on disk.
        return store + conn()
                           .scalar(QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE DocID = ?"), {doc})
                           .toString();
    }
    bool inFolder(const QString& file, qint32 folder) {
        // Both the path's place under the folder's store folder and the file's existence are
        // checked, so a stale row with the right shape still fails.
        return file.startsWith(store + core::storeFolderName(folder) + QLatin1Char('/')) &&
               QFile::exists(file);
    }
    // The document form as the user fills it: the title typed, the page
    // file picked in the file dialog of "TIF Files...", then Save.
    ScriptedModal::Step documentForm(const QString& title, const QString& file) {
        // The step runs inside frmDocs's own modal loop: title in field 3, source set to TIF
        // files, the file dialog's answer queued with the prompt, then Save commits the document.
        return [this, title, file](QDialog& d) {
            auto& form = static_cast<records::frmDocs&>(d);
            user::type(form.Frame1->txtFields(3), title);
            user::choose(form.cboDocSource, QStringLiteral("TIF Files..."));
            prompt->answerOpen({file});
            user::click(form.cmdUpdate);
        };
    }
    // A page file the user picks in a file dialog.
    static QString pickable(const QString& name, const QList<int>& pages) {
        // Each picked file is written outside the store, so addDocument can check afterwards that
        // the program copied it and left the user's file alone.
        const QString path = freshDir(QStringLiteral("picked")) + QLatin1Char('/') + name;
        writePages(path, pages);
        return path;
    }

    // Null when no window of that name is loaded or when it is of another type, since qobject_cast
    // returns null on a mismatch.
    template <typename W> W* window(const QString& name) {
        return qobject_cast<W*>(main->loadedWindow(name));
    }
    workspace::frmMainQV* workspaceWindow() {
        return window<workspace::frmMainQV>(QStringLiteral("frmMainQV"));
    }
    records::frmSelect* tree() { return window<records::frmSelect>(QStringLiteral("frmSelect")); }
    // Walks the main window's menu bar by row text, e.g. File, New, Document.
    void menu(const QStringList& path) { user::chooseMenu(main.get(), path); }

    // ---- The steps, in the order the user takes them ------------------------
    void startAndLogIn();
    // Each step returns the id the later steps need, or 0 (an empty list for indexBatch) after
    // reporting a failure.
    qint32 makeFolder(const QString& client, const QString& matter);
    qint32 addDocument(qint32 folder);
    void pageTurnAndMark(qint32 doc);
    qint32 addVersion(qint32 doc);
    void searchAndOpen(qint32 folder, qint32 doc);
    void dragToFolder(qint32 doc, qint32 from, qint32 to);
    void closeWindows();
    qint32 defineJobAndStamp();
    qint32 scanBatch(qint32 job, qint32 folder);
    QList<qint32> indexBatch(qint32 batch, qint32 folder);
    void findStamped(qint32 folder, qint32 doc);
    void expireFolder(qint32 folder, qint32 doc);
    void archiveFolder(qint32 folder);
    QString exportViewerMedia();
    void openInViewer(const QString& disc, const QString& document);
    // Opens a document from the Select tree in the workspace.
    workspace::frmMainQV* openFromTree(qint32 folder, qint32 doc);

    // Answers are queued here with answer or answerOpen before the action that raises the box or
    // file dialog.
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<core::Session> session;
    // Made only inside the splash's callback in startAndLogIn; null until then.
    std::unique_ptr<shell::mdiMain> main;
    QString store;
    // Codes passed to the program's end and quit requests.
    QList<int> ends;
    // The live tickers, filled and emptied by HeldTicker itself.
    QList<HeldTicker*> tickers;
};

void RoadTest::startAndLogIn() {
    // Steps run in the order given as each named dialog starts its own modal loop: splash, log-on,
    // then the first-start settings panel.
    ScriptedModal modal;
    modal
        .then(QStringLiteral("frmSplash2"),
              [this](QDialog&) {
                  // The user waits until the splash's time is up.
                  const QList<HeldTicker*> running = tickers;
                  // A copy is walked because a tick can make windows create or destroy tickers,
                  // which would change the live list during the loop.
                  for (HeldTicker* t : running)
                      t->fire();
              })
        .then(QStringLiteral("frmODBCLogon"),
              [](QDialog& d) {
                  auto& login = static_cast<shell::frmODBCLogon&>(d);
                  user::choose(login.cboDSNList, QStringLiteral("Main"));
                  user::type(login.txtUserName, kAdmin);
                  user::type(login.txtPwd, kAdminPassword);
                  user::click(login.cmdOK);
                  // Lets the work the OK click set aside finish, so the log-in is complete before
                  // the next dialog is expected.
                  ui::finishAsides();
              })
        // The settings panel of a first start: nothing to set yet.
        .then(QStringLiteral("frmAdmin"), [](QDialog& d) { user::pressEscape(&d); });
    // As the program starts.
    instance::SingleInstance instance(windowhost::titleOf(windowhost::Edition::Full));
    // shell::Main is given the start-up body to run; the main window exists only after the splash
    // has called back, which happens once the held ticks above have fired.
    const bool started = shell::Main(*session, instance, [this] {
        shell::frmSplash2 splash(*session, [this] {
            main = std::make_unique<shell::mdiMain>(*session);
            main->setCommandArguments({});
            main->resize(1280, 900);
            main->Load();
        });
        ui::execModal(splash);
    });
    ASSERT_TRUE(started);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(session->rights.LoggedIn);
    // Exactly one history row, the admin's log-in, so nothing else was recorded yet.
    EXPECT_EQ(rows(QStringLiteral("SELECT UserID, Funct FROM tblHistory")),
              QStringList{kAdmin + QStringLiteral("|Desktop Client - Log In")});
    // The search window comes up with the log-in.
    EXPECT_NE(main->loadedWindow(QStringLiteral("frmSearch")), nullptr);
}

qint32 RoadTest::makeFolder(const QString& client, const QString& matter) {
    // Window > Add Folder is chosen only when the workspace is not loaded, so the second folder
    // reuses the open workspace.
    if (!workspaceWindow()) menu({QStringLiteral("Window"), QStringLiteral("Add Folder")});
    workspace::frmMainQV* w = workspaceWindow();
    if (!w) {
        ADD_FAILURE() << "no workspace";
        return 0;
    }
    // Add clears the form; box 2 takes CLIENT and box 3 MATTER, then Update saves the folder row.
    user::click(child<QPushButton>(w, "cmdAdd"));
    user::type(child<QLineEdit>(w, "Text1", 2), client);
    user::type(child<QLineEdit>(w, "Text1", 3), matter);
    user::click(child<QPushButton>(w, "cmdUpdate"));
    // The new folder is found by both field values; 0 means no row was written.
    const qint32 id =
        count(QStringLiteral("SELECT MainID FROM tblMain WHERE \"CLIENT\" = ? AND \"MATTER\" = ?"),
              {client, matter});
    EXPECT_NE(id, 0) << client.toStdString();
    // Box 1 shows the MainID once the folder is saved.
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 1)->text(), QString::number(id));
    return id;
}

qint32 RoadTest::addDocument(qint32 folder) {
    workspace::frmMainQV* w = workspaceWindow();
    const QString picked = pickable(QStringLiteral("lease.tif"), {1, 2, 3});
    ScriptedModal modal;
    // The frmDocs step has to be queued before the menu row, because the form runs its own modal
    // loop inside that click.
    modal.then(QStringLiteral("frmDocs"), documentForm(QStringLiteral("Lease"), picked));
    // A new document from the File menu, where the user looks first.
    EXPECT_TRUE(user::enabledRows(child<QMenu>(w, "mnuFile")).contains(QStringLiteral("New")));
    menu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Document")});
    const qint32 doc = docTitled(QStringLiteral("Lease"));
    EXPECT_NE(doc, 0);
    // The document's MainID equals the folder, so it was filed in the folder open in the
    // workspace.
    EXPECT_EQ(count(QStringLiteral("SELECT MainID FROM tblDocuments WHERE DocID = ?"), {doc}), folder);
    EXPECT_TRUE(inFolder(fileOf(doc), folder));
    EXPECT_EQ(pageIds(fileOf(doc)), (QList<int>{1, 2, 3}));
    EXPECT_EQ(pageIds(picked), (QList<int>{1, 2, 3})) << "the picked file is the user's own";
    // The workspace shows the new document at its first of three pages.
    EXPECT_EQ(w->pageDocument().pageCount(), 3);
    EXPECT_EQ(w->pageDocument().page(), 1);
    return doc;
}

void RoadTest::pageTurnAndMark(qint32 doc) {
    workspace::frmMainQV* w = workspaceWindow();
    imageview::PageView& view = *child<imageview::PageView>(w, "ImgEdit1");
    // Moving to page 2 first makes the turn and the mark below apply to page 2.
    user::click(child<QPushButton>(w, "cmdNextPage"));
    EXPECT_EQ(w->pageDocument().page(), 2);

    // A turn is saved at once; the page keeps its resolution.
    menu({QStringLiteral("Page"), QStringLiteral("Rotate Right")});
    {
        // The file is read straight after the menu row with no save step, so the turn was written
        // at once; page 1 is checked at its own width to show it was left alone.
        const imaging::TiffFile f(fileOf(doc));
        EXPECT_EQ(f.pageInfo(2).width, 150);
        EXPECT_EQ(f.pageInfo(2).height, 102);
        EXPECT_EQ(f.pageInfo(2).xDpi, 200);
        EXPECT_EQ(f.pageInfo(1).width, 101);
    }

    // A box drawn with the palette's tool, kept when the user moves on.
    menu({QStringLiteral("Annotation"), QStringLiteral("View Toolbox")});
    // The palette must be showing before its tool button can be clicked.
    ASSERT_TRUE(view.paletteVisible());
    // Tool buttons are named "tool" followed by the tool's enum value.
    user::click(view.palette()->findChild<QToolButton*>(
        QStringLiteral("tool%1").arg(imageview::PageView::HollowRectTool)));
    // A 40 by 30 box centred on the viewport, whatever size the window has.
    const QRect box(view.viewport()->rect().center() - QPoint(20, 15), QSize(40, 30));
    drawOn(view.viewport(), box.topLeft(), box.bottomRight());
    // Leaving a page with an unsaved mark raises this box, so Yes is queued before the Next click
    // that raises it.
    prompt->answer(ui::vbYes, QStringLiteral("Save changes?"));
    user::click(child<QPushButton>(w, "cmdNextPage"));
    EXPECT_EQ(w->pageDocument().page(), 3);
    const imaging::TiffFile f(fileOf(doc));
    const imaging::PageAnnotations marks = f.annotations(2);
    // One group holding one hollow-rect mark on page 2 and none on pages 1 and 3 shows the mark
    // went to the page it was drawn on and no further.
    ASSERT_EQ(marks.groupCount(), 1);
    ASSERT_EQ(marks.groups.first().marks.size(), 1);
    EXPECT_EQ(marks.groups.first().marks.first().kind, imaging::MarkKind::HollowRect);
    EXPECT_TRUE(f.annotations(1).isEmpty());
    EXPECT_TRUE(f.annotations(3).isEmpty());
    EXPECT_EQ(f.pageInfo(2).width, 150) << "the turn is kept";
}

qint32 RoadTest::addVersion(qint32 doc) {
    const QString picked = pickable(QStringLiteral("lease2.tif"), {4, 5});
    ScriptedModal modal;
    modal.then(QStringLiteral("frmDocs"), documentForm(QStringLiteral("Lease signed"), picked));
    // New Version acts on the document open in the workspace, so the new document joins doc's
    // chain.
    menu({QStringLiteral("Version"), QStringLiteral("New Version")});
    const qint32 v2 = docTitled(QStringLiteral("Lease signed"));
    EXPECT_NE(v2, 0);
    EXPECT_EQ(pageIds(fileOf(v2)), (QList<int>{4, 5}));
    EXPECT_EQ(pageIds(fileOf(doc)), (QList<int>{1, 50, 3})) << "the first version stays, its page 2 turned";
    // Each version's row pairs its DocID with the chain's first DocID, and tblVerLatest holds one
    // row per chain from first to latest: with doc 1 and v2 2 the rows are "1|1", "2|1" and "1|2".
    EXPECT_EQ(rows(QStringLiteral("SELECT DocID, VerDocID FROM tblVer ORDER BY DocID")),
              (QStringList{QStringLiteral("%1|%1").arg(doc), QStringLiteral("%1|%2").arg(v2).arg(doc)}));
    EXPECT_EQ(rows(QStringLiteral("SELECT VerDocID, DocID FROM tblVerLatest")),
              QStringList{QStringLiteral("%1|%2").arg(doc).arg(v2)});
    return v2;
}

void RoadTest::searchAndOpen(qint32 folder, qint32 doc) {
    auto* w = window<search::frmSearch>(QStringLiteral("frmSearch"));
    ASSERT_NE(w, nullptr);
    // Documents whose title starts "lease", in the folders of client "acme".
    user::click(w->Option1(1));
    user::choose(w->cboSearch(0), QStringLiteral("TITLE"));
    user::type(w->txtSearch(0), QStringLiteral("lease%"));
    // kFolderRow is the row that searches folder fields; the % makes "lease%" a prefix match.
    user::choose(w->cboSearch(search::frmSearch::kFolderRow), QStringLiteral("CLIENT"));
    user::type(w->txtSearch(search::frmSearch::kFolderRow), QStringLiteral("acme"));
    // The spy is made before the click so a signal sent during the click is not missed; the check
    // takes that case or waits up to the suite's remaining time.
    QSignalSpy done(w, &search::frmSearch::searchFinished);
    user::click(w->cmdSearch);
    ASSERT_TRUE(!done.isEmpty() || done.wait(test::msLeft()));
    // The latest version only.
    ASSERT_EQ(w->results().rowCount(), 1);
    const QModelIndex hit = w->results().index(0, 0);
    // Result keys are "D" plus the DocID, the same form as the Select tree's document nodes.
    EXPECT_EQ(hit.data(search::ResultModel::KeyRole).toString(), QStringLiteral("D%1").arg(doc));
    user::doubleClick(w->ListView1, hit);
    workspace::frmMainQV* ws = workspaceWindow();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(child<QLineEdit>(ws, "Text1", 1)->text(), QString::number(folder));
    EXPECT_EQ(child<QLineEdit>(ws, "Text1", 2)->text(), QStringLiteral("Acme"));
    // The first row of the workspace's document model is the document opened.
    EXPECT_EQ(ws->model().docs().value(0).toInt(), doc);
    EXPECT_EQ(pageIds(ws->pageDocument().image()), (QList<int>{4, 5}));
}

void RoadTest::dragToFolder(qint32 doc, qint32 from, qint32 to) {
    records::frmSelect* t = tree();
    ASSERT_NE(t, nullptr);
    // Select tree keys are "F" plus MainID for folders and "D" plus DocID for documents.
    const QString fromKey = QStringLiteral("F%1").arg(from), toKey = QStringLiteral("F%1").arg(to);
    // The tree was open when the second folder was made.
    ASSERT_NE(t->node(toKey), nullptr);
    // Double-clicking the source folder loads its documents, so the document's node exists to
    // drag.
    user::doubleClick(t->TreeView1, t->node(fromKey));
    QTreeWidgetItem* item = t->node(QStringLiteral("D%1").arg(doc));
    ASSERT_NE(item, nullptr);
    // The chain's first DocID is read from tblVer, since the move has to carry every version along
    // with doc.
    const qint32 first = count(QStringLiteral("SELECT VerDocID FROM tblVer WHERE DocID = ?"), {doc});
    // The old paths are taken before the move, because fileOf reads the current row and would give
    // the new path afterwards.
    const QStringList before = {fileOf(first), fileOf(doc)};
    // The confirmation is queued before the drag that raises it.
    prompt->answer(ui::vbYes, QStringLiteral("Do you want to move document(s) to a different folder?"));
    user::drag(t->TreeView1, item, t->TreeView1, t->node(toKey));
    user::settle(); // the move runs once the drag has ended

    // The whole chain moves, rows and files.
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT MainID FROM tblDocuments")),
              QStringList{QString::number(to)});
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT MainID FROM tblVer")), QStringList{QString::number(to)});
    EXPECT_EQ(rows(QStringLiteral("SELECT MainID FROM tblVerLatest")), QStringList{QString::number(to)});
    // The old files are gone, so the files were moved and not copied.
    for (const QString& old : before)
        EXPECT_FALSE(QFile::exists(old)) << old.toStdString();
    EXPECT_TRUE(inFolder(fileOf(first), to));
    EXPECT_TRUE(inFolder(fileOf(doc), to));
    EXPECT_EQ(pageIds(fileOf(doc)), (QList<int>{4, 5}));
    ASSERT_NE(t->node(QStringLiteral("D%1").arg(doc)), nullptr);
    // The tree re-parents the document's node under the target folder.
    EXPECT_EQ(t->node(QStringLiteral("D%1").arg(doc))->parent(), t->node(toKey));
}

void RoadTest::closeWindows() {
    // Each by its own File menu, the tree first (it is in front).
    menu({QStringLiteral("File"), QStringLiteral("Close")});
    EXPECT_EQ(tree(), nullptr);
    // File > Close acts on the window in front, so the workspace is raised before the second
    // Close.
    user::bringToFront(workspaceWindow());
    menu({QStringLiteral("File"), QStringLiteral("Close")});
    EXPECT_EQ(workspaceWindow(), nullptr);
}

qint32 RoadTest::defineJobAndStamp() {
    // The "road" subfolder does not exist yet, which is why the job form asks to create it and a
    // Yes is queued inside its step.
    const QString jobFolder = freshDir(QStringLiteral("jobs")) + QStringLiteral("/road");
    ScriptedModal modal;
    // The panel opens job setup and Bates options from its own buttons, each running its modal
    // loop inside the click; Escape then closes the panel, so the steps are listed in the order
    // the dialogs come up.
    modal
        .then(QStringLiteral("frmAdmin"),
              [](QDialog& d) {
                  auto& panel = static_cast<shell::frmAdmin&>(d);
                  user::click(panel.cmdJobSetup);
                  user::click(panel.cmdBATES);
                  user::pressEscape(&panel);
              })
        .then(QStringLiteral("frmJobSetup"),
              [&](QDialog& d) {
                  auto& job = static_cast<batch::frmJobSetup&>(d);
                  user::click(job.cmdAdd);
                  user::type(job.txtJobName, QStringLiteral("Road"));
                  user::type(job.txtJobDesc, QStringLiteral("Leases by post"));
                  user::type(job.txtJobFolder, jobFolder);
                  user::type(job.txtThreshold, QString::number(kBlankBytes));
                  prompt->answer(ui::vbYes, QStringLiteral("does not exists. Create it?"));
                  // The Edit button reads "&Update" while a new job is being added, so this click
                  // saves it.
                  user::click(job.cmdEdit); // "&Update"
                  user::click(job.cmdClose);
              })
        .then(QStringLiteral("frmBOptions"), [](QDialog& d) {
            auto& bates = static_cast<batch::frmBOptions&>(d);
            // Stamping enabled, bottom-right place, 6 digits and prefix RD; the place picked at
            // index 3 is stored as location 4, as the row check below shows.
            user::click(bates.chkBOptions(0));
            user::click(bates.optLocation(3)); // bottom right
            user::type(bates.txtDigits, QStringLiteral("6"));
            user::type(bates.txtAlpha, QStringLiteral("RD"));
            user::click(bates.cmdBOptions(0));
        });
    menu({QStringLiteral("Options"), QStringLiteral("Administrative Settings")});
    // Threshold is stored as 1500 and DocSep as 1.
    EXPECT_EQ(rows(QStringLiteral("SELECT JobName, JobFolder, Threshold, DocSep FROM tblJobs")),
              QStringList{QStringLiteral("Road|%1|%2|1").arg(jobFolder).arg(kBlankBytes)});
    EXPECT_TRUE(QFileInfo(jobFolder).isDir());
    EXPECT_EQ(rows(QStringLiteral("SELECT BatesEnable, numberofdigits, location, assignfield, batesnumber "
                                  "FROM tblBates")),
              QStringList{QStringLiteral("1|6|4|RD|0")});
    // The road defines one job, so the first JobID is the one just made.
    return count(QStringLiteral("SELECT JobID FROM tblJobs"));
}

qint32 RoadTest::scanBatch(qint32 job, qint32 folder) {
    // Two letters, of two pages and one, each after a blank separator sheet.
    const QString post = freshDir(QStringLiteral("post")) + QStringLiteral("/post.tif");
    // The post reads blank, letter one page 1, page 2, blank, letter two page 1; splitting at the
    // blanks and dropping them gives documents of 2 pages and 1.
    writePost(post, {0, 1, 2, 0, 3});
    menu({QStringLiteral("Tools"), QStringLiteral("Batch Processing"), QStringLiteral("Scan/Import")});
    auto* info = window<batch::frmBatchInfo>(QStringLiteral("frmBatchInfo"));
    if (!info) {
        ADD_FAILURE() << "no batch start window";
        return 0;
    }
    user::choose(info->cboJobs, QStringLiteral("Road"));
    // Each folder item carries its MainID as data; the text of the matching item is picked, as a
    // user picks by name.
    user::choose(info->cboFolders, info->cboFolders->itemText(info->cboFolders->findData(folder)));
    user::type(info->txtBatchName, QStringLiteral("Monday post"));
    user::click(info->cmdOK);
    auto* scan = window<batch::frmBatchScan>(QStringLiteral("frmBatchScan"));
    if (!scan) {
        ADD_FAILURE() << "no scanning station";
        return 0;
    }
    const qint32 id =
        count(QStringLiteral("SELECT BatchID FROM tblBatch WHERE BatchName = ?"), {"Monday post"});
    EXPECT_NE(id, 0);
    // The file answer is queued before Import, which asks for the file to bring in.
    prompt->answerOpen({post});
    user::click(scan->cmdImport);
    // Two documents in the station's tree: the split at blank sheets worked.
    EXPECT_EQ(scan->station().tree().documents().size(), 2);
    prompt->answer(ui::vbYes, QStringLiteral("Close Monday post?"));
    user::click(scan->cmdClose);
    EXPECT_EQ(main->loadedWindow(QStringLiteral("frmBatchScan")), nullptr);

    // The batch waits for indexing, holding 2 documents, and is tied to the folder and job chosen
    // at its start.
    EXPECT_EQ(rows(QStringLiteral("SELECT Status, DocCount, MainID, JobID FROM tblBatch")),
              QStringList{QStringLiteral("%1|2|%2|%3").arg(batch::status::IndexReady).arg(folder).arg(job)});
    EXPECT_EQ(rows(QStringLiteral("SELECT DocNum, PageCount FROM tblBatchDoc ORDER BY DocNum")),
              (QStringList{QStringLiteral("1|2"), QStringLiteral("2|1")}));
    const QStringList files = rows(QStringLiteral("SELECT DocPath FROM tblBatchDoc ORDER BY DocNum"));
    // Each batch page file must lie in the batch's own folder and exist; a missing batch row fails
    // every check through row being empty.
    const auto row = batch::readBatch(conn(), id);
    for (const QString& f : files)
        EXPECT_TRUE(row && f.startsWith(row->folder() + QLatin1Char('/')) && QFile::exists(f))
            << f.toStdString();
    // Ids {1, 2} and {3}: the blank sheets were not kept in either document.
    EXPECT_EQ(postIds(files.value(0)), (QList<int>{1, 2}));
    EXPECT_EQ(postIds(files.value(1)), QList<int>{3});

    // The batch start comes back for the next batch; there is none.
    info = window<batch::frmBatchInfo>(QStringLiteral("frmBatchInfo"));
    EXPECT_NE(info, nullptr);
    if (info) user::click(info->cmdCancel);
    EXPECT_EQ(main->loadedWindow(QStringLiteral("frmBatchInfo")), nullptr);
    return id;
}

QList<qint32> RoadTest::indexBatch(qint32 batch, qint32 folder) {
    // The batch file paths are read before indexing, because the rows are deleted once the batch
    // ends.
    const QStringList batchFiles = rows(QStringLiteral("SELECT DocPath FROM tblBatchDoc ORDER BY DocNum"));
    menu({QStringLiteral("Tools"), QStringLiteral("Batch Processing"), QStringLiteral("Index")});
    auto* w = window<batch::frmIndex>(QStringLiteral("frmIndex"));
    if (!w) {
        ADD_FAILURE() << "no indexing station";
        return {};
    }
    // Choosing the batch claims it for the user, which the UserID row check shows.
    user::choose(w->cboBatches, QStringLiteral("Monday post"));
    EXPECT_EQ(w->claimedBatch(), batch);
    EXPECT_EQ(rows(QStringLiteral("SELECT UserID FROM tblBatch")), QStringList{kAdmin});
    QList<qint32> docs;
    for (const QString& title : {QStringLiteral("First letter"), QStringLiteral("Second letter")}) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(w->currentDoc().has_value());
        // Box 3 takes the title; Enter commits the document and moves the station to the next one.
        user::type(w->Text1(3), title);
        user::pressEnter(w->Text1(3));
        docs << docTitled(title);
        EXPECT_NE(docs.last(), 0) << "Enter commits";
    }
    // The last document ends the batch.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblBatch")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblBatchDoc")), 0);
    for (const QString& f : batchFiles)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();

    // Filed in the batch's folder, every page stamped in the bottom right
    // corner (white before) at 8 points of the page's 200 dpi.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT batesnumber FROM tblBates")).toString(),
              QStringLiteral("3"));
    QList<int> pages;
    for (const qint32 d : docs) {
        EXPECT_EQ(count(QStringLiteral("SELECT MainID FROM tblDocuments WHERE DocID = ?"), {d}), folder);
        EXPECT_TRUE(inFolder(fileOf(d), folder));
        pages << postIds(fileOf(d));
        const imaging::TiffFile f(fileOf(d));
        for (int p = 1; p <= f.pageCount(); ++p) {
            // With kStampPixels at 22 (1600 / 72 in integer division), the stamp's ink must stand
            // between 11 and 22 pixels high in a corner that was white.
            const QRect ink = inkIn(f.readPage(p), kStampCorner);
            EXPECT_GE(ink.height(), kStampPixels / 2) << "page " << p;
            EXPECT_LE(ink.height(), kStampPixels) << "page " << p;
        }
    }
    // Pages gathered across both letters in order give {1, 2, 3}: no page was lost, doubled or
    // reordered.
    EXPECT_EQ(pages, (QList<int>{1, 2, 3}));
    user::click(w->cmdCancel);
    EXPECT_EQ(main->loadedWindow(QStringLiteral("frmIndex")), nullptr);
    return docs;
}

workspace::frmMainQV* RoadTest::openFromTree(qint32 folder, qint32 doc) {
    // The tree is opened by Window > Select only when it is not already loaded.
    if (!tree()) menu({QStringLiteral("Window"), QStringLiteral("Select")});
    records::frmSelect* t = tree();
    if (!t) {
        ADD_FAILURE() << "no Select tree";
        return nullptr;
    }
    // The folder is double-clicked only when its document's node is not loaded yet, so an expanded
    // folder is not clicked a second time.
    if (!t->node(QStringLiteral("D%1").arg(doc)))
        user::doubleClick(t->TreeView1, t->node(QStringLiteral("F%1").arg(folder)));
    QTreeWidgetItem* item = t->node(QStringLiteral("D%1").arg(doc));
    if (!item) {
        ADD_FAILURE() << "no node for document " << doc;
        return nullptr;
    }
    user::doubleClick(t->TreeView1, item);
    workspace::frmMainQV* w = workspaceWindow();
    // Returns null without a failure here; callers assert on the result.
    if (!w) return nullptr;
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 1)->text(), QString::number(folder));
    EXPECT_EQ(w->model().docs().value(0).toInt(), doc);
    return w;
}

void RoadTest::findStamped(qint32 folder, qint32 doc) {
    workspace::frmMainQV* w = openFromTree(folder, doc);
    ASSERT_NE(w, nullptr);
    // The lease chain moved to Bolt earlier, so Acme's two documents are the two indexed letters.
    EXPECT_EQ(w->model().docs().rowCount(), 2);
    imageview::PageView& view = *child<imageview::PageView>(w, "ImgEdit1");
    EXPECT_EQ(w->pageDocument().pageCount(), 2);
    EXPECT_TRUE(core::pagefiles::samePath(w->pageDocument().image(), fileOf(doc)));
    // Some dark pixel in the widget's grab shows the page was actually drawn, not just loaded.
    EXPECT_FALSE(inkIn(view.grab().toImage(), view.rect()).isEmpty()) << "the page is drawn";
}

void RoadTest::expireFolder(qint32 folder, qint32 doc) {
    workspace::frmMainQV* w = openFromTree(folder, doc);
    ASSERT_NE(w, nullptr);
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // Before editing, this button reads "Edit"; the second click on it saves.
    user::click(child<QPushButton>(w, "cmdUpdate")); // "Edit"
    user::click(child<QCheckBox>(w, "chkExpires"));
    ScriptedModal modal;
    // Picking a past date raises the "already past due" box, so No is queued before the day is
    // clicked.
    modal.then(QStringLiteral("frmCalendar"), [&](QDialog& d) {
        prompt->answer(ui::vbNo, QStringLiteral("already past due"));
        user::clickDay(static_cast<archive::frmCalendar&>(d).Calendar1, yesterday);
    });
    user::click(child<QPushButton>(w, "cmdCalendar"));
    user::click(child<QPushButton>(w, "cmdUpdate")); // "&Update"
    // One archive row at folder level: DocID 0 for the whole folder, Arch 0 because it is not
    // archived yet.
    EXPECT_EQ(rows(QStringLiteral("SELECT MainID, DocID, Arch FROM tblArch")),
              QStringList{QStringLiteral("%1|0|0").arg(folder)});
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT ExpDate FROM tblArch")).toDate(), yesterday);
    menu({QStringLiteral("File"), QStringLiteral("Close")});
    EXPECT_EQ(workspaceWindow(), nullptr);
}

void RoadTest::archiveFolder(qint32 folder) {
    const QString root = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
    nameArchiveFolders({root}); // as the site's installer did
    // Keyed by the relative ImagePath, so the same key finds the file both in the store and under
    // the archive root.
    QMap<QString, QByteArray> before; // stored path -> bytes
    for (const QString& path :
         rows(QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE MainID = ?"), {folder})) {
        QFile f(store + path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        before[path] = f.readAll();
    }
    // Two files, the two versions of the lease, which now sit in Bolt.
    ASSERT_EQ(before.size(), 2);
    ScriptedModal modal;
    modal.then(QStringLiteral("frmArchive"), [&](QDialog& d) {
        auto& w = static_cast<archive::frmArchive&>(d);
        user::type(w.txtArchPath, root);
        // Tab leaves the path box, which lists the folders due for archiving; only Bolt is
        // expected.
        user::press(w.txtArchPath, Qt::Key_Tab);
        ASSERT_EQ(w.TreeView1->topLevelItemCount(), 1);
        user::tick(w.TreeView1, w.TreeView1->topLevelItem(0));
        prompt->answer(ui::vbOK, QStringLiteral("Completed successfully."));
        user::click(w.cmdArchive);
        // An archived folder leaves the list.
        EXPECT_EQ(w.TreeView1->topLevelItemCount(), 0);
        user::click(w.cmdExit);
    });
    menu({QStringLiteral("File"), QStringLiteral("Archive")});
    // Each file has left the store and sits under the root's Images folder at the same relative
    // path with the same bytes.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_FALSE(QFile::exists(store + it.key())) << it.key().toStdString();
        QFile f(root + QStringLiteral("Images/") + it.key());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString();
        EXPECT_EQ(f.readAll(), it.value()) << it.key().toStdString();
    }
    // Both path rows now carry an ArchPath.
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE MainID = ? AND ArchPath IS NOT NULL"),
              {folder}),
        2);
    EXPECT_EQ(rows(QStringLiteral("SELECT Arch FROM tblArch")), QStringList{QStringLiteral("1")});
}

QString RoadTest::exportViewerMedia() {
    // The installation holds the viewer edition the export copies.
    const QString installLog = installViewer(homeDir());
    EXPECT_TRUE(installLog.isEmpty()) << installLog.toStdString();
    const QString disc = freshDir(QStringLiteral("disc")) + QStringLiteral("/Road disc");
    ScriptedModal modal;
    modal.then(QStringLiteral("frmViewMedia"), [&](QDialog& d) {
        auto& w = static_cast<archive::frmViewMedia&>(d);
        // Select All takes every document into the export.
        user::chooseMenu(w.menuBar, {QStringLiteral("Edit"), QStringLiteral("Select All")});
        // The disc folder does not exist yet, so the create box gets Yes and the success box OK,
        // queued in that order.
        user::type(w.txtPath, disc + QLatin1Char('/'));
        prompt->answer(ui::vbYes, QStringLiteral("does not exist.\r\nCreate?"))
            .answer(ui::vbOK, QStringLiteral("Export to Viewer Media successful."));
        user::click(w.cmdExport);
        user::click(w.cmdClose);
    });
    menu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Viewer Media")});

    EXPECT_TRUE(QFileInfo(disc + QStringLiteral("/Mirl2004Viewer")).isExecutable());
    db::Connection media;
    // Whatever database kind the test runs on, the disc's database is read as an SQLite file.
    media.open(db::ConnectionString::forSQLiteFile(disc + QStringLiteral("/db/Mirl.db")));
    const db::Recordset docs = media.query(QStringLiteral(
        "SELECT d.\"TITLE\", p.ImagePath FROM tblDocuments d JOIN tblDocPath p ON p.DocID = d.DocID"));
    QStringList titles;
    for (int r = 0; r < docs.recordCount(); ++r) {
        titles << docs.valueAt(r, 0).toString();
        // Each ImagePath on the disc is relative to its Images folder.
        const QString file = disc + QStringLiteral("/Images/") + docs.valueAt(r, 1).toString();
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("First letter")))
        << titles.join(QLatin1Char(',')).toStdString();
    return disc;
}

void RoadTest::openInViewer(const QString& disc, const QString& document) {
    // Runs the disc's viewer as a child process, logs in and opens the document; the lines it
    // reports come back in seen.
    const DiscRun viewer = runDiscViewer(disc, kAdmin, kAdminPassword, document);
    const std::string seen = viewer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(viewer.code, 0) << seen << "\n" << viewer.output.toStdString();
    // Exactly one page shown, and the run's last line reports end code 0.
    EXPECT_EQ(viewer.seen.filter(QStringLiteral("PAGE ")).size(), 1) << seen;
    EXPECT_EQ(viewer.seen.value(viewer.seen.size() - 1), QStringLiteral("END 0")) << seen;
}

// Each step takes the ids of the steps before, so the first fatal failure stops the road instead
// of acting on windows that never opened.
TEST_P(RoadTest, FromLogInToTheViewerDisc) {
    ASSERT_NO_FATAL_FAILURE(startAndLogIn());
    qint32 acme = 0, bolt = 0, lease = 0, signed_ = 0, job = 0, batch = 0;
    ASSERT_NO_FATAL_FAILURE(acme = makeFolder(QStringLiteral("Acme"), QStringLiteral("Lease")));
    ASSERT_NO_FATAL_FAILURE(lease = addDocument(acme));
    ASSERT_NO_FATAL_FAILURE(pageTurnAndMark(lease));
    ASSERT_NO_FATAL_FAILURE(signed_ = addVersion(lease));
    // The tree stays open while the second folder is made.
    menu({QStringLiteral("Window"), QStringLiteral("Select")});
    ASSERT_NO_FATAL_FAILURE(bolt = makeFolder(QStringLiteral("Bolt"), QStringLiteral("Sale")));
    ASSERT_NO_FATAL_FAILURE(searchAndOpen(acme, signed_));
    ASSERT_NO_FATAL_FAILURE(dragToFolder(signed_, acme, bolt));
    ASSERT_NO_FATAL_FAILURE(closeWindows());

    ASSERT_NO_FATAL_FAILURE(job = defineJobAndStamp());
    ASSERT_NO_FATAL_FAILURE(batch = scanBatch(job, acme));
    QList<qint32> letters;
    ASSERT_NO_FATAL_FAILURE(letters = indexBatch(batch, acme));
    ASSERT_EQ(letters.size(), 2);
    ASSERT_NO_FATAL_FAILURE(findStamped(acme, letters.first()));

    // Bolt now holds the whole lease chain, so expiring and archiving it leaves Acme's letters for
    // the disc.
    ASSERT_NO_FATAL_FAILURE(expireFolder(bolt, signed_));
    ASSERT_NO_FATAL_FAILURE(archiveFolder(bolt));
    QString disc;
    ASSERT_NO_FATAL_FAILURE(disc = exportViewerMedia());
    // The viewer is asked for the document whose TITLE field equals "First letter".
    ASSERT_NO_FATAL_FAILURE(openInViewer(disc, QStringLiteral("TITLE:=First letter")));
    // No queued answer may be left unused and no end request may have been made.
    EXPECT_FALSE(prompt->pending());
    EXPECT_TRUE(ends.isEmpty());
}

// A workflow started on a document opened from the Select tree, after the
// indexing station committed others, sends that document and names it in
// both of its history rows.
TEST_P(RoadTest, AWorkflowNamesTheDocumentItSentNotTheOneCommittedLast) {
    // The user's mail store holds one workflow template without roles.
    const QString maildir = freshDir(QStringLiteral("maildir"));
    {
        // The store object lives only in this block; the program opens the folder itself through
        // the path set below.
        mail::MaildirStore mailStore(maildir, QStringLiteral("Personal Folders"));
        const QString flows = mailStore.createFolder(QString(), QStringLiteral("Flows"));
        mailStore.append(flows,
                         "From: Designer <designer@example.org>\r\nSubject: Review\r\nX-Message-Class: " +
                             workflow::kTemplateClass.toUtf8() + "\r\n\r\nA workflow template.\r\n",
                         true);
    }
    // Points the program's mail settings at the test's maildir.
    settings::Registry::set(settings::Hive::CurrentUser, QStringLiteral("Software\\Mirl 2004\\Mail"),
                            QStringLiteral("MaildirPath"), maildir);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn());
    qint32 acme = 0, lease = 0, job = 0, batch = 0;
    ASSERT_NO_FATAL_FAILURE(acme = makeFolder(QStringLiteral("Acme"), QStringLiteral("Lease")));
    ASSERT_NO_FATAL_FAILURE(lease = addDocument(acme));
    // The workspace is closed so openFromTree opens a fresh one after the letters are committed.
    menu({QStringLiteral("File"), QStringLiteral("Close")});
    ASSERT_EQ(workspaceWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(job = defineJobAndStamp());
    ASSERT_NO_FATAL_FAILURE(batch = scanBatch(job, acme));
    QList<qint32> letters;
    ASSERT_NO_FATAL_FAILURE(letters = indexBatch(batch, acme));
    ASSERT_EQ(letters.size(), 2);
    workspace::frmMainQV* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(w = openFromTree(acme, lease));
    ASSERT_NE(w, nullptr);
    // Raised so the File menu below acts on the workspace showing the lease.
    user::bringToFront(w);

    ScriptedModal modal;
    // Dialogs are listed in the order they come up; the browser opens inside the Browse click of
    // the start properties.
    modal
        .then(QStringLiteral("frmFlowAttachment"),
              [](QDialog& d) {
                  auto& a = static_cast<workflow::frmFlowAttachment&>(d);
                  EXPECT_TRUE(a.Option1[0]->isChecked()) << "the current document is offered";
                  user::click(a.cmdOK);
              })
        .then(QStringLiteral("frmStartProps"),
              [](QDialog& d) {
                  auto& sp = static_cast<workflow::frmStartProps&>(d);
                  // Browse runs the browser step below inside this click; then the description is
                  // typed and Start sends the workflow.
                  user::click(sp.cmdBrowse);
                  user::type(sp.txtWFDescription, QStringLiteral("Please sign"));
                  user::click(sp.cmdStart);
              })
        .then(QStringLiteral("frmExchangeBrowse"), [](QDialog& d) {
            auto& b = static_cast<workflow::frmExchangeBrowse&>(d);
            // The first child of the first top-level node is the mail store; its "Flows" folder is
            // found by text.
            QTreeWidgetItem* storeNode = b.tvFolder->topLevelItem(0)->child(0);
            user::click(b.tvFolder, storeNode);
            for (int i = 0; i < storeNode->childCount(); ++i)
                if (storeNode->child(i)->text(0) == QLatin1String("Flows"))
                    user::click(b.tvFolder, storeNode->child(i));
            ASSERT_EQ(b.lvItems->count(), 1);
            user::click(b.lvItems, b.lvItems->item(0));
            // The first response button takes the chosen template.
            user::click(b.btnResponse[0]);
        });
    menu({QStringLiteral("File"), QStringLiteral("Start Workflow")});
    // All three dialog steps were used.
    EXPECT_FALSE(modal.pending());

    // The message sent carries the lease's file, and the history names it.
    QStringList sent;
    // Sent messages are searched recursively under .Outbox, since a maildir folder keeps its files
    // in subfolders.
    for (QDirIterator it(maildir + QStringLiteral("/.Outbox"), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        sent << it.next();
    ASSERT_EQ(sent.size(), 1);
    QFile message(sent[0]);
    ASSERT_TRUE(message.open(QIODevice::ReadOnly));
    const QByteArray raw = message.readAll();
    // The message names the lease's file and none of the letters', so the document opened, not the
    // one committed last, was sent.
    EXPECT_TRUE(raw.contains(QFileInfo(fileOf(lease)).fileName().toUtf8())) << raw.left(2000).toStdString();
    for (const qint32 letter : letters)
        EXPECT_FALSE(raw.contains(QFileInfo(fileOf(letter)).fileName().toUtf8()));
    // Both workflow history rows, in HistID order, name Acme and the lease.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT Funct, MainID, DocID FROM tblHistory WHERE Funct LIKE ? ORDER BY HistID"),
             {QStringLiteral("%Workflow%")}),
        (QStringList{QStringLiteral("Desktop Client - Workflow Sent|%1|%2").arg(acme).arg(lease),
                     QStringLiteral("Desktop Client - Workflow Access|%1|%2").arg(acme).arg(lease)}));
    EXPECT_FALSE(prompt->pending());
}

// Instantiates the suite over the database kinds the test support offers.
MIRL_DB_TEST_SUITE(RoadTest);

} // namespace
} // namespace mirl::test
