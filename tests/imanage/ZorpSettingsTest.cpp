/*
 * Checks how the plug-in keeps its settings under the current-user registry key. Loading reads the
 * stored values or uses defaults, and the first value that fails to convert stops the load and
 * shows a critical box. Saving writes numbers with a leading blank and stores the password
 * enciphered. Turning remembering off removes the saved log-in. The user-facing strings depend on
 * the region setting. Each test resets the shared module and its settings root first, because
 * GetIManageSettings and SaveIManageSettings read and write module() under that root.
 */
#include "cipher/PassPhrase.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmImanage.h"
#include "platform/base/MirlError.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "windowhost/Outcomes.h"

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;
using settings::Hive;
using settings::Registry;

namespace {

// The settings root used in SetUp, plus the Zorp_0 subkey.
const QString kKey = QStringLiteral("Software\\Mirl 2004\\Zorp_0");
// The start of the settings error text; the box adds a contact address after it.
const QString kSettingsBox = QStringLiteral("Code 215: Error in Get Settings Module. Please contact ");

class ZorpSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        module() = ZorpModule{};
        module().SettingsRoot = QStringLiteral("Software\\Mirl 2004");
    }
    // ASSERT in a void helper ends only the helper, not the calling test.
    static void store(const char* name, const QString& value) {
        ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QLatin1String(name), value));
    }
    static QString stored(const char* name) {
        return Registry::get(Hive::CurrentUser, kKey, QLatin1String(name));
    }
};

TEST_F(ZorpSettingsTest, LoadingTakesTheStoredValuesOrTheirDefaults) {
    struct Stored {
        const char* name;
        const char* value;
    };
    const struct {
        const char* what;
        std::vector<Stored> values;
        // The module field values expected after loading.
        qint16 remember, type, region;
        const char* database;
        const char* destOpt;
        bool box;
    } cases[] = {
        {"a first start", {}, 0, 0, 100, "", "0", false},
        {"numbers with a blank",
         {{"iRemember", " 1"}, {"iType", " 1"}, {"iRegion", "100"}},
         1,
         1,
         100,
         "",
         "0",
         false},
        {"numbers without",
         {{"iRemember", "1"}, {"iType", "0"}, {"iDatabase", "Legal"}, {"iDestOpt", "2"}},
         1,
         0,
         100,
         "Legal",
         "2",
         false},
        // The first value that does not convert stops the loading.
        {"region not a number",
         {{"iRemember", " 1"}, {"iRegion", "abc"}, {"iDatabase", "Legal"}, {"iDestOpt", "2"}},
         1,
         0,
         100,
         "",
         "",
         true},
        {"type too big", {{"iType", "70000"}, {"iRegion", "7"}}, 0, 0, 100, "", "", true},
    };
    for (const auto& c : cases) {
        // Every value a case may set is removed first, so values from an earlier case do not carry
        // over.
        Registry::remove(Hive::CurrentUser, kKey, QStringLiteral("iType"));
        for (const char* n : {"iRemember", "iRegion", "iDatabase", "iDestOpt"})
            Registry::remove(Hive::CurrentUser, kKey, QLatin1String(n));
        for (const Stored& v : c.values)
            store(v.name, QLatin1String(v.value));
        // The module is reset before each load, so fields that a stopped load never reached keep
        // the defaults. For example, 'region not a number' reads iRemember as 1 and then stops, so
        // database and destination option stay empty instead of the '' and '0' a full load gives.
        module() = ZorpModule{};
        module().SettingsRoot = QStringLiteral("Software\\Mirl 2004");
        test::ScriptedPrompt prompt;
        if (c.box) prompt.answer(ui::vbOK, kSettingsBox);
        // settle waits for the load, including any error box.
        windowhost::settle(GetIManageSettings());
        const ZorpModule& m = module();
        EXPECT_EQ(m.iRemember, c.remember) << c.what;
        EXPECT_EQ(m.iType, c.type) << c.what;
        EXPECT_EQ(m.iRegion, c.region) << c.what;
        EXPECT_EQ(m.iDatabase, QLatin1String(c.database)) << c.what;
        EXPECT_EQ(m.iDestOpt, QLatin1String(c.destOpt)) << c.what;
        if (c.box) {
            ASSERT_EQ(prompt.boxes().size(), 1) << c.what;
            EXPECT_EQ(prompt.boxes().at(0).title, QStringLiteral("VedoDirudoz"));
            EXPECT_EQ(prompt.boxes().at(0).style, ui::vbCritical);
            EXPECT_TRUE(prompt.boxes().at(0).text.startsWith(QLatin1String("Error: "))) << c.what;
        }
    }
}

