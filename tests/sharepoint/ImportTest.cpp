// Import from the transfer window's drop on the local tree: portal documents
// become documents of the local folder with their content in the store and
// their version rows, on both database kinds.

#include "core/store/ConfinedPaths.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "tests/support/sharepoint/FakePortal.h"
#include "sharepoint/Import.h"
#include "sharepoint/SPModule.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/sharepoint/SPFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace mirl;
using namespace mirl::sharepoint;

namespace {

// Drives portal imports through the fixture's import helper, which stands in for the transfer
// window's drop. Each test then checks the document rows, version rows and store files that
// remain. One test needs a real WebDAV server and returns early without one. Another uses the fake
// portal and makes one entry fail partway through the drop. The third works on GetTempFile's
// naming of store files and its refusals. Before each call that should raise a box, the scripted
// prompt is given the expected box text and answer.
class SPImportTest : public test::SPTest {
protected:
    // Returns the literal <missing> when the file cannot be opened, so a comparison with the
    // expected bytes fails and shows that marker instead of an empty array.
    QByteArray storeFile(const QString& imagePath) {
        QFile f(core::storeFilePath(store, imagePath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    int documents() { return conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(); }
};

// Each call asks for a fresh directory, so the returned path serves as an upload source named
// `name` that no other file shares.
QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = test::freshDir(QStringLiteral("portal")) + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST_P(SPImportTest, SelectedPortalDocumentsBecomeDocumentsWithTheirFilesAndVersions) {
    // Without a server, useWebDav has already skipped or failed the test, so returning is all that
    // is left.
    if (!useWebDav()) return;
    addDocField(QStringLiteral("NAME"));
    // The import gives YEAR no value, and the row check below expects it to be null.
    addDocField(QStringLiteral("YEAR"), QStringLiteral("Integer"), 4);
    // TITLE holds 10 characters, so the portal title "Brief for the appeal" is stored as its first
    // ten characters, "Brief for ".
    addDocField(QStringLiteral("TITLE"), QStringLiteral("Text"), 10);
    const qint32 folder = addFolder();
    // This document gives the drop a document node to land on, and the row query below leaves it
    // out.
    const qint32 existing = addLocalDoc(folder, QStringLiteral("old.txt"), "old");

    // Three portal documents; the list shows them with the portal's rows.
    Portal& p = *module().SPPortal;
    const QString cases = childAddress(documentsRoot(module().SPLocation), QStringLiteral("Cases"));
    p.createFolder(cases, {}, {}, {});
    // The explicit length keeps the embedded zero bytes. A QByteArray built from a bare char
    // pointer would stop at the first zero.
    const QByteArray tiff("II*\0\x08\0\0\0 page \xff\xfe\x00", 17);
    const QByteArray doc("Brief content\r\n\x01\x02");
    p.createDocument(childAddress(cases, QStringLiteral("scan 1.TIF")), writeFile(QStringLiteral("s"), tiff), {});
    p.createDocument(childAddress(cases, QStringLiteral("O'Brien's brief.doc")), writeFile(QStringLiteral("b"), doc), {});
    p.createDocument(childAddress(cases, QStringLiteral("skip.txt")), writeFile(QStringLiteral("k"), "skip"), {});
    p.saveProperties(childAddress(cases, QStringLiteral("O'Brien's brief.doc")), QStringLiteral("Brief for the appeal"),
                     QStringLiteral("ann"));
    const PortalFolder listed = p.openFolder(cases, davUser, davPassword);
    ImportDrop drop;
    for (const PortalItem& item : listed.items)
        drop.entries << ImportEntry{item, item.fileName != QLatin1String("skip.txt")};
    ASSERT_EQ(drop.entries.size(), 3);
    QStringList progress;
    drop.progress = [&](int value, int total) { progress << progressText(value, total); };

    test::ScriptedPrompt prompt;
    // The local root and no node at all do nothing.
    drop.targetKey = QStringLiteral("Root");
    // The local root's key names no folder, so nothing is imported.
    EXPECT_EQ(import(drop).imported, 0);
    drop.targetKey.clear();
    // An empty key also names no folder, so no tree rebuild is asked for and the table still holds
    // only the one existing document.
    EXPECT_FALSE(import(drop).rebuildLocalTree);
    EXPECT_EQ(documents(), 1);

    // Dropped on a document: its folder.
    drop.targetKey = QStringLiteral("D%1").arg(existing);
    // A document key is not a folder, so the parent key carries the folder the new documents join.
    drop.targetParentKey = QStringLiteral("F%1").arg(folder);
    const ImportOutcome out = import(drop);
    EXPECT_EQ(out.imported, 2);
    EXPECT_TRUE(out.rebuildLocalTree);
    // Progress is reported once before any entry and once after each of the three entries, the
    // unselected one included: 0/3, 1/3 rounded to 33, 2/3 rounded to 67, and 3/3 as 100 percent.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("0%"), QStringLiteral("33%"), QStringLiteral("67%"),
                                     QStringLiteral("100%")}));

