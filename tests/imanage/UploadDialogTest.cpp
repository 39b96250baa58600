/*
 * Tests the interactive upload dialog against the fixture's in-memory server: standard and trusted
 * log-ins and their failures, database choice filling captions, file type and the folder tree,
 * remembered log-ins in settings, destination options, the destination path label, and filing a
 * document. Each test opens a dialog with the fixture's open(), logs in with logIn and picks a
 * database by index with chooseDatabase. Controls are driven through test::user, so the dialog's
 * own handlers run. ScriptedPrompt answers and records every message box shown while it is in
 * scope, and failNext makes a single named server call fail.
 */
#include "imanage/DialogRules.h"
#include "platform/base/MirlError.h"
#include "imserver/ServerContent.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "tests/imanage/ImanageDialogFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using namespace mirl;
using namespace mirl::imanage;
using settings::Hive;
using settings::Registry;

namespace {

using DialogTest = test::ImanageDialogTest;

// Each successful log-in appends " Login Successful" to this caption, and a refused one appends "
// - " and the server's text.
const QString kCaption = QStringLiteral("Upload to iManage");

// Returns the combo box's item texts in list order.
QStringList listed(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Returns the texts of a node's direct children only, in order; deeper levels are not visited.
QStringList children(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// Returns the first direct child whose text matches exactly, or nullptr when none does, which
// callers check with ASSERT_TRUE.
QTreeWidgetItem* child(QTreeWidgetItem* node, const QString& text) {
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == text) return node->child(i);
    return nullptr;
}

TEST_F(DialogTest, StandardLogInListsTheDatabasesAndEnablesTheProfile) {
    auto dlg = open();
    EXPECT_EQ(dlg->windowTitle(), kCaption);
    EXPECT_TRUE(dlg->Option1[1]->isChecked());
    // Before a log-in, every profile row from 1 up is disabled. Row 0 is not checked here.
    for (int r = 1; r < kProfileRows; ++r)
        EXPECT_FALSE(dlg->profileBox(r)->isEnabled()) << r;
    EXPECT_FALSE(dlg->cmdShowValues[0]->isEnabled());

    logIn(*dlg);
    EXPECT_EQ(listed(dlg->cmbiDatabase), (QStringList{"MAIN", "ARCHIVE", "LEGAL"}));
    // The list is filled but nothing is selected, so the upload button stays disabled until
    // chooseDatabase picks an entry.
    EXPECT_EQ(dlg->cmbiDatabase->currentIndex(), -1) << "no database is chosen yet";
    EXPECT_EQ(dlg->windowTitle(), kCaption + QStringLiteral(" Login Successful"));
    for (int r = 1; r < kProfileRows; ++r)
        EXPECT_TRUE(dlg->profileBox(r)->isEnabled()) << r;
    EXPECT_TRUE(dlg->cmdShowValues[20]->isEnabled());
    EXPECT_FALSE(dlg->cmdUploadFile->isEnabled()) << "enabled by a database choice";
    // Option1[1], the standard log-in, stores iType 1. The trusted log-in in the next test stores
    // 0.
    EXPECT_EQ(module().iType, 1);
    EXPECT_EQ(module().workingSession->userId(), QStringLiteral("jdoe"));

    // A second log-in empties the list and the log-in's boxes, keeps file
    // type, description and comments, and says it succeeded once more.
    test::user::type(dlg->txtiAuthor, QStringLiteral("jdoe"));
    test::user::type(dlg->txtiCustom[2], QStringLiteral("x"));
    test::user::type(dlg->txtiDescription, QStringLiteral("kept"));
    // The server name is trimmed before use, but its case is kept.
    test::user::type(dlg->txtiServer, QStringLiteral("  imserver "));
    test::user::click(dlg->cmdLogin);
    EXPECT_EQ(module().iServer, QStringLiteral("imserver"));
    // Logging in again to the same server replaces its session, so the manager still holds one.
    EXPECT_EQ(module().sessionManager->sessions().count(), 1) << "the earlier session of the server goes";
    EXPECT_TRUE(dlg->txtiAuthor->text().isEmpty());
    EXPECT_TRUE(dlg->txtiCustom[2]->text().isEmpty());
    EXPECT_EQ(dlg->txtiDescription->text(), QStringLiteral("kept"));
    // The caption is appended to rather than reset, so two successful log-ins show the phrase
    // twice.
    EXPECT_EQ(dlg->windowTitle(), kCaption + QStringLiteral(" Login Successful Login Successful"));
}

TEST_F(DialogTest, TrustedLogInAndFailedLogIns) {
    auto dlg = open();
    {
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Trusted Login to Server Successful !"));
        test::user::type(dlg->txtiServer, QStringLiteral("IMSERVER"));
        // Option1[0] is the trusted log-in: it needs only the server name and reports success with
        // an information box.
        test::user::click(dlg->Option1[0]);
        test::user::click(dlg->cmdLogin);
        EXPECT_EQ(ui::iconOf(prompt.boxes().at(0).style), int(ui::vbInformation));
        EXPECT_EQ(prompt.boxes().at(0).title, QStringLiteral("VedoDirudoz"));
    }
    EXPECT_EQ(listed(dlg->cmbiDatabase).size(), 3);
    EXPECT_EQ(module().iType, 0);
    EXPECT_EQ(module().workingSession->userId(), QStringLiteral("jdoe"));

    // A refused password: the caption takes the server's text, the box shows
    // number and text, and nothing works on the refused session.
    dlg = open();
    {
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral(" - "));
        logIn(*dlg, QStringLiteral("jdoe"), QStringLiteral("wrong"));
        const test::RecordedBox box = prompt.boxes().at(0);
        EXPECT_EQ(ui::iconOf(box.style), int(ui::vbCritical));
        EXPECT_TRUE(box.text.startsWith(QString::number(imerr::LoginFailed) + QStringLiteral(" - ")))
            << box.text.toStdString();
        // The caption and the server's text stay apart.
        const QString said = box.text.mid(box.text.indexOf(QStringLiteral(" - ")) + 3);
        EXPECT_FALSE(said.isEmpty());
        EXPECT_EQ(dlg->windowTitle(), kCaption + QStringLiteral(" - ") + said);
    }
    EXPECT_EQ(dlg->cmbiDatabase->count(), 0);
    EXPECT_FALSE(module().workingSession);
    // A refused log-in leaves the profile boxes disabled.
    EXPECT_FALSE(dlg->txtiAuthor->isEnabled());

    // A server that accepts the log-in without connecting: no databases, yet
    // the profile opens.
    fake->setConnectAfterLogin(false);
    logIn(*dlg);
    EXPECT_EQ(dlg->cmbiDatabase->count(), 0);
    EXPECT_TRUE(dlg->windowTitle().endsWith(QStringLiteral(" Login Successful")));
    EXPECT_TRUE(dlg->txtiAuthor->isEnabled());
    EXPECT_FALSE(dlg->cmdUploadFile->isEnabled());

    // No client to talk to.
    setSessionManagerFactory([]() -> std::shared_ptr<SessionManager> {
        throw MirlError(429, QStringLiteral("VedoDirudoz"),
                        QStringLiteral("ActiveX component can't create object"));
    });
    module().sessionManager.reset();
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK,
                  QStringLiteral("iManage DeskSite Client needs to be installed on this workstation."));
    logIn(*dlg);
    EXPECT_EQ(ui::iconOf(prompt.boxes().at(0).style), int(ui::vbExclamation));
}