// The box text is 'Error: ' with the error number and description, then the settings message, then
// the contact address.
TEST_F(ZorpSettingsTest, TheBoxNamesTheErrorAndTheSettingsString) {
    store("iRegion", QStringLiteral("abc"));
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK);
    // Main runs the start-up load, which reads the bad region.
    windowhost::settle(Main());
    EXPECT_EQ(prompt.boxes().at(0).text, QStringLiteral("Error: 13 Type mismatch ") + kSettingsBox +
                                             QStringLiteral("support@mirl.example"));
}

TEST_F(ZorpSettingsTest, RememberedLogInIsSavedAndReadBack) {
    ZorpModule& m = module();
    m.iUserID = QStringLiteral("jdoe");
    m.iServer = QStringLiteral("dms01");
    // Leading and trailing blanks in the password survive the round trip.
    m.iPassword = QStringLiteral(" s3cret ");
    m.iRemember = 1;
    m.iType = 1;
    m.iRegion = 7;
    m.iDatabase = QStringLiteral("Legal");
    SaveIManageSettings();
    // Numbers are written with a leading blank, the same form that loading accepts.
    EXPECT_EQ(stored("iRemember"), QStringLiteral(" 1"));
    EXPECT_EQ(stored("iType"), QStringLiteral(" 1"));
    // Region is stored as 100 although the module held 7, and 100 is what loads back.
    EXPECT_EQ(stored("iRegion"), QStringLiteral("100"));
    EXPECT_EQ(stored("iDatabase"), QStringLiteral("Legal"));
    // The password is not kept in clear text.
    EXPECT_NE(stored("iPassword"), m.iPassword);
    EXPECT_EQ(cipher::decipherStored(stored("iPassword")), m.iPassword);
    // After a save with remembering on, the key holds seven values in all.
    EXPECT_EQ(Registry::valueNames(Hive::CurrentUser, kKey).size(), 7);

    m = ZorpModule{};
    m.SettingsRoot = QStringLiteral("Software\\Mirl 2004");
    windowhost::settle(GetIManageSettings());
    EXPECT_EQ(m.iUserID, QStringLiteral("jdoe"));
    EXPECT_EQ(m.iServer, QStringLiteral("dms01"));
    EXPECT_EQ(m.iPassword, QStringLiteral(" s3cret "));
    EXPECT_EQ(m.iRemember, 1);
    EXPECT_EQ(m.iType, 1);
    EXPECT_EQ(m.iRegion, 100);

    // Remembering off removes the remembered log-in, password first of all;
    // the next start finds empty boxes.
    m.iRemember = 0;
    // The changed user id is not written; with remembering off, the log-in values are removed
    // instead.
    m.iUserID = QStringLiteral("someone-else");
    SaveIManageSettings();
    for (const char* name : {"iUserID", "iServer", "iPassword", "iRemember"})
        EXPECT_FALSE(Registry::exists(Hive::CurrentUser, kKey, QLatin1String(name))) << name;
    // The database is kept whether or not remembering is on.
    EXPECT_EQ(stored("iDatabase"), QStringLiteral("Legal"));
    m = ZorpModule{};
    m.SettingsRoot = QStringLiteral("Software\\Mirl 2004");
    windowhost::settle(GetIManageSettings());
    EXPECT_EQ(m.iRemember, 0);
    EXPECT_TRUE(m.iPassword.isEmpty());
}

TEST_F(ZorpSettingsTest, StringsFollowTheRegion) {
    EXPECT_EQ(regionString(116), QStringLiteral("Upload to iManage"));
    EXPECT_EQ(LoadResString(214).left(53),
              QStringLiteral("Code 214: Error in Startup Process. Please contact su"));
    module().iRegion = 7;
    // Region 7 has no strings, so regionString raises the error numbered 326.
    EXPECT_EQ(test::errorOf([] { regionString(116); }), 326);
    // LoadResString throws MirlError when the id is not in the table.
    try {
        LoadResString(123);
        ADD_FAILURE() << "a missing string was found";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Resource with identifier '123' not found"));
    }
    // With a region that has no strings, the start-up box still says what failed.
    store("iRegion", QStringLiteral("x"));
    // The expected text keeps the type-mismatch part, but ends with the failed lookup of string
    // 122 instead of the settings message.
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK,
                  QStringLiteral("Error: 13 Type mismatch Resource with identifier '122' not found"));
    windowhost::settle(GetIManageSettings());
}

TEST_F(ZorpSettingsTest, DialogTextsFit) {
    // A fresh dialog is built for each fit check.
    test::expectTextsFit([] { return new frmImanage; });
}

} // namespace
