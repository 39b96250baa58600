// Adding documents and versions through the document information form,
// updating a document's fields and expiry row, deleting documents and
// versions, and the TIFF import dialog with its own document form.

#include "workspace/DocumentCommands.h"
#include "archive/frmCalendar.h"
#include "core/StepSeam.h"
#include "core/fields/FieldRows.h"
#include "core/store/ImageStore.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/WidgetPrompt.h"
#include "records/DocumentRows.h"
#include "records/frmBatchImport.h"
#include "records/frmDocs.h"
#include "records/frmDocs2.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/HelperWatch.h"
#include "tests/support/LeftFiles.h"
#include "tests/support/LockScene.h"
#include "tests/support/ScanHost.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/DocumentGridModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

namespace mirl::test {
namespace {

using records::frmDocs;
using records::frmDocs2;
using workspace::frmMainQV;

// Tests, per database parameter, the workspace's document commands: adding a document through
// frmDocs with each page source, new versions, updates of fields and of the expiry row, deletion
// of documents and versions, saves and deletions that meet another station's hold on a table, and
// the frmBatchImport dialog with its frmDocs2 form. Modal takes over the modal-dialog handler, so
// each form a command opens is filled and saved by a callback the test sets before its click. The
// prompt fixture is loaded with the boxes a step should show and their answers before that step
// runs, and `prompt->pending()` afterwards confirms that every one was shown. The fixture's
// helpers read the tables back as "a|b" rows for plain string comparison, and `today()` gives the
// ISO date that a chain's latest row is expected to carry.
QString today() {
    return QDate::currentDate().toString(Qt::ISODate);
}

// Plays the windows the commands show modally: the document forms and the
// calendar (a click on `calendarDay`).
class Modal {
public:
    // Installs one handler for every modal window and keeps the one it replaced. It counts the
    // window, shows it without a modal loop, hands frmDocs and frmDocs2 to the callbacks the test
    // set and clicks the calendar. Whatever the callback left behind becomes the exec result
    // through `d.result()`. Any other window type fails the test instead of blocking it.
    Modal() {
        previous_ = ui::setModalHandler([this](QDialog& d) {
            ++shown;
            // Showing the window is what lets the callbacks check `isVisibleTo`, `focusWidget` and
            // selection, which depend on the window being on screen.
            d.show();
            if (auto* f = qobject_cast<frmDocs*>(&d)) {
                if (docs) docs(*f);
            } else if (auto* f2 = qobject_cast<frmDocs2*>(&d)) {
                if (docs2) docs2(*f2);
            } else if (auto* cal = qobject_cast<archive::frmCalendar*>(&d)) {
                // The calendar gets a single click on `calendarDay`; a test that never sets it
                // passes a default, invalid QDate.
                cal->Calendar1Click(calendarDay);
            } else {
                ADD_FAILURE() << "unexpected window " << d.objectName().toStdString();
            }
            // Accepted when the callback saved the form, Rejected after Close, and 0 when the form
            // was refused and left open, as the refusal tests expect.
            return d.result();
        });
    }
    // Restoring the previous handler ends the scope's play, so a Modal declared inside a loop body
    // serves only that pass.
    ~Modal() { ui::setModalHandler(previous_); }

    // Left empty, the form is shown and returned with whatever result it had; a test then relies
    // on the command's own handling of that result.
    std::function<void(frmDocs&)> docs;
    std::function<void(frmDocs2&)> docs2;
    QDate calendarDay;
    // Counts every modal window, the calendar included, so an update that opens the calendar ends
    // with two.
    int shown = 0;

private:
    ui::ModalHandler previous_;
};

// Needs an exact text match. A failed ASSERT inside this void helper returns only from `pick`, so
// the calling test goes on with the index unchanged.
void pick(QComboBox* list, const QString& item) {
    const int at = list->findText(item);
    ASSERT_GE(at, 0) << item.toStdString();
    list->setCurrentIndex(at);
}

// The user chooses an item of a row's drop-down.
void choose(frmDocs& f, int row, const QString& item) {
    pick(f.Frame1->cboFields(row), item);
    f.Frame1->cboFieldsClick(row);
}

class DocumentCommandsTest : public WorkspaceTest {
protected:
    // Nothing is set up when the base fixture skipped or already failed. Logging is switched on
    // here, so a history row appears wherever a test also turns on the per-command switch (LogAdd,
    // LogUpdate or LogDel).
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        s().settings.LoginUserName = QStringLiteral("clerk");
        s().rights.StationID = QStringLiteral("10.0.0.7");
        s().rights.LogEnabled = true;
        // A fresh directory outside the store, where the source files that the file dialogs hand
        // over are written.
        outside = freshDir(QStringLiteral("outside"));
    }

    int count(const QString& sql, const QVariantList& values = {}) {
        return conn().scalar(sql, values).toInt();
    }
    // Rows come back as "funct|mainid|docid" in insertion order, so `last()` is the most recent
    // logged command.
    QStringList history() {
        return rows(QStringLiteral("select funct, mainid, docid from tblhistory order by histid"));
    }
    // "VerNum|DocID" of a chain, and its latest row "DocID|date".
    QStringList versions(qint32 chain) {
        // Ordered by version number, so a chain of three reads "1|id,2|id,3|id" oldest first.
        return rows(QStringLiteral("select vernum, docid from tblver where verdocid=? order by vernum"),
                    {chain});
    }
    QString latest(qint32 chain) {
        const db::Recordset rs = conn().query(
            QStringLiteral("select docid, datecreated from tblverlatest where verdocid=?"), {chain});
        // Any count other than one is returned as text, so a chain whose last version went
        // compares as "0 rows" and a duplicate row is not hidden.
        if (rs.recordCount() != 1) return QStringLiteral("%1 rows").arg(rs.recordCount());
        return QStringLiteral("%1|%2")
            .arg(rs.valueAt(0, 0).toInt())
            .arg(db::SqlDialect::toDateTime(rs.valueAt(0, 1)).date().toString(Qt::ISODate));
    }
    QStringList fileRows(qint32 docID) {
        return rows(QStringLiteral("select imagepath from tbldocpath where docid=?"), {docID});
    }
    // Every expiry row of the document joined by commas: an empty string means no row, and two
    // rows would show up as "a,b".
    QString expiry(qint32 docID) {
        const db::Recordset rs =
            conn().query(QStringLiteral("select expdate from tblarch where docid=?"), {docID});
        QStringList out;
        for (int r = 0; r < rs.recordCount(); ++r)
            out << db::SqlDialect::toDateTime(rs.valueAt(r, 0)).date().toString(Qt::ISODate);
        return out.join(QLatin1Char(','));
    }
    // The column name is quoted so upper-case field names such as "DATED" match; the value passes
    // through `SqlDialect::toDateTime` and only its date part is compared.
    QDate storedDate(const QString& column, qint32 docID) {
        return db::SqlDialect::toDateTime(
                   conn().scalar(QStringLiteral("select \"%1\" from tblDocuments where docid=?").arg(column),
                                 {docID}))
            .date();
    }
    // A chain of `n` versions; the numbers of its documents, oldest first.
    QList<qint32> chainOf(qint32 folder, int n, const QString& title) {
        // The first document starts the chain; each later one is added with `docs.first()` as the
        // chain, so the list ends with the latest version, the one the folder view shows.
        QList<qint32> docs{addDocument(folder, {{QStringLiteral("TITLE"), title + QStringLiteral(" v1")}})};
        for (int v = 2; v <= n; ++v)
            docs << addDocument(folder, {{QStringLiteral("TITLE"), title + QStringLiteral(" v%1").arg(v)}},
                                docs.first());
        return docs;
    }

    // What the sources offer: a two-page TIFF and a PDF outside the store,
    // and the test feeder; whether the files were written.
    bool writeSources();