// Sessions for different servers coexist, so the count is 2. The latest log-in becomes the working
// session, and the list shows only its server's databases.
TEST_F(DialogTest, TheLastLogInIsTheOneTheDialogWorksOn) {
    ServerContent second;
    second.name = QStringLiteral("DMS2");
    second.users = {UserAccount{QStringLiteral("jdoe"), QStringLiteral("other"), {}, QStringLiteral("Jane")}};
    DatabaseContent only;
    only.name = QStringLiteral("BRANCH");
    second.databases = {only};
    fake->addServer(second);

    auto dlg = open();
    logIn(*dlg);
    logIn(*dlg, QStringLiteral("jdoe"), QStringLiteral("other"), QStringLiteral("DMS2"));
    EXPECT_EQ(module().sessionManager->sessions().count(), 2);
    EXPECT_EQ(listed(dlg->cmbiDatabase), QStringList{"BRANCH"});
    EXPECT_EQ(module().workingSession->serverName(), QStringLiteral("DMS2"));
}

TEST_F(DialogTest, ChoosingADatabaseReadsItsCaptionsFileTypeAndFolders) {
    // The file name's extension sets the file type when a database is chosen. For "brief.PDF",
    // LEGAL maps PDF to ACROBAT, which replaces the typed "typed".
    auto dlg = open(QStringLiteral("brief.PDF"));
    logIn(*dlg);
    test::user::type(dlg->txtiFileType, QStringLiteral("typed"));
    chooseDatabase(*dlg, 2); // LEGAL
    EXPECT_EQ(module().currentDatabase->name(), QStringLiteral("LEGAL"));
    EXPECT_TRUE(dlg->cmdUploadFile->isEnabled());
    EXPECT_EQ(dlg->txtiFileType->text(), QStringLiteral("ACROBAT"));
    EXPECT_EQ(dlg->lblDS[12]->text(), QStringLiteral("Court:")) << "its field list says Custom5";
    EXPECT_EQ(dlg->lblDS[6]->text(), QStringLiteral("Title:"));
    EXPECT_EQ(dlg->lblDS[1]->text(), QStringLiteral("Author:"));
    QTreeWidgetItem* root = dlg->tvIFolder->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("iManage"));
    EXPECT_EQ(children(root), (QStringList{"Cases", "Opinions"}));

    // Another database: its captions over the ones before, its folders only,
    // and a file type it does not know empties the box.
    chooseDatabase(*dlg, 1); // ARCHIVE
    // ARCHIVE sets the author caption to "Owner:", while "Court:" from LEGAL stays because ARCHIVE
    // supplies no caption for that label. ARCHIVE has no type for PDF, so the box is emptied.
    EXPECT_EQ(dlg->lblDS[1]->text(), QStringLiteral("Owner:"));
    EXPECT_EQ(dlg->lblDS[12]->text(), QStringLiteral("Court:"));
    EXPECT_TRUE(dlg->txtiFileType->text().isEmpty());
    EXPECT_EQ(dlg->tvIFolder->topLevelItemCount(), 1);
    EXPECT_EQ(children(dlg->tvIFolder->topLevelItem(0)), QStringList{"Old"});

    // A failing field list: the box shows number and text; what came before stays.
    fake->failNext(QStringLiteral("fieldList"), imerr::ServerFailed, QStringLiteral("disk full"));
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QString::number(imerr::ServerFailed) + QStringLiteral(" - disk full"));
    chooseDatabase(*dlg, 0);
    EXPECT_EQ(dlg->txtiFileType->text(), QStringLiteral("ACROBAT")) << "MAIN knows PDF too";
    EXPECT_TRUE(dlg->cmdUploadFile->isEnabled());

    // The window's lookups of a database's classes and types, and of a
    // custom value.
    Database& main = *module().currentDatabase;
    // DisplayDocClasses gives the class names in the database's order. DisplayDocTypes starts with
    // the TIF entry in the filter format checked at the end of PathLabelAndFileFilterRules.
    EXPECT_EQ(frmImanage::DisplayDocClasses(main), (QStringList{"DOC", "CORR", "CONTRACT"}));
    EXPECT_TRUE(frmImanage::DisplayDocTypes(main).startsWith(QStringLiteral("Scanned image (*.TIF)|*.TIF|")));
    // A null QVariant gives an empty string, and a string value comes back unchanged.
    EXPECT_EQ(frmImanage::GetCustomValue(QVariant()), QString());
    EXPECT_EQ(frmImanage::GetCustomValue(QStringLiteral("ACME")), QStringLiteral("ACME"));
}

