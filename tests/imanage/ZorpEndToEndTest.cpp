// The workspace hands its current document to the Zorp plug-in, loaded from
// the build's connectors folder as the program loads it, which works on the
// directory server as a site without its own document-management product
// does; the user logs in, picks a class, chooses a new folder under a
// database folder and uploads.

#include "imanage/ZorpConstants.h"
#include "imanage/frmChoice.h"
#include "imanage/frmImanage.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "imserver/DirServer.h"
#include "imserver/ServerContent.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/User.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;

namespace {

// Runs on the workspace fixture with the plug-in taken from the build's connector folder and a
// directory server created in a temporary root, so the upload writes real files that the test
// reads back.
class ZorpEndToEnd : public test::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Both variables must be set before the menu action loads the plug-in. They point the
        // connector host at the build output and the directory server at the temporary root.
        qputenv("MIRL_CONNECTOR_PATH", MIRL_CONNECTOR_DIR);
        qputenv("MIRL_IMANAGE_ROOT", QFile::encodeName(root.path()));
        // An empty factory for the Zorp class name leaves creation to the library file, and the
        // test later checks that this file was loaded.
        connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName), {});
        dirserver::create(root.path(), exampleServer(QStringLiteral("IMSERVER")));
    }
    void TearDown() override {
        // The module is shared with the plug-in, so the session objects the upload left in it are
        // released before the environment and workspace are torn down.
        module().sessionManager.reset();
        module().workingSession.reset();
        module().currentDatabase.reset();
        qunsetenv("MIRL_CONNECTOR_PATH");
        qunsetenv("MIRL_IMANAGE_ROOT");
        WorkspaceTest::TearDown();
    }
    // The id of the folder at a path of names below a database's top folder.
    QString folderId(const QString& database, const QStringList& path) {
        // Opens its own session on the directory server, so the lookup does not depend on the
        // plug-in's session. It returns an empty id if the database or any name on the path is
        // missing, and where names repeat, the last match wins.
        auto manager = dirserver::sessionManager(root.path());
        auto session = manager->sessions().add(QStringLiteral("IMSERVER"));
        session->login(QStringLiteral("jdoe"), QStringLiteral("secret"));
        for (const auto& db : session->databases()) {
            if (db->name() != database) continue;
            std::shared_ptr<Folder> folder = db->topFolder();
            for (const QString& name : path) {
                std::shared_ptr<Folder> next;
                for (const auto& sub : folder->subFolders())
                    if (sub->name() == name) next = sub;
                if (!next) return {};
                folder = next;
            }
            return folder->objectId();
        }
        return {};
    }
    QTemporaryDir root;
};

// The user at the upload dialog, and at the class picker it opens.
void playUser(frmImanage* dlg) {
    test::user::type(dlg->txtiServer, QStringLiteral("IMSERVER"));
    test::user::type(dlg->txtIUserName, QStringLiteral("asmith"));
    test::user::type(dlg->txtiPassword, QStringLiteral("pw2"));
    test::user::click(dlg->cmdLogin);
    // Logging in fills the database box, and the first entry is chosen.
    test::user::choose(dlg->cmbiDatabase, dlg->cmbiDatabase->itemText(0));
    test::user::type(dlg->txtiAuthor, QStringLiteral("jdoe"));
    // The second show-values button opens the class picker, which the test scripts as a separate
    // modal.
    test::user::click(dlg->cmdShowValues[1]);
    test::user::type(dlg->txtiSubClass, QStringLiteral("MEMO"));
    test::user::type(dlg->txtiCustom[0], QStringLiteral("ACME"));
    // The third where-option files into a new folder under the folder selected in the tree.
    test::user::click(dlg->optIWhere[2]);
    test::user::expand(dlg->tvIFolder, dlg->tvIFolder->topLevelItem(0));
    // Clients is the first child of the first top-level item, and it can only be reached after
    // that item is expanded.
    QTreeWidgetItem* clients = dlg->tvIFolder->topLevelItem(0)->child(0);
    test::user::click(dlg->tvIFolder, clients);
    test::user::type(dlg->txtINewFolder, QStringLiteral("Lease 2026"));
    test::user::click(dlg->cmdUploadFile);
}

TEST_P(ZorpEndToEnd, TheWorkspacesDocumentIsFiledInTheChosenNewFolder) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    const QString stored = storeTiff(folder, QStringLiteral("lease.tif"), 2);
    addFileRow(doc, stored);
    open(folder, doc);

    {
        // The scripted modal handles the dialogs in the order they appear: the upload dialog
        // first, then the class picker it opens.
        test::ScriptedModal modal;
        modal.then(QStringLiteral("frmImanage"), [](QDialog& d) { playUser(qobject_cast<frmImanage*>(&d)); });
        modal.then(QStringLiteral("frmChoice"), [](QDialog& d) {
            auto& picker = static_cast<frmChoice&>(d);
            test::user::click(picker.List1, picker.List1->findItems(QStringLiteral("CORR"), Qt::MatchExactly).value(0));
            test::user::click(picker.cmdChoice[0]);
        });
        test::user::chooseMenu(&main(), {"File", "Upload to iManage"});
        // Exactly two modals were shown: the upload dialog and the picker.
        EXPECT_EQ(modal.shown(), 2);
    }

    // One library file was loaded, and it is the Zorp plug-in.
    ASSERT_EQ(connectors::ConnectorHost::global().loadedFiles().size(), 1);
    EXPECT_TRUE(connectors::ConnectorHost::global().loadedFiles().first().endsWith(
        QLatin1String("connectors/Zorp.so")));
    // The uploader reads this account's own copy of the stored file, never the store's name.
    EXPECT_FALSE(module().UploadFilePath.startsWith(store));
    // Only the file name is shared with the stored file.
    EXPECT_EQ(QFileInfo(module().UploadFilePath).fileName(), QFileInfo(stored).fileName());

    const auto docs = dirserver::documents(root.path(), QStringLiteral("IMSERVER"), QStringLiteral("MAIN"));
    ASSERT_EQ(docs.size(), 1);
    const StoredDocument& filed = docs.first();
    EXPECT_EQ(filed.attributes.value(attr::Class), QStringLiteral("CORR"));
    EXPECT_EQ(filed.attributes.value(attr::SubClass), QStringLiteral("MEMO"));
    EXPECT_EQ(filed.attributes.value(attr::Type), QStringLiteral("TIFF"));
    // Operator is the user who logged in at the dialog, not the author typed there.
    EXPECT_EQ(filed.attributes.value(attr::Operator), QStringLiteral("asmith"));
    EXPECT_EQ(filed.security, security::View) << "the class default";
    EXPECT_EQ(filed.originalName, QStringLiteral("lease.tif"));
    // store is the workspace's file-store root, and stored is relative to it, so their
    // concatenation is the original page file.
    QFile copy(filed.file), original(store + stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll()) << "the server keeps a copy of the page file";
    const QString matter =
        folderId(QStringLiteral("MAIN"), {QStringLiteral("Clients"), QStringLiteral("Lease 2026")});
    ASSERT_FALSE(matter.isEmpty());
    // The document sits only in the folder created during the upload, found here by walking the
    // names from MAIN's top folder.
    EXPECT_EQ(filed.folderIds, QStringList{matter});
}

MIRL_DB_TEST_SUITE(ZorpEndToEnd);

} // namespace