    QString outside;
};

MIRL_DB_TEST_SUITE(DocumentCommandsTest);

// The remembered scan settings: small bilevel pages from the test feeder.
void quickFeeder() {
    // The source is the test backend's first device, scanned at depth 1 and a resolution of 50
    // over a small area, so each page is tiny; `save()` makes this the setup the Scanner source
    // uses.
    scanner::ScanSetup setup;
    setup.source = QStringLiteral("test:0");
    setup.options = {{QStringLiteral("mode"), QStringLiteral("Gray")},
                     {QStringLiteral("depth"), 1},
                     {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
                     {QStringLiteral("resolution"), 50},
                     {QStringLiteral("br-x"), 20},
                     {QStringLiteral("br-y"), 30}};
    setup.save();
}

bool DocumentCommandsTest::writeSources() {
    // Two pages, with ids 1 and 2, written as one TIFF outside the store.
    writePages(outside + QStringLiteral("/two.tif"), {1, 2});
    QFile pdf(outside + QStringLiteral("/notes.pdf"));
    // The "PDF" is only a header string: the All Files source stores a file as it is, so its
    // content is never read here.
    const bool written = pdf.open(QIODevice::WriteOnly) && pdf.write("%PDF-1.4 notes") > 0;
    pdf.close();
    // The false return lets the caller's ASSERT stop before any case runs against a missing
    // source.
    if (!written) return false;
    // Enables the test scanner backend for the Scanner source.
    test::useSaneBackends("test\n");
    quickFeeder();
    return true;
}

// KIND is a text field with a list whose items, one of them with a trailing space, appear trimmed
// and sorted, with a blank item appended.
TEST_P(DocumentCommandsTest, ANewDocumentIsSavedAndTakesItsFileFromTheChosenSource) {
    addDocField(QStringLiteral("TITLE"), QStringLiteral("Text"), 30);
    addDocField(QStringLiteral("AMOUNT"), QStringLiteral("Integer"));
    addDocField(QStringLiteral("DATED"), QStringLiteral("Date"));
    addDocField(QStringLiteral("KIND"), QStringLiteral("Text"), 10,
                {QStringLiteral("South"), QStringLiteral("North ")});
    s().rights.LogAdd = true;
    const qint32 folder = addFolder();
    const QString docFolder = core::GetDocFolder(s().link, folder);
    ASSERT_TRUE(writeSources());
    frmMainQV& w = open(folder);

    // `fileStart` is the stored path's prefix: "/i" for files that become TIFF documents (TIFF
    // files, MFD, scans) and "/f" for any other file.
    struct Case {
        QString source; // "" : none, answering No to the question
        QString fileStart, fileEnd;
        int pages;
    };
    // The last case picks no source, and the form's question about a source is answered No.
    const Case cases[] = {
        {QStringLiteral("TIF Files..."), docFolder + QStringLiteral("/i"), QStringLiteral(".tif"), 2},
        {QStringLiteral("MFD..."), docFolder + QStringLiteral("/i"), QStringLiteral(".tif"), 2},
        {QStringLiteral("Scanner..."), docFolder + QStringLiteral("/i"), QStringLiteral(".tif"), 10},
        {QStringLiteral("All Files..."), docFolder + QStringLiteral("/f"), QStringLiteral(".pdf"), 0},
        {QString(), QString(), QString(), 0},
    };
    // The layout of the form is the same on every pass, so it is checked on the first pass only.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        Modal modal;
        modal.docs = [&](frmDocs& f) {
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Document Information:"));
            if (first) {
                // Rows follow the document list: 1 DocID and 2 MainID hidden,
                // then the fields in definition order.
                for (int i : {1, 2}) {
                    EXPECT_FALSE(f.Frame1->txtFields(i)->isVisibleTo(&f));
                    EXPECT_FALSE(f.Frame1->lblFields(i)->isVisibleTo(&f));
                }
                EXPECT_TRUE(f.Frame1->txtFields(1)->text().isEmpty());
                EXPECT_EQ(f.Frame1->txtFields(2)->text(), QString::number(folder));
                EXPECT_EQ(f.Frame1->lblFields(3)->text(), QStringLiteral("TITLE"));
                // TITLE keeps its declared length of 30; the integer field AMOUNT is held to 9
                // characters.
                EXPECT_EQ(f.Frame1->txtFields(3)->maxLength(), 30);
                EXPECT_EQ(f.Frame1->txtFields(4)->maxLength(), 9);
                // A field with a list shows a drop-down in its row in place of the text box.
                EXPECT_TRUE(f.Frame1->cboFields(6)->isVisibleTo(&f));
                EXPECT_FALSE(f.Frame1->txtFields(6)->isVisibleTo(&f));
                QStringList items;
                for (int i = 0; i < f.Frame1->cboFields(6)->count(); ++i)
                    items << f.Frame1->cboFields(6)->itemText(i);
                EXPECT_EQ(items, (QStringList{"North", "South", " "}));
                items.clear();
                for (int i = 0; i < f.cboDocSource->count(); ++i)
                    items << f.cboDocSource->itemText(i);
                // The e-mail source is offered because the fixture's user has administrator
                // rights; a later test shows it gone without them.
                EXPECT_EQ(items, (QStringList{"Email...", "TIF Files...", "MFD...", "Scanner...",
                                              "All Files...", " "}));
                // No source is chosen in advance, so a save without one always meets the source
                // question.
                EXPECT_EQ(f.cboDocSource->currentIndex(), -1);
                EXPECT_FALSE(f.chkExpires->isVisibleTo(&f));
                EXPECT_TRUE(f.cmdUpdate->isDefault());
                first = false;
            }
            // The title is saved trimmed, which the row check below expects.
            f.Frame1->txtFields(3)->setText(QStringLiteral("  Lease ") + c.source);
            // The thousands separator is dropped, so "1,234" is stored as the integer 1234.
            f.Frame1->txtFields(4)->setText(QStringLiteral("1,234"));
            f.Frame1->txtFields(5)->setText(QStringLiteral("01/02/05"));
            choose(f, 6, QStringLiteral("North"));
            // No source chosen: the form asks whether to choose one, and No lets the save go on
            // without a file.
            if (c.source.isEmpty()) {
                prompt->answer(ui::vbNo, QStringLiteral("Do you want to select a Source?"));
            } else {
                pick(f.cboDocSource, c.source);
                // The answer is queued for the open-file dialog the chosen source shows after the
                // save; MFD takes a TIFF just as TIF Files does.
                if (c.source == QLatin1String("TIF Files...") || c.source == QLatin1String("MFD..."))
                    prompt->answerOpen({outside + QStringLiteral("/two.tif")});
                else if (c.source == QLatin1String("All Files..."))
                    prompt->answerOpen({outside + QStringLiteral("/notes.pdf")});
            }
            f.cmdUpdate->click();
            EXPECT_EQ(f.result(), QDialog::Accepted);
        };
        // Opening and saving the form, then importing from the chosen source, all happen inside
        // this click.
        user::click(child<QPushButton>(w, "cmdAddRec"));
        EXPECT_EQ(modal.shown, 1);
        EXPECT_FALSE(prompt->pending());

        // The new document's id comes from the handover, the shared state the commands set.
        const qint32 doc = s().handover.CurrentDocID;
        ASSERT_GT(doc, 0);
        EXPECT_EQ(rows(QStringLiteral(
                           "select mainid, \"TITLE\", \"AMOUNT\", \"KIND\" from tblDocuments where docid=?"),
                       {doc}),
                  QStringList{QStringLiteral("%1|%2|1234|North")
                                  .arg(folder)
                                  .arg((QStringLiteral("Lease ") + c.source).trimmed())});
        EXPECT_EQ(storedDate(QStringLiteral("DATED"), doc), QDate(2005, 1, 2));
        // A new document starts its own chain: version 1, with the chain id equal to the document
        // id, and a latest row dated today.
        EXPECT_EQ(versions(doc), QStringList{QStringLiteral("1|%1").arg(doc)});
        EXPECT_EQ(latest(doc), QStringLiteral("%1|%2").arg(doc).arg(today()));
        // Logged under the add switch, naming the folder and the document.
        EXPECT_EQ(history().last(),
                  QStringLiteral("Desktop Client - Add Document|%1|%2").arg(folder).arg(doc));

        const QStringList files = fileRows(doc);
        // Without a source no path row is written, and the workspace's path rows for the current
        // document are empty too.
        if (c.source.isEmpty()) {
            EXPECT_TRUE(files.isEmpty());
            EXPECT_EQ(w.model().docPath().recordCount(), 0);
        } else {
            // The stored path is relative to the store and lies in the folder's document
            // directory.
            ASSERT_EQ(files.size(), 1);
            EXPECT_TRUE(files[0].startsWith(c.fileStart)) << files[0].toStdString();
            EXPECT_TRUE(files[0].endsWith(c.fileEnd)) << files[0].toStdString();
            ASSERT_TRUE(QFileInfo::exists(store + files[0]));
            // Only TIFF documents are counted: two pages from the two-page file, ten from the test
            // feeder. The viewer then shows the stored file; the PDF case is not checked there.
            if (c.pages > 0) {
                EXPECT_EQ(imaging::TiffFile::pageCountOf(store + files[0]), c.pages);
                EXPECT_EQ(w.pageDocument().image(), store + files[0]);
            }
        }
        // The workspace stands on the new document, in the folder view.
        EXPECT_EQ(w.model().docs().value(0).toInt(), doc);
        // The label "Show Versions" means the workspace is in the folder view, not the versions
        // view.
        EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Versions"));
        EXPECT_TRUE(child<QAction>(w, "mnuNewVer")->isEnabled());
        EXPECT_FALSE(child<QAction>(w, "mnuDelCur")->isEnabled());
        EXPECT_FALSE(ui::isBusy());
    }
    // One document per case, the one saved without a source included.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 5);
}

// Add Doc with the source "Scanner..." from a network host of the test's
// own that stops mid-page: the window thread goes on answering (it leaves
// the device's helper to another thread and keeps pace with a timer of a
// thread of its own), a close of the document window cancels the scan first
// and waits for its end, and the document left without a page stays only
// when the user says so.
TEST_P(DocumentCommandsTest, ClosingTheWindowMidScanCancelsTheScanAndAsksAboutTheEmptyDocument) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    // The same stalled scan is run twice, the question at its end answered Yes and then No.
    for (const int keep : {ui::vbYes, ui::vbNo}) {
        SCOPED_TRACE(keep == ui::vbYes ? "kept" : "dropped");
        // A host that stops sending in the middle of a page, so the scan hangs until it is
        // cancelled; its device becomes the remembered scan setup.
        ScanHost host(ScanHost::Fault::StopsMidPage);
        scanner::ScanSetup{host.device(), {}}.save();
        const int before = count(QStringLiteral("select count(*) from tblDocuments"));
        // A QPointer because the window is closed and deleted during the run; the wait below
        // checks for both a null pointer and a hidden window.
        QPointer<frmMainQV> w(&open(folder));
        Modal modal;
        modal.docs = [&](frmDocs& f) {
            f.Frame1->txtFields(3)->setText(QStringLiteral("Net Scan"));
            pick(f.cboDocSource, QStringLiteral("Scanner..."));
            f.cmdUpdate->click();
        };
        // Queued before the click: the question comes after the cancelled scan, once no page has
        // arrived.
        prompt->answer(keep, QStringLiteral("No page came in, so the new document has no pages.\n"
                                            "Keep the document without pages?"));
        // When the ticker reports a stall, every helper process of the scan device is ended so the
        // test cannot hang.
        HelperWatch device(QStringLiteral("MirlScanDevice"));
        Ticker ticker;
        ticker.onStall = [&] { device.endAll(); };
        int shownTicks = 0;
        bool closed = false, gaveUp = false;
        // Runs on the ticker's own timer. While the progress window shows and the host is stalled
        // mid-page, the ticker measures whether the window thread keeps answering; after 20 such
        // ticks the window is closed.
        ticker.onTick = [&] {
            QProgressDialog* progress = shownProgress("ScanProgress");
            if (closed) {
                // A close that did not end the scan fails; its helper's end ends it.
                if (progress && !gaveUp && timeUp()) {
                    gaveUp = true;
                    ADD_FAILURE() << "the close did not end the scan";
                    device.endAll();
                }
                return;
            }
            ticker.measure(progress && host.pageStalled());
            // Ticks are counted only while measuring, so the 20 ticks all fall inside the stalled
            // page.
            if (!ticker.measuring() || ++shownTicks < 20) return;
            closed = true;
            // Measuring stops before the close, so only the stalled scan is judged against the
            // pace.
            ticker.measure(false);
            w->close();
        };
        // Returns only after the scan, its cancel, the question and the close have all run.
        user::click(child<QPushButton>(*w, "cmdAddRec"));
        EXPECT_TRUE(closed) << "the scan ended before the test closed the window";
        EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
        EXPECT_FALSE(prompt->pending());
        ASSERT_TRUE(waitUntil([&] { return !w || !w->isVisible(); })) << "the window stays";
        host.stop();
        // Runs the deletions posted with deleteLater, so the closed window and its objects are
        // gone before the tables and the store are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A document is kept only on Yes; in neither case is a path row written.
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), before + (keep == ui::vbYes ? 1 : 0));
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocPath")), 0);
        QStringList stored;
        // The store is walked for anything the partial scan left, skipping the lock file, which is
        // expected to be present.
        for (QDirIterator it(store, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            if (const QString f = it.next(); QFileInfo(f).fileName() != FileLock::lockFileName()) stored << f;
        EXPECT_TRUE(stored.isEmpty()) << stored.join(' ').toStdString();
    }
}