    // The field names are quoted through the connection's dialect, so one query text serves
    // whichever database kind the test runs on.
    const QString name = conn().dialect().quoteField(QStringLiteral("NAME"));
    const QString title = conn().dialect().quoteField(QStringLiteral("TITLE"));
    const QString year = conn().dialect().quoteField(QStringLiteral("YEAR"));
    // The maps below are keyed by the NAME value, which is the portal file name, so the rows can
    // be read in either order.
    db::Recordset rs = conn().query(QStringLiteral("SELECT d.MainID, d.") + name + QStringLiteral(", d.") + title +
                                    QStringLiteral(", d.") + year + QStringLiteral(", p.ImagePath FROM tblDocuments d "
                                    "JOIN tblDocPath p ON p.DocID = d.DocID WHERE d.DocID <> ? ORDER BY d.") + name,
                                    {existing});
    ASSERT_EQ(rs.recordCount(), 2);
    const QString dir = core::storeFolderName(folder) + QLatin1Char('/');
    QMap<QString, QByteArray> expected{{QStringLiteral("O'Brien's brief.doc"), doc}, {QStringLiteral("scan 1.TIF"), tiff}};
    QMap<QString, QString> titles{{QStringLiteral("O'Brien's brief.doc"), QStringLiteral("Brief for ")},
                                  {QStringLiteral("scan 1.TIF"), QString()}};
    // A stored name starts with i for the TIF file and f for the other, then letters and digits,
    // and keeps the portal file's extension with its case.
    QMap<QString, QString> shapes{{QStringLiteral("O'Brien's brief.doc"), QStringLiteral("^f[0-9A-Za-z]+\\.doc$")},
                                  {QStringLiteral("scan 1.TIF"), QStringLiteral("^i[0-9A-Za-z]+\\.TIF$")}};
    for (int row = 0; row < 2; ++row) {
        const QString file = rs.valueAt(row, 1).toString();
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(rs.valueAt(row, 0).toInt(), folder);
        EXPECT_EQ(rs.valueAt(row, 2).toString(), titles.value(file));
        // YEAR had no portal value, so it stays null.
        EXPECT_TRUE(rs.valueAt(row, 3).isNull());
        const QString imagePath = rs.valueAt(row, 4).toString();
        EXPECT_TRUE(imagePath.startsWith(dir)) << imagePath.toStdString();
        EXPECT_TRUE(QRegularExpression(shapes.value(file)).match(imagePath.mid(dir.size())).hasMatch())
            << imagePath.toStdString();
        EXPECT_EQ(storeFile(imagePath), expected.value(file)) << "byte for byte";
    }
    // Both checks list the rows or files that break the store's rules. Empty lists mean the
    // imported documents are laid out like any document written locally.
    EXPECT_EQ(test::chainViolations(conn()), QStringList()) << "version rows as for any new document";
    EXPECT_EQ(test::fileViolations(conn(), store), QStringList());
    // Three latest-version rows: the existing document's and the two imported ones.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblVerLatest WHERE MainID = ?"), {folder}).toInt(), 3);
}

TEST_P(SPImportTest, AFailureStopsTheDropAndKeepsWhatWasImportedBefore) {
    FakePortal& p = useFake();
    addDocField(QStringLiteral("NAME"));
    const qint32 folder = addFolder();
    // first.pdf is the only document the fake holds. gone.pdf is given an address that was never
    // created, so its download fails.
    const QString first = p.addDocument(p.root(), QStringLiteral("first.pdf"), "1");
    ImportDrop drop;
    drop.targetKey = QStringLiteral("F%1").arg(folder);
    // The third entry repeats first.pdf but is never reached, because the failure on gone.pdf ends
    // the drop.
    drop.entries << ImportEntry{PortalItem{QStringLiteral("first.pdf"), {}, {}, first}, true}
                 << ImportEntry{PortalItem{QStringLiteral("gone.pdf"), {}, {}, childAddress(p.root(), QStringLiteral("gone.pdf"))}, true}
                 << ImportEntry{PortalItem{QStringLiteral("first.pdf"), {}, {}, first}, true};

    test::ScriptedPrompt prompt;
    // The failure's box is answered with OK, and it must show the missing address and then the
    // error number.
    prompt.answer(ui::vbOK, childAddress(p.root(), QStringLiteral("gone.pdf")) + QStringLiteral(" - -2147217895 - "));
    const ImportOutcome out = import(drop);
    EXPECT_EQ(out.imported, 1);
    // One document is already in, yet no tree rebuild is asked for, because the drop ended in a
    // failure.
    EXPECT_FALSE(out.rebuildLocalTree);
    EXPECT_EQ(documents(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath")).toInt(), 1);
    // The folder's store directory holds only the first document's file, so the failed entry left
    // nothing behind.
    EXPECT_EQ(QDir(core::storeFilePath(store, core::storeFolderName(folder))).entryList(QDir::Files).size(), 1)
        << "nothing of the failed document in the store";
    EXPECT_EQ(test::chainViolations(conn()), QStringList());
}

TEST_P(SPImportTest, GetTempFileReservesANameByTheExtension) {
    const qint32 folder = addFolder();
    test::ScriptedPrompt prompt;
    // Each case pairs a portal file name with the pattern its reserved name must match. The
    // extension after the last dot keeps only letters and digits: in "odd.d/../x%oc" that is
    // "/x%oc", which becomes xoc.
    struct Case {
        const char* file;
        const char* pattern;
    } cases[] = {{"scan.tif", "^i\\w+\\.tif$"},
                 {"SCAN.TIFF", "^i\\w+\\.TIFF$"},
                 {"letter.doc", "^f\\w+\\.doc$"},
                 {"odd.d/../x%oc", "^f\\w+\\.xoc$"},
                 {"noextension", "^f\\w+$"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QString imagePath;
        // settle shows any box the outcome carries and yields the created file's path. imagePath
        // receives the store-relative path, which is the folder's store name, a slash, and the
        // file name.
        const QString path = windowhost::settle(GetTempFile(QString::fromUtf8(c.file), folder, imagePath));
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(core::storeFilePath(store, imagePath), path);
        const QString name = imagePath.section(QLatin1Char('/'), 1);
        EXPECT_EQ(imagePath.section(QLatin1Char('/'), 0, 0), core::storeFolderName(folder));
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(name).hasMatch()) << name.toStdString();
    }
    // A link in place of the folder's store folder is refused, nothing made
    // where it leads; and so is a store that names no full path.
    const qint32 linked = addFolder();
    const QString elsewhere = test::freshDir(QStringLiteral("elsewhere"));
    // The folder's store directory is a symbolic link to another directory before any name is
    // reserved in it.
    ASSERT_TRUE(QFile::link(elsewhere, core::storeFilePath(store, core::storeFolderName(linked))));
    prompt.answer(ui::vbOK, QStringLiteral("GetTempFile: SP_DLL - 76 - "));
    QString imagePath;
    // An empty path means the reservation was refused, and the link's target must still be empty
    // afterwards.
    EXPECT_EQ(windowhost::settle(GetTempFile(QStringLiteral("a.doc"), linked, imagePath)), QString());
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    // An empty image root and a relative one are both refused with the same box.
    for (const QString& root : {QString(), QStringLiteral("relative/store")}) {
        SCOPED_TRACE(root.toStdString());
        module().SPImageRoot = root;
        prompt.answer(ui::vbOK, QStringLiteral("GetTempFile: SP_DLL - 76 - "));
        EXPECT_EQ(windowhost::settle(GetTempFile(QStringLiteral("a.doc"), folder, imagePath)), QString());
    }
    // Checked in the process's working directory, which is where a relative store root would have
    // been resolved.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative"))) << "nothing made where the program runs";
}

MIRL_DB_TEST_SUITE(SPImportTest);

} // namespace
