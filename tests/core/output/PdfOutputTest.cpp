/*
 * Tests PDF and zip output. ConvertPDF turns a TIFF into a PDF in the session's temporary folder.
 * GetZipFolder prepares a staging folder, and CompressFiles packs a '*'-separated file list. The
 * external pdfinfo and zipinfo tools read back what was written. Failures come back as an empty
 * result after a box that settle shows.
 */
#include "core/Session.h"
#include "core/pages/PdfOutput.h"
#include "platform/base/Folders.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Prompt.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

QString twoPageTiff(const QString& path) {
    imaging::TiffFile t;
    // Two identical blank 200x100 one-bit pages, so the PDF has to report 2 pages.
    QImage page(200, 100, QImage::Format_Mono);
    page.fill(0);
    t.appendImage(page);
    t.appendImage(page);
    t.saveAs(path);
    return path;
}

void writeText(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString pdfInfo(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    // Waits no longer than the time left for the suite, then returns whatever the tool has written
    // so far.
    p.waitForFinished(test::msLeft());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class ConvertPdfTest : public ::testing::Test {
protected:
    // The temporary folder is the process's private one, while src is made fresh for each test by
    // its member initializer.
    void SetUp() override { s.link.SystemTempPath = folders::privateTemp(); }
    core::Session s;
    QString src = test::freshDir(QStringLiteral("src"));
};

// The PDF takes the source's base name with ".pdf", and the ".TiF" extension matches in any case.
// An empty title is filled in place with the PDF's file name. Summary and keywords become Subject
// and Keywords, and Creator is the program title.
TEST_F(ConvertPdfTest, WritesThePdfInTheTemporaryFolderAndNamesAnEmptyTitle) {
    const QString tif = twoPageTiff(src + QStringLiteral("/f12.TiF"));
    QString title;
    const QString pdf =
        windowhost::settle(core::ConvertPDF(s.link, tif, title, QStringLiteral("Summary text"), QStringLiteral("k1 k2")));
    EXPECT_EQ(pdf, s.link.SystemTempPath + QStringLiteral("/f12.pdf"));
    EXPECT_EQ(title, QStringLiteral("f12.pdf"));
    const QString info = pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           2"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           f12.pdf")));
    EXPECT_TRUE(info.contains(QStringLiteral("Subject:         Summary text")));
    EXPECT_TRUE(info.contains(QStringLiteral("Keywords:        k1 k2")));
    EXPECT_TRUE(info.contains(QStringLiteral("Creator:         ") + ui::programTitle()));
}

// A source that is not a TIFF gives an empty result and leaves the title alone. No ScriptedPrompt
// is set up for it.
TEST_F(ConvertPdfTest, OtherFilesAreNotConverted) {
    writeText(src + QStringLiteral("/photo.jpg"), "jpeg");
    QString title = QStringLiteral("kept");
    EXPECT_EQ(windowhost::settle(core::ConvertPDF(s.link, src + QStringLiteral("/photo.jpg"), title, {}, {})), QString());
    EXPECT_EQ(title, QStringLiteral("kept"));
}

// A .tif whose contents are not a TIFF fails with error 321. The old PDF of the same name is
// deleted, so no stale file can pass as the result.
TEST_F(ConvertPdfTest, FailedConversionRemovesTheStalePdfAndReturnsNothing) {
    const QString stale = s.link.SystemTempPath + QStringLiteral("/i7.pdf");
    writeText(stale, "%PDF of another document");
    writeText(src + QStringLiteral("/i7.tif"), "not a tiff");
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("ConvertPDF: 321 - "));
    QString title = QStringLiteral("Doc");
    EXPECT_EQ(windowhost::settle(core::ConvertPDF(s.link, src + QStringLiteral("/i7.tif"), title, {}, {})), QString());
    EXPECT_FALSE(QFile::exists(stale));
}

// GetZipFolder makes "MirlZip" under the private temp folder and returns its path. Each later call
// deletes the plain files in it but keeps subfolders and their contents.
TEST(ZipOutput, StagingFolderIsCreatedThenEmptiedOfFilesOnly) {
    const QString expected = folders::privateTemp() + QStringLiteral("/MirlZip");
    ASSERT_EQ(windowhost::settle(core::GetZipFolder()), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    writeText(expected + QStringLiteral("/File-1.tif"), "x");
    QDir(expected).mkdir(QStringLiteral("keep"));
    writeText(expected + QStringLiteral("/keep/inner.txt"), "y");
    EXPECT_EQ(windowhost::settle(core::GetZipFolder()), expected);
    EXPECT_EQ(QDir(expected).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(QFile::exists(expected + QStringLiteral("/keep/inner.txt")));

    // A read-only file is not forced away: the preparation fails with a box.
    writeText(expected + QStringLiteral("/locked.tif"), "z");
    // With the read-only file, GetZipFolder shows a box, returns an empty path and leaves the file
    // in place.
    QFile::setPermissions(expected + QStringLiteral("/locked.tif"), QFile::ReadOwner);
    {
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("GetZipFolder: "));
        EXPECT_EQ(windowhost::settle(core::GetZipFolder()), QString());
    }
    EXPECT_TRUE(QFile::exists(expected + QStringLiteral("/locked.tif")));
}

// CompressFiles stores each entry under its bare file name, not its full path, and returns the zip
// path. When an input is missing it shows a ZipWriter 53 box, returns empty and leaves no zip file
// behind.
TEST(ZipOutput, CompressFilesPacksTheStarList) {
    const QString dir = test::freshDir(QStringLiteral("zip"));
    writeText(dir + QStringLiteral("/File-1.tif"), "one");
    writeText(dir + QStringLiteral("/File-2.doc"), "two");
    const QString zip = windowhost::settle(core::GetZipFolder()) + QStringLiteral("/MirlFiles.zip");
    EXPECT_EQ(
        windowhost::settle(core::CompressFiles(dir + QStringLiteral("/File-1.tif*") + dir + QStringLiteral("/File-2.doc"), zip)),
        zip);
    QProcess p;
    p.start(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zip});
    p.waitForFinished(test::msLeft());
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("File-1.tif"), QStringLiteral("File-2.doc")}));

    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("CompressFiles: ZipWriter - 53 - "));
    EXPECT_EQ(windowhost::settle(core::CompressFiles(dir + QStringLiteral("/gone.tif"), dir + QStringLiteral("/x.zip"))),
              QString());
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/x.zip")));
}