// Another station changes the documents (on the server it holds their table
// against writers) while a new document's form is saved, the workspace's
// or the TIFF import's: after a moment the form says what it waits for,
// keeps painting and takes no other command; the document is added once
// the other lets go; Cancel, or the bound, adds nothing and keeps the form
// open to save again, the bound in the busy words.
TEST_P(DocumentCommandsTest, ADocumentSaveWaitsInSightForAnotherStationsChange) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    frmMainQV& w = open(folder);
    // One host and one import dialog serve both roads for all their ways.
    workspace::WorkspaceDocumentHost host(w.documentView());
    records::frmBatchImport importer(s(), host, &w);
    // The user's last step, which the other station's change meets.
    using Met = std::function<void(QDialog & form, QPushButton * save, QPushButton * close)>;
    const struct Road {
        const char* name;
        // The box the bound shows begins with the command's own prefix: "Add Records: " for the
        // workspace's form, only the number for the import's.
        QString bound; // the start of the box the bound gives
        std::function<void(const Met& met)> take;
    } roads[] = {
        {"document-save", QStringLiteral("Add Records: -2147467259 - "),
         [&](const Met& met) {
             Modal modal;
             modal.docs = [&](frmDocs& f) {
                 user::type(f.Frame1->txtFields(3), QStringLiteral("waiter"));
                 // The blank source skips the file step, so the save meets the hold only in its
                 // rows.
                 pick(f.cboDocSource, QStringLiteral(" "));
                 met(f, f.cmdUpdate, f.cmdClose);
             };
             user::click(child<QPushButton>(w, "cmdAddRec"));
             EXPECT_EQ(modal.shown, 1);
         }},
        {"import-document-save", QStringLiteral("-2147467259 "),
         [&](const Met& met) {
             const QString file = outside + QStringLiteral("/waiting.tif");
             writePages(file, {1});
             // A one-page file is listed and selected, so New Doc opens frmDocs2 on a file built
             // from it.
             importer.SeparateFiles({file});
             Modal modal;
             modal.docs2 = [&](frmDocs2& f) {
                 user::type(f.Frame1->txtFields(3), QStringLiteral("waiter"));
                 met(f, f.cmdUpdate, f.cmdClose);
             };
             ASSERT_TRUE(user::click(importer.List1, importer.List1->item(0)));
             user::click(importer.cmdNewDoc);
             EXPECT_EQ(modal.shown, 1);
         }},
    };
    // Every road meets every way the other station can end: letting go, Cancel, or the bound.
    for (const Road& road : roads)
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == LockScene::End::LetGo;
            const int before = count(QStringLiteral("select count(*) from tblDocuments"));
            road.take([&](QDialog& form, QPushButton* save, QPushButton* close) {
                {
                    // The other station takes its hold on tblDocuments just before Save is
                    // clicked, and the inner block releases it before the form is checked.
                    LockScene scene(connectionString(), QStringLiteral("tblDocuments"));
                    if (way.end == LockScene::End::Bound)
                        prompt->answer(ui::vbOK, road.bound + db::kDatabaseBusy);
                    ASSERT_TRUE(user::click(save));
                    // Only a let-go way gets a name built from the road; Cancel and the bound pass
                    // an empty string.
                    scene.sitOut(way.end, letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait")
                                                : QString());
                }
                // Only a let-go save closes the form; otherwise it stays open to save again, and
                // Close ends it so the modal call returns.
                EXPECT_EQ(form.isVisible(), !letGo);
                if (form.isVisible()) user::click(close);
            });
            EXPECT_FALSE(prompt->pending());
            // Exactly one row is added when the other let go, and none otherwise.
            EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), before + (letGo ? 1 : 0));
        }
}

// The file a new document takes waits in sight for another station's
// change of the documents, begun while the user chose the file or read the
// stamp's box: Cancel or the bound leave the document without a file and
// the store without the file placed (the bound with the busy box); the
// other letting go writes the row.
TEST_P(DocumentCommandsTest, TheImportedFilesRowWaitsInSightForAnotherStationsChange) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    // The absolute document folder, scanned for the files each case places.
    const QString docFolder = store + core::GetDocFolder(s().link, folder);
    ASSERT_TRUE(writeSources());
    frmMainQV& w = open(folder);
    // `tag` names the import step that heads the bound's box.
    const struct {
        QString source, chosen, tag;
    } cases[] = {
        {QStringLiteral("TIF Files..."), QStringLiteral("/two.tif"), QStringLiteral("ImportTifFiles")},
        {QStringLiteral("All Files..."), QStringLiteral("/notes.pdf"), QStringLiteral("ImportFile")},
        {QStringLiteral("Scanner..."), QString(), QStringLiteral("FScanner")},
    };
    const auto placed = [&] {
        return QDir(docFolder).entryList({QStringLiteral("*.tif"), QStringLiteral("*.pdf")}, QDir::Files);
    };
    for (const auto& c : cases)
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(c.source.toStdString() + ", " + way.name);
            const bool letGo = way.end == LockScene::End::LetGo;
            const bool scan = c.chosen.isEmpty();
            // The scan has no dialog: its stamp's box is where the other station begins.
            conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?, batesnumber = ''"),
                        {scan ? QStringLiteral("1") : QStringLiteral("0")});
            // Files already placed by earlier cases, so only this case's file is compared.
            const QStringList before = placed();
            std::optional<LockScene> scene;
            // Pending posted events run first, so the workspace's follow-up of the saved document
            // is done before the other station takes its hold.
            const auto meet = [&] {
                // What a real dialog's loop delivers while the user chooses
                // (the workspace following the saved document) comes first.
                QCoreApplication::sendPostedEvents();
                scene.emplace(connectionString(), QStringLiteral("tblDocuments"));
            };
            Modal modal;
            modal.docs = [&](frmDocs& f) {
                f.Frame1->txtFields(3)->setText(QStringLiteral("Lease"));
                pick(f.cboDocSource, c.source);
                if (scan)
                    prompt->answer(ui::vbOK, QStringLiteral("Failed to connect/create Bates Stamp DB."), meet);
                else
                    prompt->answerOpen({outside + c.chosen}, meet);
                // The bound's box names this case's import step.
                if (way.end == LockScene::End::Bound)
                    prompt->answer(ui::vbOK, c.tag + QStringLiteral(": -2147467259 - ") + db::kDatabaseBusy);
                f.cmdUpdate->click();
            };
            user::click(child<QPushButton>(w, "cmdAddRec"));
            // Fails when the answer's callback never ran, that is when no stamp box or file dialog
            // was shown.
            ASSERT_TRUE(scene);
            scene->sitOut(way.end, letGo && scan ? QStringLiteral("imported-file-wait") : QString());
            scene.reset();
            EXPECT_FALSE(prompt->pending());
            const qint32 doc = s().handover.CurrentDocID;
            const QStringList files = fileRows(doc);
            EXPECT_FALSE(ui::isBusy());
            // Without a let-go neither the path row nor the placed file remains.
            if (!letGo) {
                EXPECT_TRUE(files.isEmpty());
                EXPECT_EQ(placed(), before) << "the file placed goes with the row not written";
                continue;
            }
            ASSERT_EQ(files.size(), 1);
            EXPECT_TRUE(QFileInfo::exists(store + files[0]));
            // For the TIFF and scan sources the viewer shows the stored file.
            if (!c.source.startsWith(QLatin1String("All"))) {
                EXPECT_EQ(w.pageDocument().image(), store + files[0]);
            }
        }
}

// Add Doc with the source "Scanner..." from a feeder that jams at its third
// page: the new document gets the two pages before it, and the user is told
// where the scan stopped and why.
TEST_P(DocumentCommandsTest, AScanThatStopsEarlyGivesTheDocumentItsPagesAndSaysWhy) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    // The feeder jams at its third page after delivering two.
    ScanHost host(ScanHost::Fault::Jams, 2);
    scanner::ScanSetup{host.device(), {}}.save();
    frmMainQV& w = open(folder);
    Modal modal;
    modal.docs = [&](frmDocs& f) {
        f.Frame1->txtFields(3)->setText(QStringLiteral("Jammed"));
        pick(f.cboDocSource, QStringLiteral("Scanner..."));
        f.cmdUpdate->click();
    };
    // The box gives the page the scan stopped at, how many came in, the device and the scanner's
    // reason.
    prompt->answer(
        ui::vbOK,
        QStringLiteral("The scan stopped at page 3: the 2 pages before it came in.\nThe scanner \"%1\" "
                       "did not scan page 3: Document feeder jammed")
            .arg(host.device()));
    user::click(child<QPushButton>(w, "cmdAddRec"));
    EXPECT_FALSE(prompt->pending());
    const QStringList files = fileRows(s().handover.CurrentDocID);
    ASSERT_EQ(files.size(), 1);
    // The document keeps the two pages that came in before the jam.
    EXPECT_EQ(imaging::TiffFile(store + files[0]).pageCount(), 2);
    EXPECT_EQ(w.pageDocument().image(), store + files[0]);
}

