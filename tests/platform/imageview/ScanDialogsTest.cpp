// The scanner dialogs and the scan control on SANE's "test" backend.

#include "platform/imageview/ScanDialogs.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ScanRunner.h"
#include "platform/imageview/SourceFinder.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/ui/Prompt.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirl;
using imageview::SaneScanControl;
using imageview::ScanPreferencesDialog;
using imageview::ScanSourceDialog;
using scanner::ScanSetup;
namespace user = test::user;

namespace {

// Small pages from the feeder, bilevel, so a run takes no time.
const QList<QPair<QString, QVariant>> kQuickFeeder = {
    {QStringLiteral("mode"), QStringLiteral("Gray")},
    {QStringLiteral("depth"), 1},
    {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
    {QStringLiteral("resolution"), 50},
    {QStringLiteral("br-x"), 20},
    {QStringLiteral("br-y"), 30},
};

// Looks up the dialog's first button box and returns its button for the given role. The result is
// null when the dialog has no box or the box lacks that button, so the caller's click needs both
// to exist.
QPushButton* button(QDialog& d, QDialogButtonBox::StandardButton which) {
    auto* box = d.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// Clicks the source's row in the list.
void clickSource(ScanSourceDialog& d, const QString& device) {
    // The list is found by the object name "sources". Rows are matched on the device name stored
    // under Qt::UserRole, not on the text shown in the row.
    auto* list = d.findChild<QListWidget*>(QStringLiteral("sources"));
    // An ASSERT in a void helper returns only from this helper, so the calling test goes on
    // without the click.
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == device) {
            // The first matching row is clicked. Any later row with the same device is never
            // reached.
            user::click(list, list->item(i));
            return;
        }
    // Reached only when no row matched. The test is marked failed but keeps running.
    ADD_FAILURE() << "no source " << device.toStdString();
}

// Sets an option in its box as the user does; the form is rebuilt for it.
void setAsUser(ScanPreferencesDialog& d, const QString& option, const QVariant& value) {
    // The newest editor: the one of the form shown now.
    const QList<QWidget*> editors = d.findChildren<QWidget*>(option);
    ASSERT_FALSE(editors.isEmpty()) << option.toStdString();
    // findChildren may still return editors of forms already replaced, so the last one found is
    // taken as the current one.
    QWidget* editor = editors.last();
    // The editor's type decides how the value goes in. A combo box gets it chosen as text. A check
    // box is clicked only when its state differs, so a box already right is never flipped. Any
    // other editor gets the text typed.
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        user::choose(box, value.toString());
    } else if (auto* tick = qobject_cast<QCheckBox*>(editor)) {
        if (tick->isChecked() != value.toBool()) user::click(tick);
    } else {
        user::type(editor, value.toString());
        // Tab leaves the editor as a user would, ending the edit so the typed value is taken.
        user::press(editor, Qt::Key_Tab);
    }
    // Waits for the rebuilt form before the next option is looked up, so the next search finds
    // that form's editor.
    user::settle();
}

} // namespace

TEST(ScanControl, WithoutASourceNothingIsAvailable) {
    // An empty backend list leaves no source, so the control reports no scanner and startScan
    // returns a non-zero code.
    test::useSaneBackends("");
    SaneScanControl scan;
    EXPECT_FALSE(scan.scannerAvailable());
    scan.setDestinationFile(test::freshDir() + QStringLiteral("/x.tif"));
    EXPECT_NE(scan.startScan(), 0);
}

TEST(ScanControl, TheChosenSourceIsKeptForEveryScanControl) {
    // "test\n" turns on only the test backend, which offers the devices test:0 and test:1 used
    // below.
    test::useSaneBackends("test\n");
    SaneScanControl scan;
    ASSERT_TRUE(scan.scannerAvailable());
    test::ScriptedModal modal;
    modal.then<ScanSourceDialog>([](ScanSourceDialog& d) {
        EXPECT_GE(d.sourceCount(), 2);
        clickSource(d, QStringLiteral("test:1"));
        user::click(button(d, QDialogButtonBox::Ok));
    });
    // selectScanner opens the source dialog modally and ScriptedModal runs the scripted answer on
    // it. The choice then shows in the setup that ScanSetup::load reads back.
    scan.selectScanner();
    EXPECT_EQ(modal.shown(), 1);
    EXPECT_EQ(ScanSetup::load().source, QStringLiteral("test:1"));

    // Cancelled: the choice stays.
    modal.then<ScanSourceDialog>([](ScanSourceDialog& d) {
        clickSource(d, QStringLiteral("test:0"));
        // Escape cancels the dialog, so the click on test:0 just before it must not be stored.
        user::pressEscape(d.findChild<QListWidget*>());
    });
    scan.selectScanner();
    EXPECT_EQ(ScanSetup::load().source, QStringLiteral("test:1"));
}

