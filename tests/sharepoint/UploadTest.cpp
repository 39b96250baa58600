// Uploads from the transfer window's drop on the portal list: against the
// Apache WebDAV server for the main paths (read back with curl), against the
// in-memory portal for the error paths. No document field is defined here,
// which must not stop an upload.

#include "core/store/ConfinedPaths.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "tests/support/sharepoint/FakePortal.h"
#include "platform/ui/PeerTask.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/Upload.h"
#include "sharepoint/frmSPCreateDoc.h"
#include "tests/sharepoint/SPFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QLineEdit>
#include <QPushButton>

#include <QDir>
#include <QFile>

using namespace mirl;
using namespace mirl::sharepoint;

namespace {

// Fixture for drops on the portal list, run for SQLite only. drop builds an UploadDrop from the
// pressed local key, the selected portal node and the folder-title dialog's answer. std::nullopt
// as that answer stands for the dialog closed without Create.
class SPUploadTest : public test::SPTest {
protected:
    static UploadDrop drop(const QString& pressed, const QString& selected, std::optional<QString> title = {}) {
        UploadDrop d;
        d.pressedKey = pressed;
        d.selectedKey = selected;
        d.askFolderTitle = [title](const QString&) { return title; };
        return d;
    }
    // Lists the file names in a portal folder as the current module user. The list is sorted so
    // comparisons do not depend on the portal's order.
    QStringList names(const QString& folder) {
        QStringList out;
        for (const PortalItem& i : module().SPPortal->openFolder(folder, module().LoginUserSP, module().LoginPasswordSP).items)
            out << i.fileName;
        out.sort();
        return out;
    }
};

// Tree keys are a kind letter and an id: key('D', 7) gives D7 for a document, and key('F', 3)
// gives F3 for a folder.
QString key(char kind, qint32 n) {
    return QLatin1Char(kind) + QString::number(n);
}

TEST_P(SPUploadTest, ADocumentArrivesInTheSelectedFolderWithTitleAndAuthor) {
    // useWebDav skips the case, or fails it under CI, when no server runs.
    if (!useWebDav()) return;
    const QString root = documentsRoot(module().SPLocation);
    const QString cases = childAddress(root, QStringLiteral("Cases"));
    // Cases is made beforehand so it can be the selected node. Addresses are derived from the
    // saved location with documentsRoot and childAddress.
    module().SPPortal->createFolder(cases, {}, {}, {});
    const qint32 folder = addFolder();
    const qint32 doc = addLocalDoc(folder, QStringLiteral("memo 7.doc"), "memo bytes");

    test::ScriptedPrompt prompt;
    // One file is uploaded. showFolderAgain asks the window to refresh the selected folder, and
    // selectRoot stays off because a folder was selected.
    UploadOutcome out = upload(drop(key('D', doc), cases));
    EXPECT_EQ(out.uploaded, 1);
    EXPECT_TRUE(out.showFolderAgain);
    EXPECT_FALSE(out.selectRoot);
    const QString address = childAddress(cases, QStringLiteral("memo 7.doc"));
    EXPECT_EQ(officeProperty(address, QStringLiteral("Title")), QStringLiteral("memo 7.doc"));
    EXPECT_EQ(officeProperty(address, QStringLiteral("Author")), davUser);
    // The address is percent-encoded for curl, since the file name contains a space.
    EXPECT_EQ(curl({QUrl(address).toString(QUrl::FullyEncoded)}), QStringLiteral("memo bytes"));
    EXPECT_EQ(names(root), QStringList()) << "not to the root";

    // The same name again, in another letter case: refused, nothing replaced.
    const qint32 other = addLocalDoc(addFolder(), QStringLiteral("MEMO 7.DOC"), "other bytes");
    // Name clashes ignore letter case, so MEMO 7.DOC meets memo 7.doc. The box is titled with the
    // portal's name, and the stored bytes are unchanged.
    prompt.answer(ui::vbOK, QStringLiteral("Permission denied. Filename already exists in SharePoint.(MEMO 7.DOC)"));
    out = upload(drop(key('D', other), cases));
    EXPECT_EQ(out.uploaded, 0);
    EXPECT_EQ(prompt.boxes().last().title, QStringLiteral("SharePoint"));
    EXPECT_EQ(curl({QUrl(address).toString(QUrl::FullyEncoded)}), QStringLiteral("memo bytes"));

    // No portal node selected: the root, which the window then selects.
    out = upload(drop(key('D', other), QString()));
    EXPECT_TRUE(out.selectRoot);
    // The same document is accepted at the root, since its clash was only within Cases.
    EXPECT_EQ(names(root), QStringList{QStringLiteral("MEMO 7.DOC")});
}

TEST_P(SPUploadTest, AFolderGoesToANewFolderOrIntoAnExistingOneOnYes) {
    if (!useWebDav()) return;
    const QString root = documentsRoot(module().SPLocation);
    const qint32 folder = addFolder();
    const qint32 first = addLocalDoc(folder, QStringLiteral("a.tif"), "a1");
    addLocalDoc(folder, QStringLiteral("a_v2.tif"), "a2", first); // a second version is a document of its own
    addLocalDoc(folder, QStringLiteral("b.pdf"), "b");

    test::ScriptedPrompt prompt;
    // The title answer is nullopt, so nothing is made. The selected key Server stands for the
    // root, as the later Batch 1 under root shows.
    EXPECT_EQ(upload(drop(key('F', folder), QStringLiteral("Server"), std::nullopt)).uploaded, 0)
        << "the title dialog closed without Create";
    EXPECT_TRUE(names(root).isEmpty());

    UploadOutcome out = upload(drop(key('F', folder), QStringLiteral("Server"), QStringLiteral("Batch 1")));
    // All three documents go, with the second version counted as a file of its own.
    EXPECT_EQ(out.uploaded, 3);
    const QString batch = childAddress(root, QStringLiteral("Batch 1"));
    EXPECT_EQ(names(batch), (QStringList{QStringLiteral("a.tif"), QStringLiteral("a_v2.tif"), QStringLiteral("b.pdf")}));
    EXPECT_EQ(officeProperty(childAddress(batch, QStringLiteral("b.pdf")), QStringLiteral("Title")), QStringLiteral("b.pdf"));

    // The same title in other letters: No uploads nothing; Yes passes over
    // the documents already there without a box and adds the new one.
    addLocalDoc(folder, QStringLiteral("c.txt"), "c");
    // Folder titles also clash regardless of case. The box names the title in capitals, and No
    // stops the whole drop.
    prompt.answer(ui::vbNo, QStringLiteral("Permission denied. BATCH 1 folder already exists in ") + root +
                                QStringLiteral(". Do you want to place documents into the existing folder?"));
    out = upload(drop(key('F', folder), QString(), QStringLiteral("batch 1")));
    EXPECT_EQ(out.uploaded, 0);
    EXPECT_FALSE(out.showFolderAgain);
    EXPECT_EQ(prompt.boxes().last().title, QStringLiteral("Create Folder"));
    EXPECT_EQ(prompt.boxes().last().style, ui::vbYesNo | ui::vbQuestion);
    prompt.answer(ui::vbYes, QStringLiteral("BATCH 1"));
    // On Yes only c.txt is new. The three files already there are passed over without a box, so
    // the box count stays at 2.
    out = upload(drop(key('F', folder), QString(), QStringLiteral("batch 1")));
    EXPECT_EQ(out.uploaded, 1);
    EXPECT_EQ(names(batch), (QStringList{QStringLiteral("a.tif"), QStringLiteral("a_v2.tif"), QStringLiteral("b.pdf"),
                                         QStringLiteral("c.txt")}));
    EXPECT_EQ(prompt.boxes().size(), 2);

    // Below a selected sub-folder, whatever its name.
    const QString named = childAddress(root, QStringLiteral("SharePoint"));
    module().SPPortal->createFolder(named, {}, {}, {});
    // A selected sub-folder is used as the parent even though its name matches the portal's. 4 is
    // the three earlier documents plus c.txt.
    EXPECT_EQ(upload(drop(key('F', folder), named, QStringLiteral("Inner"))).uploaded, 4);
    EXPECT_EQ(names(childAddress(named, QStringLiteral("Inner"))).size(), 4);
}

TEST_P(SPUploadTest, FailuresStopOrSkipWithTheirBoxes) {
    // The in-memory portal can force any operation to fail and records every call, so the error
    // paths need no server.
    FakePortal& p = useFake();
    const qint32 folder = addFolder();
    const qint32 doc = addLocalDoc(folder, QStringLiteral("memo.doc"), "m");
    const qint32 gone = addLocalDoc(folder, QStringLiteral("gone.doc"), "g");
    const QString goneFile = core::storeFilePath(store, core::storeFolderName(folder) + QStringLiteral("/gone.doc"));
    // Removing the store file leaves the database row, so the upload meets a document whose file
    // is missing.
    ASSERT_TRUE(QFile::remove(goneFile));

    test::ScriptedPrompt prompt;
    EXPECT_EQ(upload(drop(QString(), QString())).uploaded, 0) << "nothing pressed";

    prompt.answer(ui::vbOK, QStringLiteral("File not found ") + goneFile);
    EXPECT_EQ(upload(drop(key('D', gone), QString())).uploaded, 0);
    EXPECT_EQ(prompt.boxes().last().style, ui::vbExclamation);

    // A check that fails stops the upload: nothing is made on a guess.
    p.force(FakePortal::Op::Open, portal::Failed);
    prompt.answer(ui::vbOK, QStringLiteral("FileExists: -2147467259 - Forced failure."));
    // The failed existence check is reported as FileExists for a document drop and as FolExists
    // for a folder drop. p.calls then shows that no Create call was made.
    EXPECT_FALSE(upload(drop(key('D', doc), QString())).showFolderAgain);
    prompt.answer(ui::vbOK, QStringLiteral("FolExists: -2147467259"));
    EXPECT_EQ(upload(drop(key('F', folder), QString(), QStringLiteral("New"))).uploaded, 0);
    EXPECT_FALSE(p.calls.join(QLatin1Char(' ')).contains(QStringLiteral("Create")));
    p.clearForced();

    // A folder the portal does not make stops the drop before any document.
    p.force(FakePortal::Op::CreateFolder, portal::Failed);
    prompt.answer(ui::vbOK);
    EXPECT_EQ(upload(drop(key('F', folder), QString(), QStringLiteral("New"))).uploaded, 0);
    EXPECT_EQ(prompt.boxes().last().text, QStringLiteral("UploadFolderDoc: -2147467259 - Forced failure."));
    EXPECT_FALSE(p.calls.join(QLatin1Char(' ')).contains(QStringLiteral("CreateDocument")));
    p.clearForced();

    // Without a portal the drop stops at once.
    const std::shared_ptr<Portal> portal = module().SPPortal;
    // With SPPortal reset, the drop stops at its first use of the portal and shows the DrgDrp box.
    // The portal is put back afterwards for the rest of the case.
    module().SPPortal.reset();
    prompt.answer(ui::vbOK);
    EXPECT_EQ(upload(drop(key('D', doc), QString())).uploaded, 0);
    EXPECT_EQ(prompt.boxes().last().text,
              QStringLiteral("DrgDrp: 91 - Object variable or With block variable not set"));
    module().SPPortal = portal;

    // A refused creation names its reason; the other documents still go.
    p.force(FakePortal::Op::CreateDocument, portal::PermissionDenied);
    prompt.answer(ui::vbOK, QStringLiteral("CreateDoc: -2147217911 - "));
    EXPECT_EQ(upload(drop(key('D', doc), QString())).uploaded, 0);
    p.clearForced();
    // Here the folder drop has one document whose property save fails and one whose file is gone.
    // Each gives its own box and none is counted.
    p.force(FakePortal::Op::SaveProperties, portal::Failed);
    prompt.answer(ui::vbOK, QStringLiteral("UploadDocNewFolder: -2147467259")).answer(ui::vbOK, QStringLiteral("File not found "));
    EXPECT_EQ(upload(drop(key('F', folder), QString(), QStringLiteral("Two"))).uploaded, 0);
    p.clearForced();

    // With nothing forced, the document goes to the root.
    EXPECT_EQ(upload(drop(key('D', doc), QString())).uploaded, 1);
    const FakePortal::Entry* e = p.entry(childAddress(p.root(), QStringLiteral("memo.doc")));
    ASSERT_NE(e, nullptr);
    // Author drops the domain part: for DOMAIN\name only name is stored.
    EXPECT_EQ(e->author, QStringLiteral("jdoe")) << "the user's name without the domain";
    EXPECT_EQ(e->title, QStringLiteral("memo.doc"));
    EXPECT_EQ(e->contentClass, QLatin1String(portal::kBaseDocument));
    EXPECT_EQ(e->versions, 1);
    // The folder from the failed property save was still created. It has the folder content class
    // and three classes.
    const FakePortal::Entry* two = p.entry(childAddress(p.root(), QStringLiteral("Two")));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->contentClass, QLatin1String(portal::kSmartFolder));
    EXPECT_EQ(two->contentClasses.size(), 3);
}

