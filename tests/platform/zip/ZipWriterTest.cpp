/*
 * Tests zip::writeZip by writing small files into fresh directories and archiving them, then
 * checking the result with the system's unzip and zipinfo tools. The success case takes files from
 * two directories and checks that each entry is named by the file's name alone, in list order. The
 * failure cases check the MirlError number thrown and that an archive already at the target path
 * still holds its old bytes afterwards. Both tests depend on `unzip` and `zipinfo` being on the
 * PATH.
 */
#include "platform/zip/ZipWriter.h"
#include "platform/base/MirlError.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

// Returns the path so calls can sit inside a list initialiser. A failed open is recorded as a
// non-fatal expectation, and the path is still returned.
QString writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// Runs a tool and returns its exit code; output goes to *out.
int run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A tool still running when the suite's remaining time runs out gives -1, which no exit code
    // checked here equals.
    if (!p.waitForFinished(test::msLeft())) return -1;
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

} // namespace

TEST(ZipWriter, ArchiveTestsCleanWithEntriesNamedByFileName) {
    const QString src = test::freshDir(QStringLiteral("src"));
    const QString other = test::freshDir(QStringLiteral("other"));
    // The 70000 bytes of one repeated letter deflate to a small fraction of their size. The third
    // file is empty and its name holds a space and a non-ASCII letter, so both unusual names and
    // empty entries are exercised.
    const QStringList files = {writeFile(src + QStringLiteral("/File-1.tif"), QByteArray(70000, 'a')),
                               writeFile(other + QStringLiteral("/File-2.pdf"), "%PDF-1.4 tiny"),
                               writeFile(src + QStringLiteral("/File 3 é.txt"), "")};
    const QString zipPath = test::freshDir(QStringLiteral("out")) + QStringLiteral("/MirlFiles.zip");
    // An archive already at the target must be replaced, not appended to or refused.
    writeFile(zipPath, "an older archive");

    zip::writeZip(files, zipPath);

    QString out;
    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-t"), zipPath}, &out), 0) << out.toStdString();
    ASSERT_EQ(run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zipPath}, &out), 0);
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("File-1.tif"), QStringLiteral("File-2.pdf"),
                           QStringLiteral("File 3 é.txt")}));
    EXPECT_LT(QFile(zipPath).size(), 70000) << "entries are deflated";
    // The archive must not leave a ".part" file beside it.
    EXPECT_FALSE(QFile::exists(zipPath + QStringLiteral(".part")));
}

TEST(ZipWriter, BadListFailsAndKeepsTheOldArchive) {
    const QString a = test::freshDir(QStringLiteral("a"));
    const QString b = test::freshDir(QStringLiteral("b"));
    const QString zipPath = test::freshDir(QStringLiteral("out")) + QStringLiteral("/MirlFiles.zip");
    writeFile(zipPath, "old");
    // The first case lists a file that does not exist. The second lists two files from different
    // directories that share a name, which would become two entries with the same name.
    struct Case {
        QStringList files;
        long number;
    } cases[] = {
        {{writeFile(a + QStringLiteral("/x.tif"), "1"), a + QStringLiteral("/missing.tif")},
         err::FileNotFound},
        {{writeFile(a + QStringLiteral("/same.tif"), "1"), writeFile(b + QStringLiteral("/same.tif"), "2")},
         err::FileAlreadyExists},
    };
    for (const Case& c : cases) {
        try {
            zip::writeZip(c.files, zipPath);
            // If no error is thrown, the failure is noted and the loop still checks that the old
            // archive is unchanged.
            ADD_FAILURE() << "no error for " << c.files.join(QLatin1Char(',')).toStdString();
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), c.number);
        }
        QFile f(zipPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old"));
    }
    // A target inside a directory that does not exist must throw as well.
    EXPECT_THROW(zip::writeZip({a + QStringLiteral("/x.tif")}, QStringLiteral("/nonexistent-dir/z.zip")),
                 MirlError);
}