TEST(ScanControl, PreferencesComeFromTheSourcesOptionsAndTheNextScanUsesThem) {
    test::useSaneBackends("test\n");
    // A kept setup with source test:0 and no options, so the form starts from the source's own
    // values.
    ScanSetup{QStringLiteral("test:0"), {}}.save();
    SaneScanControl scan;
    test::ScriptedModal modal;
    modal.then<ScanPreferencesDialog>([](ScanPreferencesDialog& prefs) {
        bool hasModes = false;
        for (const auto& o : prefs.options())
            if (o.name == QLatin1String("mode")) hasModes = o.stringChoices.contains(QStringLiteral("Gray"));
        EXPECT_TRUE(hasModes);
        EXPECT_NE(prefs.findChild<QWidget*>(QStringLiteral("resolution")), nullptr);
        for (const auto& [name, value] : kQuickFeeder)
            setAsUser(prefs, name, value);
        // A value the source refuses is not kept.
        EXPECT_THROW(prefs.setValue(QStringLiteral("mode"), QStringLiteral("Infrared")), MirlError);
        user::click(button(prefs, QDialogButtonBox::Ok));
    });
    scan.scanPreferences();
    const ScanSetup kept = ScanSetup::load();
    EXPECT_EQ(kept.source, QStringLiteral("test:0"));
    QMap<QString, QVariant> values;
    for (const auto& [name, value] : kept.options)
        values.insert(name, value);
    // Only the options set here are kept, one per name, so the count equals the six entries of
    // kQuickFeeder.
    EXPECT_EQ(values.size(), kQuickFeeder.size());
    for (const auto& [name, value] : kQuickFeeder)
        EXPECT_EQ(values.value(name).toString(), value.toString()) << name.toStdString();

    const QString dest = test::freshDir() + QStringLiteral("/scan.tif");
    scan.setDestinationFile(dest);
    // A return of 0 is a finished scan.
    EXPECT_EQ(scan.startScan(), 0);
    const imaging::TiffFile pages(dest);
    EXPECT_EQ(pages.pageCount(), 10) << "the test feeder holds ten sheets";
    EXPECT_TRUE(pages.pageInfo(1).isBilevel());
}

// A kept setting the scanner does not have (any more) keeps the user from
// nothing: a scan goes ahead without it and says so, Scan Preference opens
// and says it was left out, and OK keeps the settings without it.
TEST(ScanControl, AStaleKeptSettingIsLeftOutOfAScanAndOfThePreferencesAndTold) {
    test::useSaneBackends("test\n");
    QList<QPair<QString, QVariant>> stale = kQuickFeeder;
    // The stale option goes in at index 1, between mode and depth. The later check that the kept
    // list equals kQuickFeeder therefore also proves the others kept their order.
    stale.insert(1, {QStringLiteral("lamp-warmup"), true});
    ScanSetup{QStringLiteral("test:0"), stale}.save();
    const QString told = QStringLiteral("The scanner \"test:0\" has no option \"lamp-warmup\".");
    SaneScanControl scan;
    const QString dest = test::freshDir() + QStringLiteral("/scan.tif");
    scan.setDestinationFile(dest);
    EXPECT_EQ(scan.startScan(), 0) << scan.lastError().toStdString();
    EXPECT_EQ(imaging::TiffFile(dest).pageCount(), 10) << "the other settings still apply";
    // Each left-out setting gives one notice: the told text followed by the sentence saying it was
    // left out.
    EXPECT_EQ(scan.notices(), QStringList{told + QStringLiteral(" The setting was left out.")});

    test::ScriptedModal modal;
    QString shown;
    modal.then<ScanPreferencesDialog>([&](ScanPreferencesDialog& prefs) {
        auto* label = prefs.findChild<QLabel*>(QStringLiteral("leftOut"));
        // The text is taken only while the label is visible. A hidden label leaves shown empty and
        // fails the check below.
        if (label && label->isVisible()) shown = label->text();
        // An empty list from clippedTexts means no text in the dialog is cut off.
        EXPECT_EQ(test::clippedTexts(prefs), QStringList());
        user::click(button(prefs, QDialogButtonBox::Ok));
    });
    scan.scanPreferences();
    EXPECT_EQ(modal.shown(), 1) << "Scan Preference opens";
    EXPECT_EQ(shown,
              QStringLiteral("Kept settings the scanner does not take were left out; OK keeps the settings "
                             "without them.\n") +
                  told);
    QList<QPair<QString, QVariant>> kept = ScanSetup::load().options;
    EXPECT_EQ(kept, kQuickFeeder) << "kept without it, the others as they were";
    // After OK saved the settings without the stale one, the next scan has nothing to report.
    EXPECT_EQ(scan.startScan(), 0);
    EXPECT_TRUE(scan.notices().isEmpty());
}