TEST_F(DialogTest, RememberedLogInFillsTheBoxesAndUntickingRemovesIt) {
    // The remembered log-in is kept under this key, apart from pollSettingsRoot; cancelling the
    // dialog writes it or removes it.
    const QString key = QStringLiteral("Software\\Mirl 2004\\Zorp_0");
    module().iRemember = 1;
    module().iUserID = QStringLiteral("jdoe");
    module().iPassword = QStringLiteral("secret");
    module().iServer = QStringLiteral("IMSERVER");
    auto dlg = open();
    EXPECT_EQ(dlg->txtIUserName->text(), QStringLiteral("jdoe"));
    EXPECT_EQ(dlg->txtiPassword->text(), QStringLiteral("secret"));
    EXPECT_EQ(dlg->txtiServer->text(), QStringLiteral("IMSERVER"));
    EXPECT_TRUE(dlg->chkIRemember->isChecked());
    EXPECT_EQ(dlg->txtiPassword->echoMode(), QLineEdit::Password);
    logIn(*dlg, QStringLiteral("jdoe"), QStringLiteral("secret"));
    test::user::click(dlg->cmdICancel);
    EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("iUserID")), QStringLiteral("jdoe"));
    // The stored password differs from the typed one, so it is not kept as typed.
    EXPECT_NE(Registry::get(Hive::CurrentUser, key, QStringLiteral("iPassword")), QStringLiteral("secret"));
    EXPECT_FALSE(dlg->isVisible());

    dlg = open();
    test::user::click(dlg->chkIRemember);
    // Unticking sets iRemember to 0 at once, and the cancel that follows deletes both stored
    // values.
    EXPECT_EQ(module().iRemember, 0);
    test::user::click(dlg->cmdICancel);
    EXPECT_FALSE(Registry::exists(Hive::CurrentUser, key, QStringLiteral("iPassword")));
    EXPECT_FALSE(Registry::exists(Hive::CurrentUser, key, QStringLiteral("iUserID")));

    // Remembering off: the boxes start empty whatever the module holds.
    module().iUserID = QStringLiteral("jdoe");
    dlg = open();
    EXPECT_TRUE(dlg->txtIUserName->text().isEmpty());
    EXPECT_FALSE(dlg->chkIRemember->isChecked());
}

