// The scanner dialogs and the scan control on SANE's "test" backend.

#include "platform/imageview/ScanDialogs.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ScanSetup.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace mirl;
using imageview::SaneScanControl;
using imageview::ScanSetup;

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

} // namespace

TEST(ScanControl, WithoutASourceNothingIsAvailable) {
    test::useSaneBackends("");
    SaneScanControl scan;
    EXPECT_FALSE(scan.scannerAvailable());
    scan.setDestinationFile(test::freshDir() + QStringLiteral("/x.tif"));
    EXPECT_NE(scan.startScan(), 0);
}

TEST(ScanControl, TheChosenSourceIsKeptForEveryScanControl) {
    test::useSaneBackends("test\n");
    SaneScanControl scan;
    ASSERT_TRUE(scan.scannerAvailable());
    int shown = 0;
    scan.setDialogRunner([&](QDialog& d) {
        ++shown;
        auto& sources = dynamic_cast<imageview::ScanSourceDialog&>(d);
        EXPECT_GE(sources.sourceCount(), 2);
        sources.chooseSource(QStringLiteral("test:1"));
        return int(QDialog::Accepted);
    });
    scan.selectScanner();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ScanSetup::load().source, QStringLiteral("test:1"));

    // Cancelled: the choice stays.
    scan.setDialogRunner([](QDialog& d) {
        dynamic_cast<imageview::ScanSourceDialog&>(d).chooseSource(QStringLiteral("test:0"));
        return int(QDialog::Rejected);
    });
    scan.selectScanner();
    EXPECT_EQ(ScanSetup::load().source, QStringLiteral("test:1"));
}

TEST(ScanControl, PreferencesComeFromTheSourcesOptionsAndTheNextScanUsesThem) {
    test::useSaneBackends("test\n");
    ScanSetup{QStringLiteral("test:0"), {}}.save();
    SaneScanControl scan;
    scan.setDialogRunner([](QDialog& d) {
        auto& prefs = dynamic_cast<imageview::ScanPreferencesDialog&>(d);
        bool hasModes = false;
        for (const auto& o : prefs.options())
            if (o.name == QLatin1String("mode")) hasModes = o.stringChoices.contains(QStringLiteral("Gray"));
        EXPECT_TRUE(hasModes);
        EXPECT_NE(prefs.findChild<QWidget*>(QStringLiteral("resolution")), nullptr);
        for (const auto& [name, value] : kQuickFeeder)
            prefs.setValue(name, value);
        // A value the source refuses is not kept.
        EXPECT_THROW(prefs.setValue(QStringLiteral("mode"), QStringLiteral("Infrared")), MirlError);
        return int(QDialog::Accepted);
    });
    scan.scanPreferences();
    const ScanSetup kept = ScanSetup::load();
    EXPECT_EQ(kept.source, QStringLiteral("test:0"));
    ASSERT_EQ(kept.options.size(), kQuickFeeder.size());
    EXPECT_EQ(kept.options[0].second.toString(), QStringLiteral("Gray"));

    const QString dest = test::freshDir() + QStringLiteral("/scan.tif");
    scan.setDestinationFile(dest);
    EXPECT_EQ(scan.startScan(), 0);
    const imaging::TiffFile pages(dest);
    EXPECT_EQ(pages.pageCount(), 10) << "the test feeder holds ten sheets";
    EXPECT_TRUE(pages.pageInfo(1).isBilevel());
}
