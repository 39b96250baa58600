// The TIFF import dialog's direct import without its window, on both
// database kinds: the listed files joined in list order into a new file of
// the folder's store directory, named in the hand-over, and a failure that
// leaves nothing behind.

#include "core/Session.h"
#include "core/store/ImageStore.h"
#include "records/DocumentImport.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace mirl;

namespace {

class DocumentImportTest : public test::WorkspaceRowsTest {
protected:
    // Stops early if the base fixture skipped or failed, so the rest runs only with a working
    // session. a.tif holds page id 1 and b.tif holds pages 2 and 3, so the page order of a joined
    // file shows the order its inputs were taken in.
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        outside = test::freshDir(QStringLiteral("outside"));
        test::writePages(outside + QStringLiteral("/a.tif"), {1});
        test::writePages(outside + QStringLiteral("/b.tif"), {2, 3});
        folder = addFolder();
    }
    QStringList storeFiles() {
        return QDir(store + core::GetDocFolder(s().link, folder)).entryList({QStringLiteral("*.tif")}, QDir::Files);
    }
    QStringList tempJoins() {
        return QDir(s().link.SystemTempPath).entryList({QStringLiteral("i*.tif")}, QDir::Files);
    }
    QString file(const char* name) const { return outside + QLatin1Char('/') + QLatin1String(name); }
    QString outside;
    qint32 folder = 0;
};

TEST_P(DocumentImportTest, TheListedFilesAreJoinedInListOrderIntoTheFoldersStoreDirectory) {
    const QStringList before = tempJoins();
    QList<int> progress;
    // The folder number is padded with spaces and the list holds a blank entry; both are accepted.
    // The blank entry adds no pages, giving 2, 3, 1. Progress gets 1 then 2, once for each real
    // file.
    const core::Outcome o = records::importJoined(s(), QStringLiteral(" %1 ").arg(folder),
                                                  {file("b.tif"), QStringLiteral(" "), file("a.tif")},
                                                  [&](int n) { progress << n; });
    ASSERT_TRUE(o.isDone()) << (o.reports().empty() ? "" : o.reports().back().box.text.toStdString());
    const core::Handover& h = s().handover;
    EXPECT_EQ(h.DocFolderName, core::GetDocFolder(s().link, folder));
    // The hand-over names the first listed file as the original.
    EXPECT_EQ(h.OrigImagePath, file("b.tif"));
    EXPECT_TRUE(h.TargetFileName.startsWith(QLatin1Char('i')) && h.TargetFileName.endsWith(QStringLiteral(".tif")));
    EXPECT_EQ(h.TargetFilePath, store + h.DocFolderName + QLatin1Char('/') + h.TargetFileName);
    EXPECT_EQ(test::pageIds(h.TargetFilePath), (QList<int>{2, 3, 1}));
    EXPECT_EQ(progress, (QList<int>{1, 2}));
    EXPECT_EQ(storeFiles(), QStringList{h.TargetFileName});
    EXPECT_EQ(tempJoins(), before) << "the joined file moved into the store";
    // The direct import adds no rows to tblDocPath.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath")).toInt(), 0);
}

TEST_P(DocumentImportTest, AFailedImportIsToldAndLeavesNothingInTheStore) {
    struct Case {
        const char* name;
        QString folderNumber;
        QStringList files;
        QString box; // the start of the box
    };
    // An empty expected start matches any box text, so the two file cases check only that one
    // report exists. The store directory itself stands as a file that is no TIFF.
    const Case cases[] = {
        {"no folder number", QStringLiteral("x"), {file("a.tif")}, QStringLiteral("13 Type mismatch")},
        {"a file that is not there", QString::number(folder), {file("a.tif"), file("gone.tif")}, QString()},
        {"a file that is no TIFF", QString::number(folder), {file("a.tif"), store}, QString()},
    };
    const QStringList before = tempJoins();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a path left by an earlier case cannot hide one set by this case.
        s().handover.TargetFilePath.clear();
        const core::Outcome o = records::importJoined(s(), c.folderNumber, c.files, [](int) {});
        EXPECT_EQ(o.kind(), core::Outcome::Kind::Failed);
        ASSERT_EQ(o.reports().size(), 1u);
        EXPECT_TRUE(o.reports().back().box.text.startsWith(c.box)) << o.reports().back().box.text.toStdString();
        EXPECT_TRUE(s().handover.TargetFilePath.isEmpty());
        EXPECT_TRUE(storeFiles().isEmpty());
        EXPECT_EQ(tempJoins(), before);
    }
}

// Create Doc's file: the chosen entries joined in list order in the
// temporary folder; a failure leaves no file there and is told.
TEST_P(DocumentImportTest, CreateDocJoinsTheChosenFilesInListOrderOrLeavesNothing) {
    const QStringList before = tempJoins();
    core::Result<QString> joined = records::joinChosen(s(), {file("b.tif"), file("a.tif")});
    ASSERT_TRUE(joined.outcome.isDone());
    EXPECT_EQ(QDir::cleanPath(QFileInfo(joined.value).path()), QDir::cleanPath(s().link.SystemTempPath));
    EXPECT_EQ(test::pageIds(joined.value), (QList<int>{2, 3, 1}));
    EXPECT_EQ(tempJoins().size(), before.size() + 1);
    // Removed so the failure check below can compare the temporary folder with the snapshot taken
    // before.
    QFile::remove(joined.value);

    core::Result<QString> failed = records::joinChosen(s(), {file("a.tif"), file("gone.tif")});
    EXPECT_TRUE(failed.value.isEmpty());
    EXPECT_EQ(failed.outcome.kind(), core::Outcome::Kind::Failed);
    ASSERT_EQ(failed.outcome.reports().size(), 1u);
    // The report names the missing file.
    EXPECT_TRUE(failed.outcome.reports()[0].box.text.contains(file("gone.tif")))
        << failed.outcome.reports()[0].box.text.toStdString();
    EXPECT_EQ(tempJoins(), before);
}

MIRL_DB_TEST_SUITE(DocumentImportTest);

} // namespace