// A stamp that fails is told before the stamped file becomes the
// document's: the box is on screen before the steps after it run.
TEST_P(DocumentCommandsTest, AFailedStampIsToldBeforeTheFileBecomesTheDocuments) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    writePages(outside + QStringLiteral("/two.tif"), {1, 2});
    test::useSaneBackends("test\n");
    quickFeeder();
    // Stamping on for every case, so each save meets the failing stamp's box.
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = ''"));
    frmMainQV& w = open(folder);
    const struct {
        QString source;
        int rowsBehind; // file rows of the document while the box is shown
    } cases[] = {
        {QStringLiteral("TIF Files..."), 0},
        {QStringLiteral("Scanner..."), 0},
        {QStringLiteral("All Files..."), 1}, // the row is written before the stamp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        int rows = -1;
        bool visible = true;
        Modal modal;
        modal.docs = [&](frmDocs& f) {
            f.Frame1->txtFields(3)->setText(QStringLiteral("Lease"));
            pick(f.cboDocSource, c.source);
            // The scanner has no dialog; both file sources take the two-page TIFF.
            if (c.source != QLatin1String("Scanner..."))
                prompt->answerOpen({outside + QStringLiteral("/two.tif")});
            // Runs while the box is on screen: it records how many path rows exist and whether the
            // viewer shows at that moment.
            prompt->answer(ui::vbOK, QStringLiteral("Failed to connect/create Bates Stamp DB."), [&] {
                rows = int(fileRows(s().handover.CurrentDocID).size());
                visible = pageView(w).viewVisible();
            });
            f.cmdUpdate->click();
        };
        user::click(child<QPushButton>(w, "cmdAddRec"));
        EXPECT_FALSE(prompt->pending());
        const qint32 doc = s().handover.CurrentDocID;
        EXPECT_EQ(rows, c.rowsBehind);
        // The viewer is hidden while the box shows and comes back once it is closed.
        EXPECT_FALSE(visible) << "the viewer comes back once the box is closed";
        const QStringList files = fileRows(doc);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(w.pageDocument().image(), store + files[0]);
        EXPECT_TRUE(pageView(w).viewVisible());
        EXPECT_FALSE(ui::isBusy());
    }
}

TEST_P(DocumentCommandsTest, TheFormRefusesWhatItCannotSaveAndKeepsItsEntries) {
    addDocField(QStringLiteral("TITLE"));
    addDocField(QStringLiteral("AMOUNT"), QStringLiteral("Integer"));
    addDocField(QStringLiteral("DATED"), QStringLiteral("Date"));
    addDocField(QStringLiteral("KIND"), QStringLiteral("Text"), 10, {QStringLiteral("North")});
    addDocField(QStringLiteral("QTY"), QStringLiteral("Integer"), 0, {QStringLiteral("5")});
    addDocField(QStringLiteral("DAY"), QStringLiteral("Date"), 0, {QStringLiteral("01/02/2005")});
    const qint32 folder = addFolder();
    frmMainQV& w = open(folder);
    // Rows: 3 TITLE, 4 AMOUNT, 5 DATED, 6 KIND (list), 7 QTY (list), 8 DAY (list).
    const QString number = QStringLiteral("Please enter a valid number.");
    const QString date = QStringLiteral("Please enter a valid date in this format (mm/dd/yy).");
    const QString none = QStringLiteral("Cannot update.  You must fill out at least one customized field.");
    const QString source = QStringLiteral("Do you want to select a Source?");
    struct Case {
        std::function<void(frmDocs&)> fill;
        QString message;
        // -1 marks an accepted form, whose save ends at the source question.
        int refused; // the row whose control takes the focus; 0 for none
        // Whether the refused row's control is its drop-down rather than its text box.
        bool list;
    };
    // Refused: nothing filled; letters in a number; the blank item of an integer list; a date
    // without two-digit month and day; a year out of range; the blank item of a date list.
    const Case cases[] = {
        {[](frmDocs&) {}, none, 0, false},
        {[](frmDocs& f) { f.Frame1->txtFields(4)->setText("12a"); }, number, 4, false},
        {[](frmDocs& f) { choose(f, 7, " "); }, number, 7, true},
        {[](frmDocs& f) { f.Frame1->txtFields(5)->setText("1/2/2005"); }, date, 5, false},
        {[](frmDocs& f) { f.Frame1->txtFields(5)->setText("01/02/1800"); }, date, 5, false},
        {[](frmDocs& f) { choose(f, 8, " "); }, date, 8, true},
        // Accepted: the blank item of a text field counts as filled; a typed
        // date is rewritten with its four-digit year. The source question is
        // answered Yes, which ends the save.
        {[](frmDocs& f) { choose(f, 6, " "); }, source, -1, false},
        {[](frmDocs& f) { f.Frame1->txtFields(5)->setText(" 01/02/05 "); }, source, -1, false},
    };
    Modal modal;
    modal.docs = [&](frmDocs& f) {
        // Every case runs in one opening of the form, which stays open throughout.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message.toStdString());
            // Rows 3 to 8 are emptied between cases, so one case's entries cannot satisfy the
            // next.
            for (int row = 3; row <= 8; ++row) {
                f.Frame1->txtFields(row)->clear();
                f.Frame1->cboFields(row)->setCurrentIndex(-1);
            }
            c.fill(f);
            // Boxes shown before this case, so exactly one new box must follow the click.
            const int from = int(prompt->boxes().size());
            // Refusals are answered OK; the source question is answered Yes, which ends the save.
            prompt->answer(c.refused < 0 ? ui::vbYes : ui::vbOK, c.message);
            f.cmdUpdate->click();
            ASSERT_EQ(prompt->boxes().size(), from + 1);
            const RecordedBox b = prompt->boxes().at(from);
            EXPECT_EQ(b.text, c.message);
            EXPECT_EQ(b.style,
                      c.refused < 0 ? (ui::vbQuestion | ui::vbYesNo) : (ui::vbExclamation | ui::vbOKOnly));
            EXPECT_EQ(b.title, c.refused < 0 ? QStringLiteral("Source") : QStringLiteral("Mirl 2004"));
            // A refused text box is focused with all its text selected, so typing replaces the
            // entry.
            if (c.refused > 0) {
                QWidget* control = c.list ? static_cast<QWidget*>(f.Frame1->cboFields(c.refused))
                                          : f.Frame1->txtFields(c.refused);
                EXPECT_EQ(f.focusWidget(), control);
                if (!c.list) {
                    EXPECT_EQ(f.Frame1->txtFields(c.refused)->selectedText(),
                              f.Frame1->txtFields(c.refused)->text());
                }
            } else if (c.refused < 0) {
                EXPECT_EQ(f.focusWidget(), f.cboDocSource);
            }
            EXPECT_EQ(f.result(), 0) << "the form stays open";
        }
        EXPECT_EQ(f.Frame1->txtFields(5)->text(), QStringLiteral("01/02/2005"));
        f.cmdClose->click();
        EXPECT_EQ(f.result(), QDialog::Rejected);
    };
    user::click(child<QPushButton>(w, "cmdAddRec"));
    EXPECT_EQ(modal.shown, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 0);

    // Without the e-mail right the e-mail source is not offered.
    s().rights.PermAdmin = false;
    s().rights.PermAdd = true;
    modal.docs = [](frmDocs& f) {
        EXPECT_EQ(f.cboDocSource->itemText(0), QStringLiteral("TIF Files..."));
        EXPECT_EQ(f.cboDocSource->count(), 5);
        f.cmdClose->click();
    };
    user::click(child<QPushButton>(w, "cmdAddRec"));
    EXPECT_EQ(modal.shown, 2);

    // A save the database refuses (the folder went meanwhile) keeps the form
    // open, writes nothing and starts no import.
    modal.docs = [&](frmDocs& f) {
        f.Frame1->txtFields(3)->setText(QStringLiteral("Lease"));
        pick(f.cboDocSource, QStringLiteral("TIF Files..."));
        // The folder is deleted while the form is open, so the database refuses the new row and
        // the box starts with "Add Records: ".
        conn().exec(QStringLiteral("delete from tblMain where mainid=?"), {folder});
        prompt->answer(ui::vbOK, QStringLiteral("Add Records: "));
        f.cmdUpdate->click();
        EXPECT_EQ(f.result(), 0);
        f.cmdClose->click();
    };
    user::click(child<QPushButton>(w, "cmdAddRec"));
    // Neither the document nor its version row was written.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblVer")), 0);
    EXPECT_FALSE(ui::isBusy());
}

// The first file dialog of a run opens in the documents folder, or, on a
// desktop that has none, in the home folder: never with a folder's name
// typed into its file-name box.
TEST_P(DocumentCommandsTest, TheFirstTifDialogOpensInAFolderWithNoNameTyped) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    // A home folder without a documents folder, so the dialog falls back to home.
    const QString home = freshDir(QStringLiteral("home-without-documents"));
    // Kept so both variables are restored after the click.
    const QByteArray homeBefore = qgetenv("HOME"), configBefore = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    // Marks the coming file dialog as the first of the run.
    s().handover.FirstFileDialog = true;
    frmMainQV& w = open(folder);
    Modal modal;
    modal.docs = [](frmDocs& f) {
        f.Frame1->txtFields(3)->setText(QStringLiteral("Lease"));
        pick(f.cboDocSource, QStringLiteral("TIF Files..."));
        f.cmdUpdate->click();
    };
    // The desktop's own file dialog.
    ui::WidgetPrompt widgets;
    ui::PromptService* scripted = ui::setPromptService(&widgets);
    // Stays "no dialog" if no file dialog ever appears, so the empty-name check then fails.
    QString typed = QStringLiteral("no dialog"), shown;
    QTimer watch;
    watch.setInterval(10);
    // The file dialog blocks inside the click, so a timer polls every 10 ms for it, reads its name
    // box and directory, and rejects it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        watch.stop();
        typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    watch.start();
    user::click(child<QPushButton>(w, "cmdAddRec"));
    ui::setPromptService(scripted);
    qputenv("HOME", homeBefore);
    qputenv("XDG_CONFIG_HOME", configBefore);
    EXPECT_EQ(modal.shown, 1);
    EXPECT_EQ(typed, QString());
    EXPECT_EQ(shown, QDir(home).absolutePath());
}