TEST_F(DialogTest, DestinationOptionsEnableTheirControls) {
    // One row per destination option gives the expected enabled state of each control.
    const struct {
        int option;
        bool folders, newFolderLabel, newFolderBox, destLabel, dest;
    } cases[] = {
        {0, false, false, false, false, false},
        {1, true, false, false, false, true},
        {2, true, true, true, true, true},
    };
    auto dlg = open();
    logIn(*dlg);
    chooseDatabase(*dlg, 0);
    EXPECT_TRUE(dlg->optIWhere[0]->isChecked()) << "a database choice keeps the option";
    // The order 2, 0, 1, 2 checks each option after a different one, including a return to 2 after
    // 1, so both enabling and disabling are covered.
    for (const int order : {2, 0, 1, 2}) {
        const auto& c = cases[order];
        test::user::click(dlg->optIWhere[c.option]);
        // destinationStates is the rule the dialog applies, checked here next to the widgets
        // themselves.
        const DestinationStates rule = destinationStates(c.option);
        EXPECT_EQ(rule.folders, c.folders);
        EXPECT_EQ(dlg->fraIFolders->isEnabled(), c.folders) << c.option;
        EXPECT_EQ(dlg->tvIFolder->isEnabled(), c.folders) << c.option;
        EXPECT_EQ(dlg->lblINewFolder->isEnabled(), c.newFolderLabel) << c.option;
        EXPECT_EQ(dlg->txtINewFolder->isEnabled(), c.newFolderBox) << c.option;
        EXPECT_EQ(dlg->lblIDestLabel->isEnabled(), c.destLabel) << c.option;
        EXPECT_EQ(dlg->lblIDest->isEnabled(), c.dest) << c.option;
        // The new-folder box should show the Base colour when enabled and the Button colour when
        // disabled.
        const QPalette::ColorRole back = c.newFolderBox ? QPalette::Base : QPalette::Button;
        EXPECT_EQ(dlg->txtINewFolder->palette().color(QPalette::Base), dlg->palette().color(back))
            << c.option;
    }
}