TEST(ScanControl, AScanRunsOffTheWindowThreadAndReportsEachPage) {
    test::useSaneBackends("test\n");
    ScanSetup{QStringLiteral("test:0"), kQuickFeeder}.save();
    QList<int> pages;
    bool shownWhileScanning = true;
    // The watcher is called for each progress report with the dialog and the page number. The
    // third argument is unused here.
    imageview::setScanProgressWatcher([&](QProgressDialog& progress, int page, int) {
        pages << page;
        // Stays true only if the dialog was visible at every report.
        shownWhileScanning = shownWhileScanning && progress.isVisible();
        if (pages.size() == 1) {
            EXPECT_EQ(test::clippedTexts(progress), QStringList());
        }
    });
    QWidget window;
    SaneScanControl scan(&window);
    const QString dest = test::freshDir() + QStringLiteral("/scan.tif");
    scan.setDestinationFile(dest);
    EXPECT_EQ(scan.startScan(), 0);
    // An empty function clears the watcher, so no later scan calls back into this test's locals.
    imageview::setScanProgressWatcher({});

    ASSERT_FALSE(pages.isEmpty()) << "the window thread took the reports while the scan ran";
    // Reports arrive in non-decreasing page order. PrintToString puts the whole list in the
    // failure message.
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()))
        << ::testing::PrintToString(std::vector<int>(pages.begin(), pages.end()));
    EXPECT_GE(pages.last(), 10) << "the last report is the look for an eleventh sheet";
    EXPECT_TRUE(shownWhileScanning);
    // The progress dialog is looked up by object name under the window given to the control.
    // Either missing or hidden passes.
    auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("ScanProgress"));
    EXPECT_TRUE(!progress || !progress->isVisible()) << "the progress window goes with the scan";
    EXPECT_EQ(imaging::TiffFile(dest).pageCount(), 10);
}

TEST(ScanControl, CancelStopsTheScanAndKeepsTheFileAsItWas) {
    test::useSaneBackends("test\n");
    // Pages that take seconds to arrive, so Cancel comes while the first one
    // is still being read.
    ScanSetup{QStringLiteral("test:0"),
              {{QStringLiteral("mode"), QStringLiteral("Gray")},
               {QStringLiteral("depth"), 8},
               {QStringLiteral("resolution"), 300},
               {QStringLiteral("br-x"), 100},
               {QStringLiteral("br-y"), 100},
               {QStringLiteral("read-delay"), true},
               {QStringLiteral("read-delay-duration"), 100000}}}
        .save();
    int reports = 0;
    // Only the first report clicks the dialog's first push button, taken here as its Cancel. Later
    // reports are only counted.
    imageview::setScanProgressWatcher([&](QProgressDialog& progress, int, int) {
        if (reports++ == 0) user::click(progress.findChild<QPushButton*>());
    });
    const QString dest = test::freshDir() + QStringLiteral("/scan.tif");
    {
        // The destination is given known bytes first, so the test can show a cancelled scan leaves
        // them as they were.
        QFile before(dest);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        before.write("earlier");
    }
    SaneScanControl scan;
    scan.setDestinationFile(dest);
    // A cancel returns scanner::code::Cancelled rather than 0, with no page counted.
    EXPECT_EQ(scan.startScan(), scanner::code::Cancelled);
    imageview::setScanProgressWatcher({});
    EXPECT_GE(reports, 1);
    EXPECT_EQ(scan.pagesScanned(), 0);
    QFile after(dest);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("earlier"));
}

