// Scanning into the document the workspace shows (Insert TIF and Append TIF
// > From scan): a scanner chosen is scanned without looking for the others,
// a run that stops early keeps its pages and says why, and a close of the
// window or of the program mid-scan ends the scan and closes.

#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/ui/Busy.h"
#include "tests/support/ScanHost.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Services.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

namespace mirl::test {
namespace {

using workspace::frmMainQV;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class ScanIntoDocumentTest : public WorkspaceTest {
protected:
    // A document of `pages` pages, shown in the workspace.
    frmMainQV& openDoc(int pages) {
        const qint32 folder = addFolder();
        const qint32 doc = addDocument(folder);
        rel = storeTiff(folder, QStringLiteral("doc.tif"), pages);
        addFileRow(doc, rel);
        return open(folder, doc);
    }
    QString file() const { return store + rel; }
    int pages() const { return imaging::TiffFile(file()).pageCount(); }
    void menu(const QStringList& path) { user::chooseMenu(&main(), path); }

    // A close that did not end the scan fails the test: the scan is
    // cancelled by hand then, so that the test ends.
    static void endIfNotClosed() {
        QProgressDialog* progress = shownProgress("ScanProgress");
        if (!timeUp() || !progress || !progress->findChild<QPushButton*>()->isEnabled()) return;
        ADD_FAILURE() << "the close did not end the scan";
        user::click(progress->findChild<QPushButton*>());
    }

    QString rel;
};

} // namespace

// The scanner's own ways do not depend on the database's kind.
INSTANTIATE_TEST_SUITE_P(Db, ScanIntoDocumentTest, ::testing::Values(DbKind::SQLite), dbKindName);

// With SANE's test scanner chosen, and beside it a network host that holds
// any search for scanners, the scan rows and Scan Preference open the
// chosen one at once: the host is never asked. (Should a search start
// anyway, it ends at once with its box, which fails the test.)
TEST_P(ScanIntoDocumentTest, AChosenScannerIsScannedWithoutLookingForTheOthers) {
    openDoc(2);
    SilentScanHost host;
    useSaneBackends("test\nnet\n");
    scanner::ScanSetup{QStringLiteral("test:0"),
                       {{QStringLiteral("mode"), QStringLiteral("Gray")},
                        {QStringLiteral("depth"), 1},
                        {QStringLiteral("resolution"), 50},
                        {QStringLiteral("br-x"), 20},
                        {QStringLiteral("br-y"), 30}}}
        .save();
    const SearchEnder ender(host);
    for (const char* row : {"Insert TIF", "Append TIF"}) {
        SCOPED_TRACE(row);
        const int before = pages();
        ScriptedPrompt none;
        menu({QStringLiteral("Page"), QString::fromLatin1(row), QStringLiteral("From scan")});
        EXPECT_EQ(pages(), before + 1);
        EXPECT_FALSE(ui::isBusy());
    }
    {
        ScriptedPrompt none;
        ScriptedModal modal;
        QString shown;
        modal.then(QString(), [&](QDialog& d) {
            shown = d.windowTitle();
            user::pressEscape(&d);
        });
        menu({QStringLiteral("File"), QStringLiteral("Scan Preference")});
        EXPECT_EQ(shown, QStringLiteral("Scan Preferences"));
    }
    EXPECT_EQ(host.connections(), 0) << "a search for every scanner was started";
}

// A feeder of the test's own host that jams at its third page: Insert and
// Append put the two pages before it into the document, and the user is
// told at which page the scan stopped and why.
TEST_P(ScanIntoDocumentTest, AScanThatStopsEarlyKeepsItsPagesAndSaysWhy) {
    openDoc(3);
    for (const char* row : {"Insert TIF", "Append TIF"}) {
        SCOPED_TRACE(row);
        ScanHost host(ScanHost::Fault::Jams, 2);
        scanner::ScanSetup{host.device(), {}}.save();
        const int before = pages();
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK,
                      QStringLiteral("The scan stopped at page 3: the 2 pages before it came in.\nThe "
                                     "scanner \"%1\" did not scan page 3: Document feeder jammed")
                          .arg(host.device()));
        menu({QStringLiteral("Page"), QString::fromLatin1(row), QStringLiteral("From scan")});
        EXPECT_FALSE(prompt.pending());
        EXPECT_EQ(pages(), before + 2);
        EXPECT_FALSE(ui::isBusy());
    }
}

// Insert TIF > From scan on a host that stopped mid-page; the user closes
// the document window (its close box, File > Close) or the program (the
// window manager's close of the main window). The scan ends at once, the
// document's file is as it was, and the window, or the program, closes.
TEST_P(ScanIntoDocumentTest, ClosingTheWindowOrTheProgramMidScanEndsTheScanAndCloses) {
    QList<int> quits;
    windowhost::services().quitProgram = [&quits](int code) { quits << code; };
    const struct {
        const char* way;
        bool program;
    } ways[] = {
        {"the window's close box", false},
        {"File > Close", false},
        {"the main window's close", true}, // last: the program is gone then
    };
    for (const auto& c : ways) {
        SCOPED_TRACE(c.way);
        ScanHost host(ScanHost::Fault::StopsMidPage);
        scanner::ScanSetup{host.device(), {}}.save();
        QPointer<frmMainQV> w(&openDoc(2));
        w->parentWidget()->showNormal();
        const QByteArray kept = bytesOf(file());
        QElapsedTimer sinceClose;
        Ticker ticker;
        int shownTicks = 0;
        ticker.onTick = [&] {
            if (sinceClose.isValid()) {
                endIfNotClosed();
                return;
            }
            if (!shownProgress("ScanProgress") || !host.pageStalled()) return;
            if (++shownTicks < 20) return;
            sinceClose.start();
            if (c.program)
                user::closeBox(&main());
            else if (QLatin1String(c.way) == QLatin1String("File > Close"))
                menu({QStringLiteral("File"), QStringLiteral("Close")});
            else
                user::closeBox(w);
        };
        ScriptedPrompt none;
        menu({QStringLiteral("Page"), QStringLiteral("Insert TIF"), QStringLiteral("From scan")});
        ASSERT_TRUE(sinceClose.isValid()) << "the scan ended before the test closed";
        ASSERT_TRUE(waitUntil([&] { return !w || !w->isVisible(); })) << "the window stays";
        EXPECT_TRUE(waitUntil([&] { return host.connected() == 0; })) << "the device is still held";
        EXPECT_EQ(bytesOf(file()), kept);
        EXPECT_EQ(quits, c.program ? QList<int>{0} : QList<int>{});
        EXPECT_EQ(main().isVisible(), !c.program);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace mirl::test