// The portal is the subject here, not the database.
INSTANTIATE_TEST_SUITE_P(Db, SPUploadTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

} // namespace

namespace {

// Reuses the upload fixture to check the document title dialog.
class SPCreateDocTest : public SPUploadTest {};

TEST_P(SPCreateDocTest, TheDocumentTitleDialogUploadsTheLastDocumentAgain) {
    test::expectTextsFit([] { return new frmSPCreateDoc; });
    FakePortal& p = useFake();
    const QString sub = p.addFolder(p.root(), QStringLiteral("Sub"));
    const qint32 doc = addLocalDoc(addFolder(), QStringLiteral("memo.doc"), "m");

    test::ScriptedPrompt prompt;
    // A forced CreateDocument failure into Sub makes that drop the last one, which the dialog then
    // repeats.
    p.force(FakePortal::Op::CreateDocument, portal::Failed);
    prompt.answer(ui::vbOK, QStringLiteral("CreateDoc: "));
    EXPECT_EQ(upload(drop(key('D', doc), sub)).uploaded, 0);
    p.clearForced();

    // Opened after the failure, the dialog starts empty with a 50-character limit. Create uploads
    // the document again into Sub, the folder selected at the failed drop.
    frmSPCreateDoc w;
    EXPECT_EQ(w.txtTitle->text(), QString());
    EXPECT_EQ(w.txtTitle->maxLength(), 50);
    test::user::type(w.txtTitle, QStringLiteral("Memo"));
    test::user::click(w.cmdCreate);
    ui::PeerTask::waitForAll();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // The typed Memo stays in the field, yet the portal entry's title is still the file name.
    EXPECT_EQ(w.txtTitle->text(), QStringLiteral("Memo"));
    ASSERT_NE(p.entry(childAddress(sub, QStringLiteral("memo.doc"))), nullptr) << "into the folder selected then";
    EXPECT_EQ(p.entry(childAddress(sub, QStringLiteral("memo.doc")))->title, QStringLiteral("memo.doc"));
}

INSTANTIATE_TEST_SUITE_P(Db, SPCreateDocTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

} // namespace