TEST(ScanPreferences, AFailingSourceIsReportedWhenAdvancedSettingsAreToggled) {
    test::useSaneBackends("test\n");
    test::ScriptedPrompt prompt;
    // ScriptedPrompt answers the message box the failing toggle shows below.
    imageview::ScanPreferencesDialog prefs(ScanSetup{QStringLiteral("test:0"), {}});
    auto* advanced = prefs.findChild<QCheckBox*>();
    ASSERT_NE(advanced, nullptr);
    // Row count before the toggle, to show the failed toggle leaves the form unchanged.
    const int rows = int(prefs.options().size());

    // The source is gone when the box is ticked: told it has no devices, the
    // test backend crashes on the opening, in the helper process, which the
    // program survives and words.
    const QString conf = qEnvironmentVariable("SANE_CONFIG_DIR") + QStringLiteral("/test.conf");
    {
        // The test backend's config under SANE_CONFIG_DIR is overwritten to offer zero devices, so
        // the next opening of test:0 fails.
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("number_of_devices 0\n");
    }
    // The prompt is scripted with the exact text and an OK answer. pending() turns false once that
    // message has been shown.
    prompt.answer(ui::vbOK,
                  QStringLiteral("The program that drives the scanner \"test:0\" failed while reading "
                                 "the scanner's settings: it stopped unexpectedly (SIGSEGV)."));
    user::click(advanced);
    // The config is removed right after the click, so later tests do not find the backend with
    // zero devices.
    QFile::remove(conf);

    EXPECT_FALSE(prompt.pending()) << "the failure was shown";
    EXPECT_FALSE(advanced->isChecked()) << "the box shows what the form shows";
    EXPECT_EQ(prefs.options().size(), rows);
}

TEST(ScanPreferences, ANumberTheSourceHoldsOutsideItsRangeIsKeptAsTheBoxShowsIt) {
    // SANE's test scanner starts at 0.00076 dpi, below its own range of 1 to
    // 1200: the box can only show 1.00, so 1 is what is kept and scanned.
    test::useSaneBackends("test\n");
    ScanPreferencesDialog prefs(ScanSetup{QStringLiteral("test:0"), {}});
    const QList<QDoubleSpinBox*> boxes = prefs.findChildren<QDoubleSpinBox*>(QStringLiteral("resolution"));
    ASSERT_FALSE(boxes.isEmpty());
    // The last resolution box found belongs to the current form.
    EXPECT_EQ(boxes.last()->value(), 1.0);
    double held = 0;
    for (const auto& o : prefs.options())
        if (o.name == QLatin1String("resolution")) held = o.value.toDouble();
    EXPECT_EQ(held, 1.0) << "the source holds what the box shows";
    // result() keeps just the resolution, at the 1.0 the box shows, since no other option was
    // touched.
    const ScanSetup kept = prefs.result();
    ASSERT_EQ(kept.options.size(), 1);
    EXPECT_EQ(kept.options[0].first, QStringLiteral("resolution"));
    EXPECT_EQ(kept.options[0].second.toDouble(), 1.0);
}

TEST(ScanDialogs, TextsFit) {
    test::useSaneBackends("test\n");
    const QList<scanner::DeviceInfo> sources = imageview::findSources(nullptr);
    // The test backend gives exactly two sources.
    ASSERT_EQ(sources.size(), 2);
    // expectTextsFit is handed a factory, so it builds a fresh dialog each time it needs one.
    test::expectTextsFit([&] { return new imageview::ScanSourceDialog(QString(), sources); });
    test::expectTextsFit([] {
        return new imageview::ScanPreferencesDialog(ScanSetup{QStringLiteral("test:0"), {}});
    });

    // A source reached over the network has a long name: shown whole, with
    // no scroll bar across.
    QList<scanner::DeviceInfo> remote = sources;
    // The DeviceInfo is built from name, vendor, model and type. Its row reads vendor, model, then
    // the name in parentheses, as the check below shows.
    remote << scanner::DeviceInfo{QStringLiteral("net:127.0.0.1:test:0"), QStringLiteral("Noname"),
                                  QStringLiteral("frontend-tester"), QStringLiteral("virtual device")};
    test::expectTextsFit([&] { return new imageview::ScanSourceDialog(QString(), remote); });
    ScanSourceDialog d(QString(), remote);
    d.show();
    auto* list = d.findChild<QListWidget*>(QStringLiteral("sources"));
    ASSERT_NE(list, nullptr);
    QListWidgetItem* last = list->item(list->count() - 1);
    EXPECT_EQ(last->text(), QStringLiteral("Noname frontend-tester (net:127.0.0.1:test:0)"));
    // The text's width in the list's font is below the viewport width, so the whole name is
    // visible without scrolling.
    EXPECT_LT(list->fontMetrics().horizontalAdvance(last->text()), list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}