TEST_P(DocumentCommandsTest, WithoutAFolderOrARightNothingOpens) {
    addDocField(QStringLiteral("TITLE"));
    // No folder is open, so adding has nothing to attach the document to.
    frmMainQV& w = open();
    Modal modal;
    prompt->answer(ui::vbOK, QStringLiteral("Please add Main File Information."));
    w.documents().AddRec();
    // Title, style and answer of the warning the command shows.
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Mirl 2004 - Data warning"));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbExclamation | ui::vbOKOnly);
    EXPECT_EQ(prompt->boxes().last().answer, ui::vbOK);
    // Without a document the Version menu offers no new version; the
    // command itself still refuses.
    ASSERT_TRUE(user::chooseMenu(&main(), {QStringLiteral("Version")}));
    EXPECT_FALSE(user::enabledRows(child<QMenu>(w, "mnuVer")).contains(QStringLiteral("New Version")));
    child<QMenu>(w, "mnuVer")->close();
    prompt->answer(ui::vbOK, QStringLiteral("Please a document on the grid."));
    w.documents().mnuNewVerClick();

    s().rights.PermAdmin = false;
    // Queued for the add, update and delete commands, each refused for lack of its right.
    for (int i = 0; i < 3; ++i)
        prompt->answer(ui::vbOK, QStringLiteral("Access is denied."));
    const qint32 folder = addFolder();
    addDocument(folder);
    frmMainQV& again = open(folder);
    again.documents().AddRec();
    // The rights keep the buttons off; the commands themselves still refuse.
    EXPECT_FALSE(child<QPushButton>(again, "cmdUpdateRec")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(again, "cmdDeleteRec")->isEnabled());
    workspace::DocumentCommands& commands = again.documents();
    commands.cmdUpdateRecClick();
    commands.cmdDeleteRecClick();
    const QList<RecordedBox>& boxes = prompt->boxes();
    ASSERT_GE(boxes.size(), 3);
    // The three refusal boxes are the last three shown, in call order.
    EXPECT_EQ(boxes[boxes.size() - 3].title, QStringLiteral("New Document"));
    EXPECT_EQ(boxes[boxes.size() - 2].title, QStringLiteral("Update Document"));
    EXPECT_EQ(boxes[boxes.size() - 1].title, QStringLiteral("Delete Document"));
    // None of the refused commands opened a form.
    EXPECT_EQ(modal.shown, 0);
}

TEST_P(DocumentCommandsTest, ANewVersionExtendsTheChainAndBecomesItsLatest) {
    addDocField(QStringLiteral("TITLE"));
    s().rights.LogAdd = true;
    const qint32 folder = addFolder();
    const QList<qint32> chain = chainOf(folder, 3, QStringLiteral("Lease"));
    frmMainQV& w = open(folder);
    // The folder view lists a chain by its latest version.
    ASSERT_EQ(w.model().docs().value(0).toInt(), chain[2]);

    Modal modal;
    modal.docs = [&](frmDocs& f) {
        // The window hands the form a save that extends this chain.
        EXPECT_TRUE(f.save().addsVersion());
        EXPECT_EQ(f.save().chain(), chain[0]);
        // The document id row stays empty, because the save makes a new document.
        EXPECT_TRUE(f.Frame1->txtFields(1)->text().isEmpty());
        f.Frame1->txtFields(3)->setText(QStringLiteral("Lease v4"));
        pick(f.cboDocSource, QStringLiteral(" "));
        f.cmdUpdate->click();
    };
    // The New Version entry of the Version menu starts the command.
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "New Version"}));
    EXPECT_EQ(modal.shown, 1);
    const qint32 v4 = s().handover.CurrentDocID;
    // The new document becomes version 4 of the same chain.
    EXPECT_EQ(versions(chain[0]),
              (QStringList{QStringLiteral("1|%1").arg(chain[0]), QStringLiteral("2|%1").arg(chain[1]),
                           QStringLiteral("3|%1").arg(chain[2]), QStringLiteral("4|%1").arg(v4)}));
    EXPECT_EQ(latest(chain[0]), QStringLiteral("%1|%2").arg(v4).arg(today()));
    EXPECT_EQ(history().last(), QStringLiteral("Desktop Client - Add New Version|%1|%2").arg(folder).arg(v4));
    // The folder is read again and lists the new version in the old one's place.
    EXPECT_EQ(w.model().docs().count(), 1);
    EXPECT_EQ(w.model().docs().value(0).toInt(), v4);
}

TEST_P(DocumentCommandsTest, UpdateShowsTheStoredValuesUnderTheirFieldsAndSavesThem) {
    // KIND is defined first, then TITLE and DATED; the definitions are then rewritten in a new
    // order.
    addDocField(QStringLiteral("KIND"), QStringLiteral("Text"), 10,
                {QStringLiteral("North"), QStringLiteral("South")});
    addDocField(QStringLiteral("TITLE"));
    addDocField(QStringLiteral("DATED"), QStringLiteral("Date"));
    // The field manager reordered the fields: TITLE, DATED, KIND.
    conn().exec(QStringLiteral("delete from tblDocDefinitions"));
    for (const auto& [name, type] : {std::pair{"TITLE", "Text"}, {"DATED", "Date"}, {"KIND", "Text"}})
        conn().exec(
            QStringLiteral("insert into tblDocDefinitions (FieldName, FieldType, FieldSize) values (?,?,50)"),
            {QString::fromLatin1(name), QString::fromLatin1(type)});
    s().rights.LogUpdate = true;
    const qint32 folder = addFolder();
    // The stored KIND value is lower case and not one of the list's items.
    const qint32 doc =
        addDocument(folder, {{QStringLiteral("KIND"), QStringLiteral("north")},
                             {QStringLiteral("TITLE"), QStringLiteral("Lease")},
                             {QStringLiteral("DATED"), conn().dialect().dateValue(QDate(2004, 3, 9))}});
    frmMainQV& w = open(folder, doc);

    Modal modal;
    modal.docs = [&](frmDocs& f) {
        EXPECT_EQ(f.Frame1->txtFields(1)->text(), QString::number(doc));
        EXPECT_EQ(f.Frame1->lblFields(3)->text(), QStringLiteral("TITLE"));
        EXPECT_EQ(f.Frame1->txtFields(3)->text(), QStringLiteral("Lease"));
        EXPECT_EQ(f.Frame1->lblFields(4)->text(), QStringLiteral("DATED"));
        // A stored date is shown as two-digit month and day with a four-digit year.
        EXPECT_EQ(f.Frame1->txtFields(4)->text(), QStringLiteral("03/09/2004"));
        EXPECT_EQ(f.Frame1->lblFields(5)->text(), QStringLiteral("KIND"));
        // The drop-down shows the matching item despite the different case, while the text box
        // keeps the stored value.
        EXPECT_EQ(f.Frame1->cboFields(5)->currentText(), QStringLiteral("North"));
        EXPECT_EQ(f.Frame1->txtFields(5)->text(), QStringLiteral("north"));
        // No expiry row: the box is there, unticked.
        EXPECT_TRUE(f.chkExpires->isEnabled());
        EXPECT_FALSE(f.chkExpires->isChecked());
        f.Frame1->txtFields(3)->setText(QStringLiteral("Lease 2"));
        pick(f.cboDocSource, QStringLiteral(" "));
        f.cmdUpdate->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
    };
    user::click(child<QPushButton>(w, "cmdUpdateRec"));
    EXPECT_EQ(modal.shown, 1);
    // An untouched drop-down keeps its stored value as it was written.
    EXPECT_EQ(rows(QStringLiteral("select \"TITLE\", \"KIND\" from tblDocuments where docid=?"), {doc}),
              QStringList{"Lease 2|north"});
    EXPECT_EQ(storedDate(QStringLiteral("DATED"), doc), QDate(2004, 3, 9));
    EXPECT_EQ(history().last(),
              QStringLiteral("Desktop Client - Update Document|%1|%2").arg(folder).arg(doc));
    EXPECT_EQ(w.model().docs().value(0).toInt(), doc);
    // The grid's document row is read again and shows the new title.
    EXPECT_EQ(w.model().docs().value(2).toString(), QStringLiteral("Lease 2"));

    // Choosing in the drop-down replaces the value.
    modal.docs = [&](frmDocs& f) {
        // Choosing an item clears the text box, and the item is what gets saved.
        choose(f, 5, QStringLiteral("South"));
        EXPECT_TRUE(f.Frame1->txtFields(5)->text().isEmpty());
        pick(f.cboDocSource, QStringLiteral(" "));
        f.cmdUpdate->click();
    };
    user::click(child<QPushButton>(w, "cmdUpdateRec"));
    EXPECT_EQ(rows(QStringLiteral("select \"KIND\" from tblDocuments where docid=?"), {doc}),
              QStringList{"South"});
}

// Saved without a page source: the document keeps its file, so the page
// caption and the commands that attach it still see it.
TEST_P(DocumentCommandsTest, SavingWithoutASourceKeepsTheShownFileInTheCaptionAndCommands) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease")}});
    // A two-page file stored in the folder and attached to the document.
    addFileRow(doc, storeTiff(folder, QStringLiteral("lease.tif"), 2));
    frmMainQV& w = open(folder, doc);
    const auto caption = [&w] { return child<QGroupBox>(w, "Frame1")->title(); };
    ASSERT_EQ(caption(), QStringLiteral("Page: 1 of 2"));

    Modal modal;
    modal.docs = [&](frmDocs& f) {
        f.Frame1->txtFields(3)->setText(QStringLiteral("Lease 2"));
        // No source: the save answers No to the question and keeps the file the document had.
        prompt->answer(ui::vbNo, QStringLiteral("Do you want to select a Source?"));
        user::click(f.cmdUpdate);
        EXPECT_EQ(f.result(), QDialog::Accepted);
    };
    user::click(child<QPushButton>(w, "cmdUpdateRec"));
    ASSERT_EQ(modal.shown, 1);
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(rows(QStringLiteral("select \"TITLE\" from tblDocuments where docid=?"), {doc}),
              QStringList{"Lease 2"});
    EXPECT_EQ(caption(), QStringLiteral("Page: 1 of 2"));
    // What Start Workflow's "Attach the current document" and the e-mail
    // command read.
    EXPECT_EQ(workspaceView(w).docPathRows().recordCount(), 1);
    EXPECT_TRUE(child<QAction>(w, "mnuEmail")->isEnabled());
    // A page turn still counts the pages.
    user::click(child<QPushButton>(w, "cmdNextPage"));
    EXPECT_EQ(caption(), QStringLiteral("Page: 2 of 2"));
}

