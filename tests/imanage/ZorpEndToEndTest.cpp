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
#include "platform/imanage/DirServer.h"
#include "platform/imanage/ServerContent.h"
#include "platform/ui/ModalRunner.h"
#include "tests/workspace/WorkspaceFixture.h"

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

class ZorpEndToEnd : public test::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        qputenv("MIRL_CONNECTOR_PATH", MIRL_CONNECTOR_DIR);
        qputenv("MIRL_IMANAGE_ROOT", QFile::encodeName(root.path()));
        connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName), {});
        dirserver::create(root.path(), exampleServer(QStringLiteral("IMSERVER")));
    }
    void TearDown() override {
        module().sessionManager.reset();
        module().workingSession.reset();
        module().currentDatabase.reset();
        qunsetenv("MIRL_CONNECTOR_PATH");
        qunsetenv("MIRL_IMANAGE_ROOT");
        WorkspaceTest::TearDown();
    }
    // The id of the folder at a path of names below a database's top folder.
    QString folderId(const QString& database, const QStringList& path) {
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
int playUser(QDialog& d) {
    if (auto* picker = qobject_cast<frmChoice*>(&d)) {
        picker->List1->setCurrentItem(
            picker->List1->findItems(QStringLiteral("CORR"), Qt::MatchExactly).value(0));
        picker->cmdChoice[0]->click();
        return d.result();
    }
    auto* dlg = qobject_cast<frmImanage*>(&d);
    EXPECT_TRUE(dlg);
    if (!dlg) return 0;
    dlg->txtiServer->setText(QStringLiteral("IMSERVER"));
    dlg->txtIUserName->setText(QStringLiteral("asmith"));
    dlg->txtiPassword->setText(QStringLiteral("pw2"));
    dlg->cmdLogin->click();
    dlg->cmbiDatabase->setCurrentIndex(0);
    emit dlg->cmbiDatabase->activated(0);
    dlg->txtiAuthor->setText(QStringLiteral("jdoe"));
    dlg->cmdShowValues[1]->click();
    dlg->txtiSubClass->setText(QStringLiteral("MEMO"));
    dlg->txtiCustom[0]->setText(QStringLiteral("ACME"));
    dlg->optIWhere[2]->click();
    QTreeWidgetItem* clients = dlg->tvIFolder->topLevelItem(0)->child(0);
    dlg->tvIFolder->setCurrentItem(clients);
    dlg->tvIFolder_NodeClick(clients);
    dlg->txtINewFolder->setText(QStringLiteral("Lease 2026"));
    dlg->cmdUploadFile->click();
    return d.result();
}

TEST_P(ZorpEndToEnd, TheWorkspacesDocumentIsFiledInTheChosenNewFolder) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    const QString stored = storeTiff(folder, QStringLiteral("lease.tif"), 2);
    addFileRow(doc, stored);
    workspace::frmMainQV& w = open(folder, doc);

    QStringList shown;
    const ui::ModalHandler before = ui::setModalHandler([&shown](QDialog& d) {
        shown << d.objectName();
        return playUser(d);
    });
    w.mnuIM->trigger();
    ui::setModalHandler(before);

    EXPECT_EQ(shown, (QStringList{"frmImanage", "frmChoice"}));
    ASSERT_EQ(connectors::ConnectorHost::global().loadedFiles().size(), 1);
    EXPECT_TRUE(connectors::ConnectorHost::global().loadedFiles().first().endsWith(
        QLatin1String("connectors/Zorp.so")));
    EXPECT_EQ(module().UploadFilePath, store + stored);

    const auto docs = dirserver::documents(root.path(), QStringLiteral("IMSERVER"), QStringLiteral("MAIN"));
    ASSERT_EQ(docs.size(), 1);
    const StoredDocument& filed = docs.first();
    EXPECT_EQ(filed.attributes.value(attr::Class), QStringLiteral("CORR"));
    EXPECT_EQ(filed.attributes.value(attr::SubClass), QStringLiteral("MEMO"));
    EXPECT_EQ(filed.attributes.value(attr::Type), QStringLiteral("TIFF"));
    EXPECT_EQ(filed.attributes.value(attr::Operator), QStringLiteral("asmith"));
    EXPECT_EQ(filed.security, security::View) << "the class default";
    EXPECT_EQ(filed.originalName, QStringLiteral("lease.tif"));
    QFile copy(filed.file), original(store + stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll()) << "the server keeps a copy of the page file";
    const QString matter =
        folderId(QStringLiteral("MAIN"), {QStringLiteral("Clients"), QStringLiteral("Lease 2026")});
    ASSERT_FALSE(matter.isEmpty());
    EXPECT_EQ(filed.folderIds, QStringList{matter});
}

MIRL_DB_TEST_SUITE(ZorpEndToEnd);

} // namespace
