// A station killed at any step of a document insert or of a chain move must
// leave no row without its file and no row naming a file outside its tree.
// Each kill happens in a child process (this test program run again on the
// child case below), which the step seam stops with SIGKILL.

#include "core/records/DocumentWriter.h"
#include "core/records/VersionChains.h"
#include "core/store/StoreFiles.h"
#include "core/records/StepSeam.h"
#include "platform/db/Connection.h"
#include "tests/core/data/DataFixture.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <iostream>
#include <string>

using namespace mirl;
using namespace mirl::core;

namespace {

// The child: runs one operation and dies at the step named in its
// environment. Disabled, so that it runs only when asked for by name.
TEST(StoreCrashChild, DISABLED_Run) {
    const QString op = qEnvironmentVariable("MIRL_CRASH_OP");
    const std::string step = qEnvironmentVariable("MIRL_CRASH_STEP").toStdString();
    const bool hold = qEnvironmentVariableIsSet("MIRL_CRASH_HOLD");
    seam::setStepHook([step, hold](const char* at) {
        if (step != at) return;
        if (!hold) ::raise(SIGKILL);
        // Stays at the step, alive, until told to go on.
        std::cout << "held" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    });
    db::Connection conn;
    conn.open(qEnvironmentVariable("MIRL_CRASH_DB"));
    const QString store = qEnvironmentVariable("MIRL_CRASH_STORE");
    const qint32 id = qEnvironmentVariable("MIRL_CRASH_ID").toInt();
    if (op == "insert") {
        NewDocument d;
        d.mainID = id;
        d.file = qEnvironmentVariable("MIRL_CRASH_FILE");
        d.preferredName = "doc.tif";
        writeDocument(conn, store, d);
    } else {
        const qint32 target = qEnvironmentVariable("MIRL_CRASH_TARGET").toInt();
        moveChain(conn, store, id, target);
    }
    seam::setStepHook({});
}

class CrashSafetyTest : public test::DataTest {
protected:
    // Starts the child on `op`, to die at `step` (or, with MIRL_CRASH_HOLD
    // in `more`, to wait there).
    void start(QProcess& child, const QString& op, const QString& step, qint32 id, const QVariantMap& more) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIRL_CRASH_OP", op);
        env.insert("MIRL_CRASH_STEP", step);
        env.insert("MIRL_CRASH_DB", connectionString());
        env.insert("MIRL_CRASH_STORE", s.link.ImageStoragePath);
        env.insert("MIRL_CRASH_ID", QString::number(id));
        for (auto it = more.begin(); it != more.end(); ++it)
            env.insert(it.key(), it.value().toString());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=StoreCrashChild.DISABLED_Run"});
    }
    // Runs the child; true when it was killed (at its step).
    bool killedAt(const QString& op, const QString& step, qint32 id, const QVariantMap& more = {}) {
        QProcess child;
        start(child, op, step, id, more);
        EXPECT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        if (child.exitStatus() == QProcess::NormalExit) {
            EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        }
        return child.exitStatus() == QProcess::CrashExit;
    }
    void expectSound(const QString& when) {
        EXPECT_EQ(test::fileViolations(conn(), s.link.ImageStoragePath).join('\n').toStdString(), "")
            << when.toStdString();
        EXPECT_EQ(test::chainViolations(conn()).join('\n').toStdString(), "") << when.toStdString();
    }
};