TEST_P(DocumentCommandsTest, UpdateKeepsRedatesOrRemovesTheDocumentsExpiryRow) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease")}});
    // Both expiry dates lie in the future, 40 and 90 days ahead.
    const QDate first = QDate::currentDate().addDays(40);
    const QDate second = QDate::currentDate().addDays(90);
    conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values (?,?,?,0)"),
                {folder, doc, conn().dialect().dateValue(first)});
    frmMainQV& w = open(folder, doc);

    Modal modal;
    modal.calendarDay = second;
    const auto save = [](frmDocs& f) {
        pick(f.cboDocSource, QStringLiteral(" "));
        f.cmdUpdate->click();
    };
    // The stored date is carried into the form; the calendar re-dates it.
    modal.docs = [&](frmDocs& f) {
        EXPECT_TRUE(f.chkExpires->isChecked());
        EXPECT_EQ(f.lblExpires->text(), first.toString(QStringLiteral("MM/dd/yyyy")));
        EXPECT_TRUE(f.cmdCalendar->isEnabled());
        f.cmdCalendar->click();
        // The calendar is opened in document mode.
        EXPECT_EQ(s().handover.DialogMode, QStringLiteral("DOC"));
        // The label shows the clicked day.
        EXPECT_EQ(f.lblExpires->text(), second.toString(QStringLiteral("MM/dd/yyyy")));
        save(f);
    };
    user::click(child<QPushButton>(w, "cmdUpdateRec"));
    EXPECT_EQ(modal.shown, 2);
    EXPECT_EQ(expiry(doc), second.toString(Qt::ISODate));

    // Unticked: the row goes.
    modal.docs = [&](frmDocs& f) {
        // Unticking disables the calendar button, and the save deletes the row.
        f.chkExpires->setChecked(false);
        EXPECT_FALSE(f.cmdCalendar->isEnabled());
        save(f);
    };
    user::click(child<QPushButton>(w, "cmdUpdateRec"));
    EXPECT_EQ(expiry(doc), QString());

    // Ticked with a date and no row: one is added.
    modal.docs = [&](frmDocs& f) {
        // With no row left, the ticked box and the label's date make the save insert one with arch
        // 0 for this folder.
        f.chkExpires->setChecked(true);
        f.lblExpires->setText(first.toString(QStringLiteral("MM/dd/yyyy")));
        save(f);
    };
    user::click(child<QPushButton>(w, "cmdUpdateRec"));
    EXPECT_EQ(expiry(doc), first.toString(Qt::ISODate));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblarch where docid=? and mainid=? and arch=0"),
                    {doc, folder}),
              1);

    // With the folder's own expiry in force the document's controls are
    // switched off and its row stays as it is.
    conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values (?,0,?,0)"),
                {folder, conn().dialect().dateValue(second)});
    frmMainQV& again = open(folder, doc);
    ASSERT_TRUE(child<QCheckBox>(again, "chkExpires")->isChecked());
    modal.docs = [&](frmDocs& f) {
        EXPECT_FALSE(f.chkExpires->isEnabled());
        EXPECT_FALSE(f.lblExpires->isEnabled());
        EXPECT_FALSE(f.cmdCalendar->isEnabled());
        save(f);
    };
    child<QPushButton>(again, "cmdUpdateRec")->click();
    // The document's own row keeps the date it had before this save.
    EXPECT_EQ(expiry(doc), first.toString(Qt::ISODate));
}

TEST_P(DocumentCommandsTest, DeleteDocRemovesEveryVersionWithItsFilesAfterTheQuestion) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    // Three versions of X and a separate document Y, each with its own stored file.
    const QList<qint32> x = chainOf(folder, 3, QStringLiteral("X"));
    const qint32 y = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Y")}});
    QStringList files;
    for (qint32 d : {x[0], x[1], x[2], y}) {
        const QString rel = storeTiff(folder, QStringLiteral("d%1.tif").arg(d));
        addFileRow(d, rel);
        files << store + rel;
    }
    frmMainQV& w = open(folder);
    // The chain's latest is current, so a delete removes the whole chain.
    ASSERT_EQ(w.model().docs().value(0).toInt(), x[2]);

    // A No answer deletes nothing.
    prompt->answer(ui::vbNo, QStringLiteral("Confirm document delete?"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Document Delete Confirmation"));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbYesNo | ui::vbExclamation);
    EXPECT_EQ(prompt->boxes().last().answer, ui::vbNo);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 4);

    // Deletions are logged under the delete switch, not the add switch.
    s().rights.LogAdd = true;
    s().rights.LogDel = false;
    prompt->answer(ui::vbYes, QStringLiteral("Confirm document delete?"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    // Every version of the chain goes, with its path rows, its version rows and its latest row.
    for (qint32 d : x) {
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid=?"), {d}), 0);
        EXPECT_TRUE(fileRows(d).isEmpty());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblVer where verdocid=?"), {x[0]}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblVerLatest where verdocid=?"), {x[0]}), 0);
    // The chain's three files are removed; Y's file stays.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QFileInfo::exists(files[i]));
    EXPECT_TRUE(QFileInfo::exists(files[3]));
    // Nothing is logged, since only the add switch was on.
    EXPECT_TRUE(history().isEmpty());
    EXPECT_EQ(w.model().docs().value(0).toInt(), y) << "the next document becomes current";

    s().rights.LogAdd = false;
    s().rights.LogDel = true;
    prompt->answer(ui::vbYes, QStringLiteral("Confirm document delete?"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    EXPECT_EQ(history(),
              QStringList{QStringLiteral("Desktop Client - Delete Document|%1|%2").arg(folder).arg(y)});
    EXPECT_TRUE(w.model().docs().empty());
    EXPECT_FALSE(child<QPushButton>(w, "cmdDeleteRec")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "cmdUpdateRec")->isEnabled());
    // On an empty grid the command asks nothing and leaves the button off.
    const qsizetype boxes = prompt->boxes().size();
    w.documents().cmdDeleteRecClick();
    EXPECT_EQ(prompt->boxes().size(), boxes);
    EXPECT_FALSE(child<QPushButton>(w, "cmdDeleteRec")->isEnabled());
    EXPECT_FALSE(ui::isBusy());
}

// Another station changes the documents or folders while one is deleted
// here: after a moment the workspace says what it waits for, keeps painting
// and takes no other command; the deletion goes through once the other lets
// go; Cancel, or the bound, deletes nothing (the bound in its box).
TEST_P(DocumentCommandsTest, ADeletionWaitsInSightForAnotherStationsChange) {
    addDocField(QStringLiteral("TITLE"));
    // The busy text shared by every bound box; the document deletion prefixes it with the
    // backend's name.
    const QString busy = QStringLiteral("-2147467259 - ") + db::kDatabaseBusy;
    const QString source = isPostgres() ? QStringLiteral("ODBC - ") : QStringLiteral("SQLite - ");
    std::optional<LockScene> scene;
    const struct Road {
        const char* name;
        const char* table; // what the other station holds
        // The callback of the Yes answer begins the hold, so it falls between the question and the
        // deletion.
        QString question;  // answered Yes, the other station taking its hold meanwhile
        QString bound;     // the box the bound gives
        std::function<void(frmMainQV& w)> last;
        std::function<bool(qint32 folder)> done;
    } roads[] = {
        {"version-deletion", "tblDocuments", QStringLiteral("Delete current version?"),
         QStringLiteral("DelCurVer: ") + busy,
         [this](frmMainQV&) {
             ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "Delete Current Version"}));
         },
         [this](qint32 folder) {
             // The version deletion is done once one of the chain's two documents remains.
             return count(QStringLiteral("select count(*) from tblDocuments where mainid=?"), {folder}) == 1;
         }},
        {"document-deletion", "tblDocuments", QStringLiteral("Confirm document delete?"), source + busy,
         [](frmMainQV& w) { user::click(child<QPushButton>(w, "cmdDeleteRec")); },
         [this](qint32 folder) {
             return count(QStringLiteral("select count(*) from tblDocuments where mainid=?"), {folder}) == 0;
         }},
        {"folder-deletion", "tblMain", QStringLiteral("Delete the current folder?"),
         QStringLiteral("DelFldr: ") + busy,
         [](frmMainQV& w) { user::click(child<QPushButton>(w, "cmdDelete")); },
         [this](qint32 folder) {
             return count(QStringLiteral("select count(*) from tblMain where mainid=?"), {folder}) == 0;
         }},
    };
    // Each road gets its own folder with a chain of two filed versions, opened on the latest.
    for (const Road& road : roads) {
        const qint32 folder = addFolder();
        const QList<qint32> chain = chainOf(folder, 2, QStringLiteral("Doomed"));
        for (qint32 d : chain)
            addFileRow(d, storeTiff(folder, QStringLiteral("d%1.tif").arg(d)));
        frmMainQV& w = open(folder, chain.last());
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == LockScene::End::LetGo;
            // Ways that do not let go must leave the folder as it was, so one folder serves them;
            // an earlier deletion stops the road here.
            ASSERT_FALSE(road.done(folder));
            prompt->answer(ui::vbYes, road.question,
                           [&] { scene.emplace(connectionString(), QString::fromLatin1(road.table)); });
            // Only the bound gets a box to answer.
            if (way.end == LockScene::End::Bound) prompt->answer(ui::vbOK, road.bound);
            road.last(w);
            ASSERT_TRUE(scene);
            // The let-go way gets a name built from the road; the others pass an empty string.
            scene->sitOut(way.end,
                          letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            scene.reset();
            EXPECT_FALSE(prompt->pending());
            EXPECT_EQ(road.done(folder), letGo);
            EXPECT_FALSE(ui::isBusy());
        }
    }
}