TEST_F(DialogTest, FoldersLoadOnTheirFirstClickAndThePathLabelFollows) {
    auto dlg = open();
    logIn(*dlg);
    chooseDatabase(*dlg, 0); // MAIN: Clients (Acme, Globex), Scans
    test::user::click(dlg->optIWhere[2]);
    QTreeWidgetItem* root = dlg->tvIFolder->topLevelItem(0);
    // With the root selected, the label is the root's path followed by "\".
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\"));

    // Typing a name before a folder is chosen asks for one and hands the
    // keyboard to the folders, whose first one is then current.
    {
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Please Select a folder"));
        // Typing before a folder is chosen shows the box, moves focus to the tree and makes the
        // root the current item.
        test::user::type(dlg->txtINewFolder, QStringLiteral("N"));
    }
    EXPECT_EQ(QApplication::focusWidget(), dlg->tvIFolder);
    EXPECT_EQ(dlg->tvIFolder->currentItem(), root);
    test::user::type(dlg->txtINewFolder, QString());
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\")) << "an emptied box leaves the label";

    test::user::expand(dlg->tvIFolder, root);
    QTreeWidgetItem* clients = child(root, QStringLiteral("Clients"));
    ASSERT_TRUE(clients);
    // The first click on Clients loads its children from the server without expanding the node.
    // fraIFoldersTag takes the selected folder's id.
    test::user::click(dlg->tvIFolder, clients);
    EXPECT_EQ(children(clients), (QStringList{"Acme", "Globex"}));
    EXPECT_FALSE(clients->isExpanded());
    EXPECT_EQ(dlg->fraIFoldersTag, fake->folderId("IMSERVER", "MAIN", "Clients"));
    // The label ended in "\": the path and the (empty) name follow directly.
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\Clients"));
    // The label "iManage\Clients" has no closing "\", so the second click shows path + "\" + the
    // empty name.
    test::user::click(dlg->tvIFolder, clients);
    EXPECT_EQ(clients->childCount(), 2) << "loaded once";
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\Clients\\"));

    // The name typed joins the selected folder's path.
    test::user::type(dlg->txtINewFolder, QStringLiteral("Matter 7"));
    // The typed name is added to the label "iManage\Clients\", giving "iManage\Clients\Matter 7".
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\Clients\\Matter 7"));
    QTreeWidgetItem* acme = child(clients, QStringLiteral("Acme"));
    test::user::expand(dlg->tvIFolder, clients);
    test::user::click(dlg->tvIFolder, acme);
    // The label "...\Matter 7" does not end in "\", so clicking Acme shows its path + "\" + name.
    // Acme has no subfolders, so loading it adds no children.
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\Clients\\Acme\\Matter 7"));
    EXPECT_EQ(acme->childCount(), 0);
    test::user::click(dlg->tvIFolder, root);
    // Clicking the root always shows "iManage\" + name and clears fraIFoldersTag.
    EXPECT_EQ(dlg->lblIDest->text(), QStringLiteral("iManage\\Matter 7"));
    EXPECT_TRUE(dlg->fraIFoldersTag.isEmpty());

    // A folder the server cannot list: one box, the click ends there.
    QTreeWidgetItem* scans = child(root, QStringLiteral("Scans"));
    // The next objectById call fails. The box text carries the error number and the server's
    // description, the tag stays empty and the click goes no further.
    fake->failNext(QStringLiteral("objectById"), imerr::ObjectNotFound, QStringLiteral("no such folder"));
    test::ScriptedPrompt prompt;
    prompt.answer(
        ui::vbOK,
        QStringLiteral("Enumerate Folders Error: -2147221003 occurred. Description: no such folder"));
    test::user::click(dlg->tvIFolder, scans);
    EXPECT_TRUE(dlg->fraIFoldersTag.isEmpty());

    // Another database replaces every folder node.
    chooseDatabase(*dlg, 2);
    EXPECT_EQ(children(dlg->tvIFolder->topLevelItem(0)), (QStringList{"Cases", "Opinions"}));
}

TEST_F(DialogTest, PathLabelAndFileFilterRules) {
    const struct {
        bool root;
        const char* current;
        const char* path;
        const char* name;
        const char* shown;
    } cases[] = {
        {true, "iManage\\Clients", "iManage", "", "iManage\\"},
        {true, "iManage\\", "iManage", "New", "iManage\\New"},
        {false, "iManage\\", "iManage\\Clients", "", "iManage\\Clients"},
        {false, "iManage\\Clients", "iManage\\Clients", "", "iManage\\Clients\\"},
        {false, "x", "iManage\\A\\B", "New", "iManage\\A\\B\\New"},
        {false, "x\\", "iManage\\A\\B", "New", "iManage\\A\\BNew"},
    };
    // The rules: the root shows path + "\" + name; any other node shows path + name when the
    // current label ends in "\", and path + "\" + name when it does not. Traced: "x\" with path
    // "iManage\A\B" and name "New" gives "iManage\A\BNew".
    for (const auto& c : cases)
        EXPECT_EQ(pathAfterNodeClick(c.root, QLatin1String(c.current), QLatin1String(c.path),
                                     QLatin1String(c.name)),
                  QLatin1String(c.shown))
            << c.current << " " << c.path;
    // Each type becomes "Description (*.EXT)|*.EXT", and the entries are joined with "|" with no
    // trailing separator.
    EXPECT_EQ(
        frmImanage::DisplayDocTypes({{"TIFF", "Scanned image", "TIF"}, {"ACROBAT", "PDF document", "PDF"}}),
        QStringLiteral("Scanned image (*.TIF)|*.TIF|PDF document (*.PDF)|*.PDF"));
}

