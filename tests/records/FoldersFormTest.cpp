// The folder record form "Add/Update Folders" on both database kinds, opened
// from the "Select" tree as its code opens it: the folder shown read-only,
// saving through Edit and Update back into the tree, and what a save refuses.

#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "records/DocumentRows.h"
#include "records/RegisterWindows.h"
#include "records/frmFolders.h"
#include "records/frmSelect.h"
#include "windowhost/Edition.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string>

using namespace mirl;
using records::frmFolders;
using records::frmSelect;
namespace user = test::user;

namespace {

// The window name used to find and unload the folder form.
const QString kForm = QStringLiteral("frmFolders");

// Fixture with four typed folder fields and two folders: acme with every field filled and globex
// with a client name only.
class FoldersFormTest : public test::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // Registers the record windows so that main can load frmFolders and frmSelect by name.
        records::registerWindows(registry);
        // A name with a blank: the statements must quote it.
        addFolderField(QStringLiteral("CLIENT NAME"));
        addFolderField(QStringLiteral("AMOUNT"), QStringLiteral("Integer"));
        addFolderField(QStringLiteral("DATED"), QStringLiteral("Date"));
        addFolderField(QStringLiteral("STATUS"), QStringLiteral("Text"), 10, {"Open", "Closed"});
        acme = addFolder({{"CLIENT NAME", "Acme"}, {"AMOUNT", 12}, {"DATED", QDate(2004, 3, 5)}, {"STATUS", "Closed"}});
        globex = addFolder({{"CLIENT NAME", "Globex"}});
    }
    // Both windows are unloaded after each test, so a form left open does not carry into the next
    // one.
    void TearDown() override {
        if (!IsSkipped()) {
            main().UnloadWindow(kForm);
            main().UnloadWindow(QStringLiteral("frmSelect"));
        }
        WorkspaceTest::TearDown();
    }

    // The tree window is loaded through SelectDocs the first time it is needed and reused
    // afterwards.
    frmSelect& tree() {
        if (!main().loadedWindow(QStringLiteral("frmSelect"))) main().SelectDocs();
        return *qobject_cast<frmSelect*>(main().loadedWindow(QStringLiteral("frmSelect")));
    }
    frmFolders* form() { return qobject_cast<frmFolders*>(main().loadedWindow(kForm)); }
    // Opens the form through the tree's RetrieveFolder, the way the tree itself opens it, then
    // returns the loaded form.
    frmFolders& retrieve(qint32 mainID) {
        tree().RetrieveFolder(QString::number(mainID));
        frmFolders* f = form();
        EXPECT_NE(f, nullptr);
        return *f;
    }
    QVariant stored(qint32 mainID, const QString& field) {
        return conn().scalar(QStringLiteral("SELECT %1 FROM tblMain WHERE MainID = ?")
                                 .arg(conn().dialect().quoteField(field)),
                             {mainID});
    }

    qint32 acme = 0;
    qint32 globex = 0;
};

TEST_P(FoldersFormTest, RetrieveFolderShowsThatFolderReadOnly) {
    // The current folder starts as globex, so the check below shows that retrieving acme makes
    // acme current.
    s().handover.CurrentMainID = globex;
    frmFolders& f = retrieve(acme);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Add/Update Folders"));
    EXPECT_EQ(f.folderNumber(), acme);
    EXPECT_EQ(s().handover.CurrentMainID, acme);
    EXPECT_FALSE(f.editing());

    // Field index 1 is the folder number, and the custom fields start at index 2.
    EXPECT_TRUE(f.Frame1->lblFields(1)->isHidden()) << "the folder number is no field";
    EXPECT_TRUE(f.Frame1->txtFields(1)->isHidden());
    const QStringList labels{"CLIENT NAME", "AMOUNT", "DATED", "STATUS"};
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(f.Frame1->lblFields(i + 2)->text(), labels[i]);
    EXPECT_EQ(f.Frame1->txtFields(2)->text(), QStringLiteral("Acme"));
    EXPECT_EQ(f.Frame1->txtFields(3)->text(), QStringLiteral("12"));
    EXPECT_EQ(f.Frame1->txtFields(4)->text(), QStringLiteral("03/05/2004"));
    // STATUS has an item list, so at index 5 its drop-down is shown instead of its text box.
    EXPECT_TRUE(f.Frame1->txtFields(5)->isHidden());
    EXPECT_EQ(f.Frame1->cboFields(5)->currentText(), QStringLiteral("Closed"));
    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE(f.Frame1->txtFields(i)->isReadOnly()) << i;
    EXPECT_FALSE(f.Frame1->cboFields(5)->isEnabled());
    EXPECT_EQ(f.cmdUpdate->text(), QStringLiteral("Edit"));
    EXPECT_TRUE(f.cmdUpdate->isEnabled());

    // Asked for another folder while open, the form shows that one.
    frmFolders& other = retrieve(globex);
    EXPECT_EQ(other.folderNumber(), globex);
    EXPECT_EQ(other.Frame1->txtFields(2)->text(), QStringLiteral("Globex"));
    EXPECT_EQ(other.Frame1->txtFields(3)->text(), QString());

    // A folder that is not there opens nothing and leaves the form alone.
    tree().RetrieveFolder(QStringLiteral("999"));
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->folderNumber(), globex);
    EXPECT_TRUE(prompt->boxes().isEmpty());

    // Loaded for a folder that is gone (deleted after it was made current),
    // it says so and does not open.
    main().UnloadWindow(kForm);
    s().handover.CurrentMainID = 999;
    // The expected box is queued before the window is shown, and the load returns no window.
    prompt->answer(ui::vbOK, QStringLiteral("Folder 999 no longer exists."));
    EXPECT_EQ(main().ShowWindow(kForm), nullptr);
    EXPECT_EQ(form(), nullptr);
}