// A deletion names the files it could no longer reach in one box after it,
// with why: Delete Current Version its version's file, Delete Doc every
// version's left. The rows go all the same.
TEST_P(DocumentCommandsTest, EachDeletionNamesTheFilesItLeaves) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const QList<qint32> a = chainOf(folder, 3, QStringLiteral("A"));
    QStringList files;
    for (qint32 d : a) {
        const QString rel = storeTiff(folder, QStringLiteral("a%1.tif").arg(d));
        addFileRow(d, rel);
        files << store + rel;
    }
    frmMainQV& w = open(folder);
    // The folder's directory in the store, taken out of reach after the deletion commits.
    const QString folderPath = store + core::storeFolderName(folder);
    const QString left = QStringLiteral("Deleted, but these files were left where they are");
    {
        // `swapped()` reports that the folder was moved, `keptAt()` gives where a file now lies,
        // and `box()` builds the expected text from `line()`s.
        FolderGoneAfterCommit gone(folderPath);
        prompt->answer(ui::vbYes, QStringLiteral("Delete current version?"));
        // The version now shown lies in the folder out of reach too.
        prompt->answer(ui::vbOK, QStringLiteral("Could not locate image file to display"));
        prompt->answer(ui::vbOK, left);
        ASSERT_TRUE(
            user::chooseMenu(&main(), {QStringLiteral("Version"), QStringLiteral("Delete Current Version")}));
        EXPECT_FALSE(prompt->pending());
        ASSERT_TRUE(gone.swapped());
        // Only the deleted version's file is named; its row is gone and the file still exists
        // where it was moved.
        EXPECT_EQ(prompt->boxes().last().text, FolderGoneAfterCommit::box({gone.line(files[2])}));
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid=?"), {a[2]}), 0);
        EXPECT_TRUE(QFileInfo::exists(gone.keptAt(files[2])));
    }
    // The previous version is current after its successor went.
    ASSERT_EQ(w.model().docs().value(0).toInt(), a[1]);
    {
        FolderGoneAfterCommit gone(folderPath);
        prompt->answer(ui::vbYes, QStringLiteral("Confirm document delete?"));
        prompt->answer(ui::vbOK, left);
        user::click(child<QPushButton>(w, "cmdDeleteRec"));
        EXPECT_FALSE(prompt->pending());
        ASSERT_TRUE(gone.swapped());
        // Both remaining versions' files are named in one box.
        EXPECT_EQ(prompt->boxes().last().text,
                  FolderGoneAfterCommit::box({gone.line(files[0]), gone.line(files[1])}));
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where mainid=?"), {folder}), 0);
    }
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(DocumentCommandsTest, OnlyTheOwningGroupOrAnAdministratorDeletes) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeTiff(folder, QStringLiteral("d.tif")));
    // A group named Legal owns the folder; the user belongs to a different group id.
    const auto legal =
        qint32(conn().insertReturningId(QStringLiteral("insert into tblGrp (GrpName) values (?)"),
                                        {QStringLiteral("Legal")}, QStringLiteral("GrpID")));
    conn().exec(QStringLiteral("insert into tblowner (grpid, mainid) values (?,?)"), {legal, folder});
    s().rights.PermAdmin = false;
    s().rights.PermDel = true;
    s().rights.UserGrpID = legal + 1;
    frmMainQV& w = open(folder);
    // Both deletion commands refuse with a box naming the owning group; the document stays.
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied. Only users that belong to the Legal group"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete"));
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied. Only users that belong to the Legal group"));
    w.documents().DelCurVer();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid=?"), {doc}), 1);

    // Once the user is in the owning group, the deletion goes through.
    s().rights.UserGrpID = legal;
    prompt->answer(ui::vbYes, QStringLiteral("Confirm document delete?"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid=?"), {doc}), 0);
}

TEST_P(DocumentCommandsTest, DeleteCurrentVersionLeavesTheNextHighestAsLatest) {
    addDocField(QStringLiteral("TITLE"));
    s().rights.LogDel = true;
    const qint32 folder = addFolder();
    const QList<qint32> a = chainOf(folder, 3, QStringLiteral("A"));
    const qint32 b = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("B")}});
    QStringList files;
    for (qint32 d : a) {
        const QString rel = storeTiff(folder, QStringLiteral("a%1.tif").arg(d));
        addFileRow(d, rel);
        files << store + rel;
    }
    // An expiry row on the latest version, deleted together with it.
    conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values (?,?,?,0)"),
                {folder, a[2], conn().dialect().dateValue(QDate::currentDate().addDays(5))});
    frmMainQV& w = open(folder);
    ASSERT_EQ(w.model().docs().value(0).toInt(), a[2]);

    // Each call answers the question Yes and deletes the current version.
    const auto deleteCurrent = [&] {
        prompt->answer(ui::vbYes, QStringLiteral("Delete current version?"));
        w.documents().DelCurVer();
    };
    // The latest of three in the folder view: version 2 takes its place.
    deleteCurrent();
    EXPECT_EQ(versions(a[0]),
              (QStringList{QStringLiteral("1|%1").arg(a[0]), QStringLiteral("2|%1").arg(a[1])}));
    EXPECT_EQ(latest(a[0]), QStringLiteral("%1|%2").arg(a[1]).arg(today()));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid=?"), {a[2]}), 0);
    EXPECT_TRUE(fileRows(a[2]).isEmpty());
    // The version's expiry row goes with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblarch where docid=?"), {a[2]}), 0);
    EXPECT_FALSE(QFileInfo::exists(files[2]));
    EXPECT_EQ(w.model().docs().value(0).toInt(), a[1]);
    EXPECT_EQ(w.model().docs().count(), 2);
    EXPECT_EQ(history().last(),
              QStringLiteral("Desktop Client - Delete Version Document|%1|%2").arg(folder).arg(a[2]));
    // The chain id stays in the handover as the one to show.
    EXPECT_EQ(s().handover.NewVerDocID, a[0]);

    // The versions view: the last version gone ends it.
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "Show Versions"}));
    ASSERT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Folder Contents"));
    ASSERT_EQ(w.model().docs().count(), 2);
    deleteCurrent();
    EXPECT_EQ(w.model().docs().count(), 1);
    EXPECT_TRUE(s().handover.ShowVersions);
    // Deleting the chain's last version ends the versions view and leaves the chain without a
    // latest row.
    deleteCurrent();
    EXPECT_FALSE(s().handover.ShowVersions);
    EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Versions"));
    EXPECT_EQ(latest(a[0]), QStringLiteral("0 rows"));
    EXPECT_EQ(w.model().docs().count(), 1) << "the folder's other document is listed again";
    EXPECT_EQ(w.model().docs().value(0).toInt(), b);

    // The only version in the folder view: the document goes from the list.
    deleteCurrent();
    EXPECT_TRUE(w.model().docs().empty());
    EXPECT_FALSE(child<QPushButton>(w, "cmdDeleteRec")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "cmdUpdateRec")->isEnabled());
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 0);
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(DocumentCommandsTest, TheVersionRowsSayWhyWhenTheDocumentHasNoVersionRow) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lone")}});
    // A document written without its version row (by an older import, say).
    conn().exec(QStringLiteral("delete from tblVer where DocID = ?"), {doc});
    open(folder, doc);
    prompt->answer(ui::vbOK, QStringLiteral("This document has no version history"));
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "New Version"}));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("New Version"));
    // `answer` returns the prompt, so both boxes of the deletion are queued in order.
    prompt->answer(ui::vbYes, QStringLiteral("Delete current version?"))
        .answer(ui::vbOK, QStringLiteral("This document has no version history"));
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "Delete Current Version"}));
    // Both commands name themselves in the box, and the document stays.
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete Current Version"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid=?"), {doc}), 1);
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(DocumentCommandsTest, DeleteDocInTheVersionsViewEndsIt) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const QList<qint32> a = chainOf(folder, 2, QStringLiteral("A"));
    const qint32 b = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("B")}});
    frmMainQV& w = open(folder);
    // The versions view of A, whose two versions are listed.
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "Show Versions"}));
    ASSERT_TRUE(s().handover.ShowVersions);
    prompt->answer(ui::vbYes, QStringLiteral("Confirm document delete?"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    // The whole chain is deleted, the view ends, and B becomes current.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments where docid in (?,?)"), {a[0], a[1]}),
              0);
    EXPECT_FALSE(s().handover.ShowVersions);
    EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Versions"));
    EXPECT_EQ(w.model().docs().value(0).toInt(), b);
}

TEST_P(DocumentCommandsTest, AFileThatCannotBeDeletedLeavesNoTransactionOpen) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    // A path row naming a folder: its "file" cannot be deleted.
    const QString rel = core::GetDocFolder(s().link, folder) + QStringLiteral("/locked.tif");
    // A directory is created at the file's path, so the file cannot be deleted.
    ASSERT_TRUE(QDir().mkpath(store + rel));
    addFileRow(doc, rel);
    // Opening the folder tries to display the "file" and shows a box.
    prompt->answer(ui::vbOK, QStringLiteral("Could not locate image file to display - "));
    frmMainQV& w = open(folder);
    prompt->answer(ui::vbYes, QStringLiteral("Confirm document delete?"));
    // The deletion names the file it leaves.
    prompt->answer(ui::vbOK, QDir::cleanPath(store + rel) + QStringLiteral(" could not be deleted"));
    user::click(child<QPushButton>(w, "cmdDeleteRec"));
    EXPECT_FALSE(prompt->pending());
    // The failed file deletion leaves no transaction open on this connection, and the directory is
    // still there.
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_TRUE(QFileInfo(store + rel).isDir());
    // Another station sees the rows gone and can write at once.
    db::Connection other;
    other.open(connectionString());
    EXPECT_EQ(other.scalar(QStringLiteral("select count(*) from tblDocPath")).toInt(), 0);
    EXPECT_NO_THROW(other.exec(QStringLiteral("update tblMain set mainid=mainid where mainid=?"), {folder}));
}

// ---------------------------------------------------------------------------
// The TIFF import dialog and its document form