// The typed class "doc" is filed as "DOC", the .pdf file becomes ACROBAT, and txtiCustom[0] fills
// custom field 1. The new folder "Matter 7" is created under Clients, and the document is filed in
// that folder only.
TEST_F(DialogTest, UploadFilesWhereTheUserChoseWithTheChosenSecurity) {
    auto dlg = open(QStringLiteral("letter.pdf"));
    logIn(*dlg);
    chooseDatabase(*dlg, 0);
    test::user::type(dlg->txtiAuthor, QStringLiteral("jdoe"));
    test::user::type(dlg->txtiClass, QStringLiteral("doc"));
    test::user::type(dlg->txtiSecurity, QStringLiteral("Private"));
    test::user::type(dlg->txtiCustom[0], QStringLiteral("ACME"));
    test::user::click(dlg->optIWhere[2]);
    test::user::expand(dlg->tvIFolder, dlg->tvIFolder->topLevelItem(0));
    QTreeWidgetItem* clients = child(dlg->tvIFolder->topLevelItem(0), QStringLiteral("Clients"));
    test::user::click(dlg->tvIFolder, clients);
    test::user::type(dlg->txtINewFolder, QStringLiteral("Matter 7"));
    test::user::click(dlg->cmdUploadFile);
    EXPECT_FALSE(dlg->isVisible()) << "a filed document closes the dialog";
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    const auto docs = fake->documents("IMSERVER", "MAIN");
    ASSERT_EQ(docs.size(), 1);
    const StoredDocument& doc = docs.first();
    EXPECT_EQ(doc.attributes.value(attr::Class), QStringLiteral("DOC"));
    EXPECT_EQ(doc.attributes.value(attr::Type), QStringLiteral("ACROBAT"));
    EXPECT_EQ(doc.attributes.value(attr::Author), QStringLiteral("jdoe"));
    EXPECT_EQ(doc.attributes.value(attr::custom(1)), QStringLiteral("ACME"));
    EXPECT_TRUE(doc.attributes.value(attr::Description).startsWith(QStringLiteral("Zorp Upload by jdoe ")));
    EXPECT_EQ(doc.security, security::Private);
    EXPECT_EQ(doc.originalName, QStringLiteral("letter.pdf"));
    // This id exists only if the upload created the folder at that path.
    const QString matter = fake->folderId("IMSERVER", "MAIN", "Clients/Matter 7");
    ASSERT_FALSE(matter.isEmpty());
    EXPECT_EQ(doc.folderIds, QStringList{matter});
}

TEST_F(DialogTest, AnUploadThatFailsKeepsTheDialogOpen) {
    auto dlg = open();
    logIn(*dlg);
    chooseDatabase(*dlg, 0);
    dlg->show();
    {
        test::ScriptedPrompt prompt;
        // Uploading with no author or class shows this box, and the dialog stays open.
        prompt.answer(ui::vbOK, QStringLiteral("Missing Required Information"));
        test::user::click(dlg->cmdUploadFile);
        EXPECT_EQ(prompt.boxes().at(0).title, QStringLiteral("VedoDirudoz"));
    }
    EXPECT_TRUE(dlg->isVisible());

    test::user::type(dlg->txtiAuthor, QStringLiteral("jdoe"));
    test::user::type(dlg->txtiClass, QStringLiteral("DOC"));
    // The fake's import then returns no document, so the upload fails after the required fields
    // are filled, and nothing is stored.
    fake->importReturnsNothing();
    {
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbOK);
        test::user::click(dlg->cmdUploadFile);
    }
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(fake->documents("IMSERVER", "MAIN").isEmpty());
}

TEST_F(DialogTest, DialogTextsFit) {
    // The dialog is measured logged in, with MAIN chosen and option 2 set, so the folder controls
    // are enabled. release hands the dialog to expectTextsFit.
    test::expectTextsFit([this] {
        auto dlg = open();
        logIn(*dlg);
        chooseDatabase(*dlg, 0);
        test::user::click(dlg->optIWhere[2]);
        return dlg.release();
    });
}

} // namespace