TEST_P(FoldersFormTest, UpdateSavesTheFieldsClosesTheFormAndTheTreeListsTheNewValues) {
    frmSelect& t = tree();
    const QString key = QStringLiteral("F%1").arg(acme);
    ASSERT_NE(t.node(key), nullptr);
    // Tree captions have the form "FIELD:=value ^ FIELD:=value".
    EXPECT_TRUE(t.node(key)->text(0).startsWith(QStringLiteral("CLIENT NAME:=Acme ^")));

    s().rights.LogEnabled = s().rights.LogUpdate = true;
    frmFolders& f = retrieve(acme);
    user::click(f.cmdUpdate);
    ASSERT_TRUE(f.editing());
    EXPECT_EQ(f.cmdUpdate->text(), QStringLiteral("&Update"));
    EXPECT_EQ(f.cmdClose->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(f.Frame1->txtFields(2)->isReadOnly());
    EXPECT_TRUE(f.Frame1->cboFields(5)->isEnabled());

    // The typed text has blanks at both ends, and "Acme Holdings" is stored without them.
    user::type(f.Frame1->txtFields(2), QStringLiteral("  Acme Holdings "));
    user::type(f.Frame1->txtFields(3), QStringLiteral("7"));
    // An empty date box saves DATED as NULL.
    user::type(f.Frame1->txtFields(4), QString());
    user::choose(f.Frame1->cboFields(5), QStringLiteral("Open"));
    user::click(f.cmdUpdate);

    EXPECT_EQ(form(), nullptr) << "the form unloads after saving";
    EXPECT_EQ(stored(acme, QStringLiteral("CLIENT NAME")).toString(), QStringLiteral("Acme Holdings"));
    EXPECT_EQ(stored(acme, QStringLiteral("AMOUNT")).toInt(), 7);
    EXPECT_TRUE(stored(acme, QStringLiteral("DATED")).isNull());
    EXPECT_EQ(stored(acme, QStringLiteral("STATUS")).toString(), QStringLiteral("Open"));
    EXPECT_EQ(stored(globex, QStringLiteral("CLIENT NAME")).toString(), QStringLiteral("Globex"));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory WHERE Funct = "
                                           "'Desktop Client - Update Folder' AND MainID = ?"),
                            {acme})
                  .toInt(),
              1);
    ASSERT_NE(t.node(key), nullptr);
    // The caption is rebuilt from the stored values, so the emptied DATED shows as "DATED:=".
    EXPECT_EQ(t.node(key)->text(0), QStringLiteral("CLIENT NAME:=Acme Holdings ^ AMOUNT:=7 ^ DATED:= ^ STATUS:=Open"));
}