TEST_P(DocumentCommandsTest, TheImportDialogJoinsChosenFilesIntoDocumentsOfTheFolder) {
    addDocField(QStringLiteral("TITLE"));
    addDocField(QStringLiteral("DATED"), QStringLiteral("Date"));
    addDocField(QStringLiteral("QTY"), QStringLiteral("Integer"));
    const qint32 folder = addFolder();
    const QString docFolder = core::GetDocFolder(s().link, folder);
    const auto file = [this](const char* name) { return outside + QLatin1Char('/') + QLatin1String(name); };
    // Page ids 1 to 5 across the four files, so a built file's ids show which pages it joined and
    // in what order.
    writePages(file("a.tif"), {1});
    writePages(file("b.tif"), {2, 3});
    writePages(file("c.tif"), {4});
    // The upper-case extension is listed as well.
    writePages(file("d.TIF"), {5});
    frmMainQV& w = open(folder);
    workspace::WorkspaceDocumentHost host(w.documentView());
    records::frmBatchImport dlg(s(), host, &w);
    // Each call adds a batch: within a batch the paths are sorted, and batches are appended in
    // call order.
    dlg.SeparateFiles({file("c.tif"), file("a.tif")});
    dlg.SeparateFiles({file("b.tif")});
    dlg.SeparateFiles({file("d.TIF")});
    ASSERT_EQ(dlg.entries(), (QStringList{file("a.tif"), file("c.tif"), file("b.tif"), file("d.TIF")}));

    // New Doc with nothing selected shows a box and opens no form.
    prompt->answer(ui::vbOK,
                   QStringLiteral("Please select image files from the list to create a new document."));
    dlg.cmdNewDoc->click();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("No files selected..."));

    Modal modal;
    QString built;
    // a and b (not next to each other) become one document, in list order.
    modal.docs2 = [&](frmDocs2& f) {
        // The built file exists while the form is shown, and its name is 12 characters long.
        built = dlg.builtFile();
        EXPECT_TRUE(QFileInfo::exists(built));
        EXPECT_EQ(QFileInfo(built).fileName().size(), 12);
        EXPECT_FALSE(f.Frame1->txtFields(1)->isVisibleTo(&f));
        EXPECT_EQ(f.Frame1->lblFields(3)->text(), QStringLiteral("TITLE"));
        // Rows: 3 TITLE, 4 DATED, 5 QTY. Each refusal keeps the form
        // open with the focus on the refused control.
        const QString date = QStringLiteral("Please enter a valid date in this format (mm/dd/yyyy).");
        const QString number = QStringLiteral("Please enter a valid number.");
        struct Case {
            std::function<void()> fill;
            QString message;
            QWidget* focus;
        };
        // Refused: nothing filled, a date without two-digit month and day, a year out of range,
        // letters in a number.
        const Case cases[] = {
            {[] {}, QStringLiteral("Cannot update.  You must fill out at least one customized field."),
             nullptr},
            {[&] { f.Frame1->txtFields(4)->setText(QStringLiteral("1/2/2005")); }, date,
             f.Frame1->txtFields(4)},
            {[&] { f.Frame1->txtFields(4)->setText(QStringLiteral("01/02/1800")); }, date,
             f.Frame1->txtFields(4)},
            {[&] { f.Frame1->txtFields(5)->setText(QStringLiteral("12a")); }, number, f.Frame1->txtFields(5)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message.toStdString());
            f.Frame1->txtFields(4)->clear();
            f.Frame1->txtFields(5)->clear();
            c.fill();
            const int from = int(prompt->boxes().size());
            prompt->answer(ui::vbOK, c.message);
            f.cmdUpdate->click();
            ASSERT_EQ(prompt->boxes().size(), from + 1);
            EXPECT_EQ(prompt->boxes().last().style, ui::vbExclamation | ui::vbOKOnly);
            if (c.focus) {
                EXPECT_EQ(f.focusWidget(), c.focus);
            }
            EXPECT_EQ(f.result(), 0);
        }
        // A save that fails after the file was placed: nothing is written,
        // the built file stays for another try and the form stays open.
        f.Frame1->txtFields(5)->clear();
        f.Frame1->txtFields(3)->setText(QStringLiteral("Joined"));
        // Throws when the save reaches its "rows" step, after the file was placed; the box shows
        // the error's number and text.
        core::seam::setStepHook([](const char* step) {
            if (QLatin1String(step) == QLatin1String("rows"))
                throw mirl::MirlError(-2147467259, QStringLiteral("test"), QStringLiteral("Disk gone"));
        });
        prompt->answer(ui::vbOK, QStringLiteral("-2147467259 Disk gone"));
        f.cmdUpdate->click();
        // The hook is cleared at once, so the next save runs every step.
        core::seam::setStepHook({});
        EXPECT_EQ(f.result(), 0);
        EXPECT_TRUE(QFileInfo::exists(built));
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 0);
        // The file placed for the failed save was removed from the document folder.
        EXPECT_TRUE(QDir(store + docFolder).entryList(QDir::Files).isEmpty());
        // With a valid date and QTY left empty, the save goes through.
        f.Frame1->txtFields(4)->setText(QStringLiteral("01/02/2005"));
        f.cmdUpdate->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
    };
    dlg.List1->item(0)->setSelected(true);
    dlg.List1->item(2)->setSelected(true);
    dlg.cmdNewDoc->click();
    EXPECT_EQ(modal.shown, 1);
    // The joined files leave the list; c and d remain.
    EXPECT_EQ(dlg.entries(), (QStringList{file("c.tif"), file("d.TIF")}));
    const qint32 doc = s().handover.CurrentDocID;
    ASSERT_GT(doc, 0);
    EXPECT_EQ(rows(QStringLiteral("select mainid, \"TITLE\" from tblDocuments where docid=?"), {doc}),
              QStringList{QStringLiteral("%1|Joined").arg(folder)});
    EXPECT_EQ(storedDate(QStringLiteral("DATED"), doc), QDate(2005, 1, 2));
    // The path row names the built file by its own name in the folder's document directory.
    EXPECT_EQ(fileRows(doc), QStringList{docFolder + QLatin1Char('/') + QFileInfo(built).fileName()});
    // Pages 1, then 2 and 3: a's page, then b's, in list order.
    EXPECT_EQ(pageIds(store + fileRows(doc).value(0)), (QList<int>{1, 2, 3}));
    EXPECT_FALSE(QFileInfo::exists(built)) << "the built file moved into the store";
    // With its version rows it is listed in the folder.
    EXPECT_EQ(versions(doc), QStringList{QStringLiteral("1|%1").arg(doc)});
    EXPECT_EQ(latest(doc), QStringLiteral("%1|%2").arg(doc).arg(today()));
    EXPECT_EQ(w.model().docs().value(0).toInt(), doc);
    // The dialog stays open while files remain listed.
    EXPECT_EQ(dlg.result(), 0) << "the dialog stays while files are listed";

    // Cancelled: the taken file is off the list, the built file stays.
    modal.docs2 = [&](frmDocs2& f) {
        built = dlg.builtFile();
        f.cmdClose->click();
    };
    dlg.List1->item(0)->setSelected(true);
    dlg.cmdNewDoc->click();
    // Even a cancelled form takes its file off the list; the built file stays and no row is
    // written.
    EXPECT_EQ(dlg.entries(), QStringList{file("d.TIF")});
    EXPECT_TRUE(QFileInfo::exists(built));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocuments")), 1);

    // The last document of the list closes the dialog.
    modal.docs2 = [&](frmDocs2& f) {
        f.Frame1->txtFields(3)->setText(QStringLiteral("Last"));
        f.cmdUpdate->click();
    };
    dlg.List1->item(0)->setSelected(true);
    dlg.cmdNewDoc->click();
    // Saving the last listed file closes the dialog as Accepted, leaving two chains with latest
    // rows.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblVerLatest")), 2);

    // With the list empty, New Doc shows its own box.
    prompt->answer(ui::vbOK, QStringLiteral("Please press the Browse button to add files to the list."));
    dlg.cmdNewDoc->click();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("No files in list..."));
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(DocumentCommandsTest, TheHiddenDirectImportJoinsEveryListedFileIntoTheStore) {
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    writePages(outside + QStringLiteral("/a.tif"), {1});
    writePages(outside + QStringLiteral("/b.tif"), {2, 3});
    frmMainQV& w = open(folder);
    workspace::WorkspaceDocumentHost host(w.documentView());
    records::frmBatchImport dlg(s(), host, &w);

    // Import with nothing listed shows a box, and Select becomes the default button.
    prompt->answer(ui::vbOK, QStringLiteral("Please select the image files to import"));
    dlg.cmdImport->click();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("No Files to Import"));
    EXPECT_TRUE(dlg.cmdSelect->isDefault());

    dlg.SeparateFiles({outside + QStringLiteral("/a.tif"), outside + QStringLiteral("/b.tif")});
    dlg.cmdImport->click();
    // Import joins every listed file into one file in the folder's document directory with the
    // "/i" prefix, and gives its path in the handover.
    EXPECT_TRUE(
        s().handover.TargetFilePath.startsWith(store + core::GetDocFolder(s().link, folder) + QStringLiteral("/i")));
    EXPECT_EQ(pageIds(s().handover.TargetFilePath), (QList<int>{1, 2, 3}));
    // The list keeps its entries, and no path row is written.
    EXPECT_EQ(dlg.entries().size(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblDocPath")), 0);

    dlg.cmdCancel->click();
    // Cancel clears the handed-over path and rejects the dialog.
    EXPECT_TRUE(s().handover.TargetFilePath.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_P(DocumentCommandsTest, TheFormsTextsFit) {
    // Fifteen text fields of size 50, two with long names; A alone has a list.
    for (const char* name : {"DOCUMENT_TYPE_CODE", "RECEIVED_FROM_WHOM", "A", "B", "C", "D", "E", "F", "G",
                             "H", "I", "J", "K", "L", "M"})
        addDocField(QString::fromLatin1(name), QStringLiteral("Text"), 50,
                    QLatin1String(name) == QLatin1String("A") ? QStringList{QStringLiteral("Outgoing")}
                                                              : QStringList{});
    const qint32 folder = addFolder();
    frmMainQV& w = open(folder);
    workspace::WorkspaceDocumentHost host(w.documentView());
    // Each factory builds a new window for the check: frmDocs prepared with the field rows and the
    // folder id, frmDocs2 with an empty file path, and the import dialog without a parent.
    expectTextsFit([&] {
        auto* f = new frmDocs(s(), host, records::DocumentSave(s()));
        f->prepare(core::documentFieldRows(s().link), QString::number(folder));
        return f;
    });
    records::frmBatchImport dlg(s(), host, &w);
    expectTextsFit(
        [&] { return new frmDocs2(s(), host, dlg, records::DocumentSave::withFile(s(), QString())); });
    expectTextsFit([&] { return new records::frmBatchImport(s(), host); });
}

} // namespace
} // namespace mirl::test