// The file a killed insert placed has no row; the next log-in removes it,
// never the file of a row nor one whose station still works on it.
TEST_P(CrashSafetyTest, AKilledInsertLeavesNoRowWithoutItsFileAndNoFileWithoutItsRow) {
    const qint32 f = addFolder();
    QFile src(test::freshDir("in") + "/scan.tif");
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    src.write("II*\0page");
    src.close();
    const QVariantMap file{{"MIRL_CRASH_FILE", src.fileName()}};
    const QString store = s.link.ImageStoragePath;
    for (const char* step : {"placed", "document", "rows"}) {
        EXPECT_TRUE(killedAt("insert", step, f, file)) << step;
        EXPECT_EQ(count("tblDocuments"), 0) << step;
        expectSound(step);
        EXPECT_EQ(test::unnamedFiles(conn(), store).size(), 1) << step;
        EXPECT_EQ(removeAbandonedPlacements(conn(), store), 1) << step;
        EXPECT_EQ(test::unnamedFiles(conn(), store), QStringList()) << step;
    }
    EXPECT_TRUE(killedAt("insert", "committed", f, file));
    EXPECT_EQ(count("tblDocuments"), 1);
    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 0) << "the file is its row's";
    EXPECT_EQ(QDir(store + ".placing").entryList(QDir::Files), QStringList()) << "its marker went";

    // A station still at work on its document: its file is left alone.
    QProcess child;
    start(child, "insert", "rows", f, {{"MIRL_CRASH_FILE", src.fileName()}, {"MIRL_CRASH_HOLD", "1"}});
    QByteArray out;
    while (!out.contains("held\n") && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("held\n")) << out.toStdString();
    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 0);
    EXPECT_EQ(test::unnamedFiles(conn(), store).size(), 1);
    child.write("go\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(count("tblDocuments"), 2);

    EXPECT_FALSE(killedAt("insert", "none", f, file));
    EXPECT_EQ(count("tblDocuments"), 3);
    EXPECT_EQ(test::unnamedFiles(conn(), store), QStringList());
    expectSound("done");
}

// A marker whose file a committed row names (its writer stopped between
// the commit and the marker's removal, or a removal whose file a row took
// again): the sweep keeps the file, whichever way the row spells its path,
// and drops the marker.
TEST_P(CrashSafetyTest, TheSweepKeepsAFileThatACommittedRowNames) {
    const qint32 f = addFolder();
    const QString store = s.link.ImageStoragePath;
    const QString in = test::freshDir("in");
    QStringList files;
    for (const char* name : {"kept.tif", "older.tif", "unnamed.tif"}) {
        QFile src(in + "/" + name);
        ASSERT_TRUE(src.open(QIODevice::WriteOnly));
        src.write(name);
        src.close();
        NewDocument d;
        d.mainID = f;
        d.file = src.fileName();
        files << writeDocument(conn(), store, d).imagePath;
    }
    QString older = files[1];
    conn().exec("UPDATE tblDocPath SET ImagePath = ? WHERE ImagePath = ?", {older.replace('/', '\\'), files[1]});
    conn().exec("DELETE FROM tblDocPath WHERE ImagePath = ?", {files[2]});
    const QString markers = store + ".placing/";
    for (const QString& file : files) {
        QFile marker(markers + QString(file).replace('/', '.'));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly)) << marker.fileName().toStdString();
    }

    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 1);
    EXPECT_TRUE(QFileInfo::exists(store + files[0]));
    EXPECT_TRUE(QFileInfo::exists(store + files[1]));
    EXPECT_FALSE(QFileInfo::exists(store + files[2])) << "no row names it";
    EXPECT_EQ(QDir(markers).entryList(QDir::Files), QStringList());
}

TEST_P(CrashSafetyTest, AKilledMoveLeavesTheChainWholeInOneFolder) {
    const qint32 from = addFolder(), to = addFolder();
    const QString in = test::freshDir("in");
    qint32 chain = 0, last = 0;
    for (const char* name : {"a.tif", "b.tif"}) {
        QFile src(in + "/" + name);
        ASSERT_TRUE(src.open(QIODevice::WriteOnly));
        src.write(name);
        src.close();
        NewDocument d;
        d.mainID = from;
        d.file = src.fileName();
        d.chain = chain;
        last = writeDocument(conn(), s.link.ImageStoragePath, d).docID;
        chain = chainOf(conn(), last);
    }
    for (const char* step : {"copied", "rows"}) {
        EXPECT_TRUE(killedAt("move", step, last, {{"MIRL_CRASH_TARGET", to}})) << step;
        EXPECT_EQ(count("tblDocuments", "MainID = ?", {from}), 2) << step;
        expectSound(step);
        // The copies it made go at the next log-in.
        removeAbandonedPlacements(conn(), s.link.ImageStoragePath);
        EXPECT_EQ(test::unnamedFiles(conn(), s.link.ImageStoragePath), QStringList()) << step;
    }
    EXPECT_TRUE(killedAt("move", "committed", last, {{"MIRL_CRASH_TARGET", to}}));
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {to}), 2);
    expectSound("committed");
    EXPECT_FALSE(killedAt("move", "none", last, {{"MIRL_CRASH_TARGET", from}}));
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {from}), 2);
    expectSound("done");
}

MIRL_DB_TEST_SUITE(CrashSafetyTest);

} // namespace