// Each case lists the box it expects, whether the form is still loaded afterwards, and the CLIENT
// NAME left stored.
TEST_P(FoldersFormTest, ASaveThatCannotBeMadeWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(frmFolders&)> edit;
        QString box;
        bool formStays;
        QString storedClient;
    };
    const QList<Case> cases{
        {"a date that is no date", [](frmFolders& f) { user::type(f.Frame1->txtFields(4), QStringLiteral("13/45/2004")); },
         QStringLiteral("Please enter a valid date in this format (mm/dd/yyyy)."), true, QStringLiteral("Acme")},
        {"a number that is no number", [](frmFolders& f) { user::type(f.Frame1->txtFields(3), QStringLiteral("x1")); },
         QStringLiteral("Please enter a valid number."), true, QStringLiteral("Acme")},
        {"every field empty",
         [](frmFolders& f) {
             for (int i = 2; i <= 4; ++i)
                 user::type(f.Frame1->txtFields(i), QString());
             // The drop-down's blank item clears it.
             user::choose(f.Frame1->cboFields(5), QStringLiteral(" "));
         },
         QStringLiteral("Cannot update.  You must fill out at least one customized field."), true,
         QStringLiteral("Acme")},
        {"changed by another user meanwhile",
         [this](frmFolders&) {
             conn().exec(QStringLiteral("UPDATE tblMain SET \"CLIENT NAME\" = 'Initech' WHERE MainID = ?"), {acme});
         },
         QStringLiteral("Another user has changed this folder."), true, QStringLiteral("Initech")},
        {"deleted meanwhile",
         [this](frmFolders&) { conn().exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), {acme}); },
         QStringLiteral("Folder %1 no longer exists.").arg(acme), false, QString()},
    };
    s().rights.LogEnabled = s().rights.LogUpdate = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmFolders& f = retrieve(acme);
        user::click(f.cmdUpdate);
        // Every case first types "Changed", so any write that got through would show in CLIENT
        // NAME.
        user::type(f.Frame1->txtFields(2), QStringLiteral("Changed"));
        c.edit(f);
        // The expected box is queued, and pending() being false afterwards shows that the save
        // raised it.
        prompt->answer(ui::vbOK, c.box);
        user::click(f.cmdUpdate);
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(stored(acme, QStringLiteral("CLIENT NAME")).toString(), c.storedClient);
        // ASSERT, because the lines below dereference form().
        ASSERT_EQ(form() != nullptr, c.formStays);
        if (c.storedClient == QLatin1String("Initech")) {
            // Shown again as stored, read-only, for the user to decide anew.
            EXPECT_FALSE(form()->editing());
            EXPECT_EQ(form()->Frame1->txtFields(2)->text(), QStringLiteral("Initech"));
            // Puts Acme back so that the later cases start from the same stored row.
            conn().exec(QStringLiteral("UPDATE tblMain SET \"CLIENT NAME\" = 'Acme' WHERE MainID = ?"), {acme});
        }
        // Unloaded each round, so the next retrieve opens a fresh form.
        main().UnloadWindow(kForm);
    }
    // No refused save in any of the cases logs an Update Folder row.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory WHERE Funct = "
                                           "'Desktop Client - Update Folder'"))
                  .toInt(),
              0);
}

TEST_P(FoldersFormTest, EditNeedsTheEditRightAndCancelShowsTheStoredValues) {
    frmFolders& f = retrieve(acme);
    user::click(f.cmdUpdate);
    user::type(f.Frame1->txtFields(2), QStringLiteral("Typed"));
    // Cancel while editing restores the stored values and stays open. A second click closes the
    // form.
    user::click(f.cmdClose);
    EXPECT_FALSE(f.editing());
    EXPECT_EQ(f.Frame1->txtFields(2)->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(f.Frame1->txtFields(2)->isReadOnly());
    EXPECT_EQ(form(), &f) << "Cancel leaves the form open";
    user::click(f.cmdClose);
    EXPECT_EQ(form(), nullptr);
    EXPECT_EQ(stored(acme, QStringLiteral("CLIENT NAME")).toString(), QStringLiteral("Acme"));

    // Without admin or edit rights, the Edit button is disabled.
    s().rights.PermAdmin = false;
    s().rights.PermEdit = false;
    frmFolders& plain = retrieve(acme);
    EXPECT_FALSE(plain.cmdUpdate->isEnabled());
    EXPECT_FALSE(plain.editing());
    main().UnloadWindow(kForm);

    s().rights.PermEdit = true;
    // The viewer edition disables Edit even with the edit right set. The full edition is restored
    // afterwards, so later tests are not affected.
    windowhost::setEdition(windowhost::Edition::Viewer);
    EXPECT_FALSE(retrieve(acme).cmdUpdate->isEnabled());
    windowhost::setEdition(windowhost::Edition::Full);
    EXPECT_TRUE(retrieve(globex).cmdUpdate->isEnabled());
}

TEST_P(FoldersFormTest, TextsFit) {
    // The form is built here directly rather than through the tree, so the current folder is set
    // first. Both the read-only layout and the editing layout are checked.
    s().handover.CurrentMainID = acme;
    test::expectTextsFit([&] { return new frmFolders(s(), main()); });
    test::expectTextsFit([&] {
        auto* f = new frmFolders(s(), main());
        f->cmdUpdateClick(); // the editing layout
        return f;
    });
}

MIRL_DB_TEST_SUITE(FoldersFormTest);

} // namespace
