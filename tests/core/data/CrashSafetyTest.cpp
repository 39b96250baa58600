// A station killed at any step of a document insert or of a chain move must
// leave no row without its file and no row naming a file outside its tree.
// Each kill happens in a child process (this test program run again on the
// child case below), which the step seam stops with SIGKILL.

#include "core/StepSeam.h"
#include "core/records/DocumentWriter.h"
#include "core/records/FolderCascade.h"
#include "core/records/VersionChains.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/DocumentFiles.h"
#include "core/store/PlacementSweep.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "tests/core/data/DataFixture.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QDateTime>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;
using namespace mirl::core;

namespace {

// The child: runs one operation and dies at the step named in its
// environment. Disabled, so that it runs only when asked for by name.
TEST(StoreCrashChild, DISABLED_Run) {
    const QString op = qEnvironmentVariable("MIRL_CRASH_OP");
    const std::string step = qEnvironmentVariable("MIRL_CRASH_STEP").toStdString();
    const bool hold = qEnvironmentVariableIsSet("MIRL_CRASH_HOLD");
    // Waits at this step first, alive, until told to go on to its end.
    const std::string holdAt = qEnvironmentVariable("MIRL_CRASH_HOLD_AT").toStdString();
    seam::setStepHook([step, hold, holdAt](const char* at) {
        if (holdAt == at) {
            std::cout << "held" << std::endl;
            std::string line;
            std::getline(std::cin, line);
        }
        if (step != at) return;
        if (!hold) ::raise(SIGKILL);
        // Stays at the step, alive, until told to go on.
        std::cout << "held" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    });
    // The machine's archive folders, as the station's machine file names them.
    if (qEnvironmentVariableIsSet("MIRL_CRASH_ARCHIVES"))
        test::nameArchiveFolders({qEnvironmentVariable("MIRL_CRASH_ARCHIVES")});
    db::Connection conn;
    conn.open(qEnvironmentVariable("MIRL_CRASH_DB"));
    const QString store = qEnvironmentVariable("MIRL_CRASH_STORE");
    const qint32 id = qEnvironmentVariable("MIRL_CRASH_ID").toInt();
    if (op == "insert") {
        NewDocument d;
        d.mainID = id;
        d.file = openOwnFile(qEnvironmentVariable("MIRL_CRASH_FILE"));
        d.preferredName = "doc.tif";
        writeDocument(conn, store, d);
    } else if (op == "deleteFolder" || op == "deleteVersion" || op == "deleteChain") {
        // A refusal is the child's answer, told on its output.
        try {
            if (op == "deleteVersion")
                deleteVersion(conn, store, id);
            else if (op == "deleteChain")
                deleteChain(conn, store, id);
            else
                for (const QString& line : deleteFolder(conn, store, id))
                    std::cout << "kept " << line.toStdString() << std::endl;
        } catch (const MirlError& e) {
            std::cout << "refused " << e.number() << " " << e.description().toStdString() << std::endl;
        }
    } else {
        const qint32 target = qEnvironmentVariable("MIRL_CRASH_TARGET").toInt();
        try {
            moveChain(conn, store, id, target);
        } catch (const MirlError& e) {
            std::cout << "refused " << e.number() << " " << e.description().toStdString() << std::endl;
        }
    }
    seam::setStepHook({});
}

// The other account asks, for each folder MIRL_FOLDERS names (";" between
// them), whether it could remove files there, and prints the answer.
TEST(RemovalRefusalChild, DISABLED_Check) {
    for (const QString& folder : qEnvironmentVariable("MIRL_FOLDERS").split(QLatin1Char(';'))) {
        try {
            FileLock::requireRemovable(QFileInfo(folder).path(), folder);
            std::cout << "removable" << std::endl;
        } catch (const MirlError& e) {
            std::cout << "refused " << e.number() << " " << e.description().toStdString() << std::endl;
        }
    }
}

// Where an account of the site may not remove files (a folder it may only
// read, a store folder made before the store was shared), it is told so in
// the words a save gets, before any removal changes a row.
TEST(RemovalRefusal, AFolderThisAccountMayNotChangeIsToldAsSuch) {
    test::OtherAccount other;
    if (!other.available()) {
        if (test::runningUnderCi()) FAIL() << other.why().toStdString();
        GTEST_SKIP() << other.why().toStdString();
    }
    struct Case {
        const char* name;
        mode_t folder;
        int lockFile; // its mode; 0: none
        const char* answer; // %1 the folder
    };
    const Case cases[] = {
        {"a folder it may only read", 0755, 0,
         "refused 70 No permission to remove files from %1: this account may not use the folder's lock file "
         "%1/.mirl-lock (Permission denied)."},
        {"a lock file made before the store was shared", 02775, 0644,
         "refused 70 No permission to remove files from %1: this account may not use the folder's lock file "
         "%1/.mirl-lock (Permission denied)."},
        {"a lock file for all in a folder it may only read", 0755, 0666,
         "refused 70 No permission to remove files from %1: this account may not write in the folder "
         "(Permission denied)."},
        {"a folder of the site's group", 02775, 0664, "removable"},
    };
    QStringList folders, expected;
    for (const Case& c : cases) {
        const QString folder = QFileInfo(test::freshDir("store")).canonicalFilePath();
        const QByteArray f = QFile::encodeName(folder);
        ASSERT_EQ(::chown(f.constData(), uid_t(-1), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(f.constData(), c.folder), 0) << c.name;
        QFile page(folder + "/a.tif");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.close();
        if (c.lockFile) {
            const QByteArray lock = QFile::encodeName(folder + "/.mirl-lock");
            QFile(QFile::decodeName(lock)).open(QIODevice::WriteOnly);
            ASSERT_EQ(::chown(lock.constData(), uid_t(-1), other.siteGroup()), 0);
            ASSERT_EQ(::chmod(lock.constData(), c.lockFile), 0) << c.name;
        }
        other.openPathTo(folder);
        folders << folder;
        expected << QString::fromLatin1(c.answer).arg(folder);
    }
    QProcessEnvironment env;
    env.insert("MIRL_FOLDERS", folders.join(';'));
    const test::ChildRun r = other.run("RemovalRefusalChild.DISABLED_Check", env, 022);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    QStringList answers;
    for (const QByteArray& line : r.output.split('\n'))
        if (line.startsWith("refused ") || line == "removable") answers << QString::fromUtf8(line);
    EXPECT_EQ(answers, expected);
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
        QStringList args{"--gtest_also_run_disabled_tests", "--gtest_filter=StoreCrashChild.DISABLED_Run"};
        // In a mount namespace of its own, where that folder is read-only.
        const QString readOnly = more.value("MIRL_CRASH_READ_ONLY").toString();
        if (readOnly.isEmpty()) {
            child.start(QCoreApplication::applicationFilePath(), args);
            return;
        }
        args.prepend(QCoreApplication::applicationFilePath());
        args = QStringList{"-m", "sh", "-c", "mount --bind -o ro \"$MIRL_CRASH_READ_ONLY\" \"$MIRL_CRASH_READ_ONLY\" "
                                               "&& exec \"$@\"",
                           "sh"} +
               args;
        child.start("unshare", args);
    }
    // Runs the child; true when it was killed (at its step). Its output
    // goes to `output` when given.
    bool killedAt(const QString& op, const QString& step, qint32 id, const QVariantMap& more = {},
                  QByteArray* output = nullptr) {
        QProcess child;
        start(child, op, step, id, more);
        EXPECT_TRUE(child.waitForFinished(test::msLeft()));
        const QByteArray out = child.readAllStandardOutput();
        if (output) *output = out;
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
    while (!out.contains("held\n") && child.waitForReadyRead(test::msLeft()))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("held\n")) << out.toStdString();
    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 0);
    EXPECT_EQ(test::unnamedFiles(conn(), store).size(), 1);
    child.write("go\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(test::msLeft()));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(count("tblDocuments"), 2);

    EXPECT_FALSE(killedAt("insert", "none", f, file));
    EXPECT_EQ(count("tblDocuments"), 3);
    EXPECT_EQ(test::unnamedFiles(conn(), store), QStringList());
    expectSound("done");
}

// A marker whose file a committed row names (its writer stopped between
// the commit and the marker's removal, or a removal whose file a row took
// again): the sweep keeps the file, whichever way the row spells a path the
// program reads as that file, live or archived, and drops the marker; a
// file no row names goes.
TEST_P(CrashSafetyTest, TheSweepKeepsAFileThatACommittedRowNames) {
    const qint32 f = addFolder();
    const QString store = s.link.ImageStoragePath;
    const QString arch = QFileInfo(test::freshDir("arch")).canonicalFilePath();
    test::nameArchiveFolders({arch});
    recordArchiveRoot(conn(), arch);
    const QString folder = storeFolderName(f);
    const QString tree[] = {store, arch + "/Images/"};
    const struct {
        const char* spelt; // the row's ImagePath: %1 the folder, %2 the file's name
        bool archived;
    } cases[] = {
        {"%1/%2", false},     {"%1\\%2", false},       {"./%1/%2", false},      {"%1//%2", false},
        {"%1/./%2", false},   {" %1/%2", false},       {"%1/%2 ", false},       {"%1/x/../%2", false},
        {".\\%1\\%2", false}, {"x/..//%1/%2/", false}, {"%1\\.\\%2", false},    {"\xa0%1/%2\t", false},
        {"./%1/%2", true},    {"%1\\%2", true},        {" %1//x/../%2 ", true},
    };
    const QVariant archDate = conn().dialect().dateValue(QDate(2004, 2, 1));
    const auto mark = [&](int inArchive, const QString& name) {
        const QString markers = tree[inArchive] + ".placing/";
        QDir().mkpath(markers);
        QFile marker(markers + folder + "." + name);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly)) << marker.fileName().toStdString();
    };
    QStringList kept;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        const QString name = QStringLiteral("page%1.tif").arg(i);
        const QString spelt = QString::fromLatin1(c.spelt).arg(folder, name);
        const qint32 doc = addDoc(f);
        conn().exec(
            "INSERT INTO tblDocPath (DocID, ImagePath, ArchPath, ArchDate, MainID) VALUES (?, ?, ?, ?, ?)",
            {doc, spelt, c.archived ? QVariant(arch) : QVariant(), c.archived ? archDate : QVariant(), f});
        kept << tree[c.archived] + folder + "/" + name;
        touch(kept.back());
        mark(c.archived, name);
        // A spelling the program reads as that file.
        const DocumentFile read =
            resolveDocumentFile(fileTrees(s.link), {spelt, c.archived ? arch : QString(), c.archived});
        EXPECT_TRUE(read.ok()) << spelt.toStdString() << ": " << read.refusal.toStdString();
    }
    for (const int inArchive : {0, 1}) {
        touch(tree[inArchive] + folder + "/unnamed.tif");
        mark(inArchive, "unnamed.tif");
    }

    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 2);
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(QFileInfo::exists(kept[i])) << cases[i].spelt;
    for (const QString& t : tree) {
        EXPECT_FALSE(QFileInfo::exists(t + folder + "/unnamed.tif")) << "no row names it";
        EXPECT_FALSE(QFileInfo::exists(t + ".placing")) << "every marker went";
    }
}

// A folder delete killed right after its commit: its rows are gone and its
// files are still there, recorded where the next log-in's sweep finds them,
// which removes them and their folder; also a file that a save put back
// meanwhile. Killed before its commit, it changed nothing, and the sweep
// keeps every file.
TEST_P(CrashSafetyTest, AFolderDeleteKilledAfterItsCommitLeavesFilesTheNextLogInRemoves) {
    const QString store = s.link.ImageStoragePath;
    const qint32 f = addFolder();
    const QString folder = storeFolderName(f);
    QStringList live;
    for (const char* name : {"a.tif", "b.tif"})
        addDoc(f, live.emplace_back(folder + "/" + name));
    // And an archived document: its copy lies in the site's archive root.
    const QString arch = QFileInfo(test::freshDir("arch")).canonicalFilePath();
    test::nameArchiveFolders({arch});
    recordArchiveRoot(conn(), arch);
    const QString archived = arch + "/Images/" + folder + "/c.tif";
    touch(archived);
    conn().exec("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?",
                {arch, conn().dialect().dateValue(QDate(2004, 2, 1)), addDoc(f, folder + "/c.tif")});
    QFile::remove(store + folder + "/c.tif");

    const QVariantMap station{{"MIRL_CRASH_ARCHIVES", arch}};
    EXPECT_TRUE(killedAt("deleteFolder", "rows", f, station));
    EXPECT_EQ(count("tblDocPath", "MainID = ?", {f}), 3) << "rolled back";
    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 0);
    for (const QString& file : live)
        EXPECT_TRUE(QFileInfo::exists(store + file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(archived));

    EXPECT_TRUE(killedAt("deleteFolder", "committed", f, station));
    EXPECT_EQ(count("tblMain", "MainID = ?", {f}) + count("tblDocPath", "MainID = ?", {f}), 0);
    EXPECT_EQ(test::unnamedFiles(conn(), store).size(), 2);
    // A save at another station that had passed its last check puts its
    // new file in place of the old one all the same.
    {
        QFile saved(store + folder + "/.a.tif.new");
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("II*\0saved after the delete");
        saved.close();
        ASSERT_EQ(std::rename(QFile::encodeName(saved.fileName()).constData(),
                              QFile::encodeName(store + live[0]).constData()),
                  0);
    }

    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 3);
    EXPECT_EQ(test::unnamedFiles(conn(), store), QStringList());
    EXPECT_FALSE(QFileInfo::exists(store + folder)) << "the folder goes with its lock file";
    EXPECT_FALSE(QFileInfo::exists(store + ".placing"));
    EXPECT_FALSE(QFileInfo::exists(archived)) << "the archived copy goes too";
    EXPECT_FALSE(QFileInfo::exists(arch + "/Images/.placing"));
}

// A sweep at another station while a removal's transaction is open finds
// the rows still naming their files: it leaves the removal's markers, so a
// remover killed right after its commit leaves files the next sweep removes.
TEST_P(CrashSafetyTest, ASweepInsideAnOpenRemovalLeavesItsMarkersForTheNextSweep) {
    const QString store = s.link.ImageStoragePath;
    const qint32 f = addFolder();
    const QString folder = storeFolderName(f);
    for (const char* name : {"a.tif", "b.tif"})
        addDoc(f, folder + "/" + name);
    QProcess child;
    start(child, "deleteFolder", "committed", f, {{"MIRL_CRASH_HOLD_AT", "rows"}});
    QByteArray out;
    while (!out.contains("held\n") && child.waitForReadyRead(test::msLeft()))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("held\n")) << out.toStdString();
    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 0);
    EXPECT_EQ(QDir(store + ".placing").entryList(QDir::Files).size(), 2) << "the removal's markers stay";
    child.write("go\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(test::msLeft()));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(count("tblMain", "MainID = ?", {f}) + count("tblDocPath", "MainID = ?", {f}), 0);
    EXPECT_EQ(test::unnamedFiles(conn(), store).size(), 2);

    EXPECT_EQ(removeAbandonedPlacements(conn(), store), 2);
    EXPECT_EQ(test::unnamedFiles(conn(), store), QStringList());
    EXPECT_FALSE(QFileInfo::exists(store + folder));
    EXPECT_FALSE(QFileInfo::exists(store + ".placing"));
}

// A removal where the store, or the archive root that holds the copies it
// would delete, is read-only to it (a mount of its own): it refuses with the
// words a save gets, before any row goes, whichever removal it is.
TEST_P(CrashSafetyTest, ARemovalThatCannotRemoveItsFilesRefusesBeforeAnyRowGoes) {
    if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "true"}) != 0) {
        if (test::runningUnderCi()) FAIL() << "no mount namespace to be had";
        GTEST_SKIP() << "a read-only mount needs root";
    }
    const QString store = s.link.ImageStoragePath;
    const QString arch = QFileInfo(test::freshDir("arch")).canonicalFilePath();
    test::nameArchiveFolders({arch});
    recordArchiveRoot(conn(), arch);
    struct Case {
        const char* op;
        bool archived; // the document's copy lies in the archive root, which is read-only
    };
    for (const Case& c : {Case{"deleteFolder", false}, Case{"deleteVersion", false}, Case{"deleteChain", false},
                          Case{"deleteFolder", true}}) {
        SCOPED_TRACE(std::string(c.op) + (c.archived ? " archived" : ""));
        const qint32 f = addFolder();
        const QString file = storeFolderName(f) + "/a.tif";
        const qint32 doc = addDoc(f, file);
        addVersion(f, doc, 1, doc, true);
        conn().exec("insert into tblArch (MainID, DocID, Arch) values (?, 0, 0)", {f});
        QString readOnly = QDir::cleanPath(store);
        QString kept = store + file;
        if (c.archived) {
            kept = arch + "/Images/" + file;
            touch(kept);
            conn().exec("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?",
                        {arch, conn().dialect().dateValue(QDate(2004, 2, 1)), doc});
            readOnly = arch;
        }
        const QString folder = QFileInfo(kept).canonicalPath();
        QByteArray out;
        EXPECT_FALSE(killedAt(c.op, "none", QString(c.op) == "deleteFolder" ? f : doc,
                              {{"MIRL_CRASH_READ_ONLY", readOnly}, {"MIRL_CRASH_ARCHIVES", arch}}, &out));
        EXPECT_TRUE(out.contains("refused 70 " + folder.toUtf8() +
                                 " is on a read-only file system: nothing can be removed there."))
            << out.toStdString();
        for (const char* table : {"tblMain", "tblDocuments", "tblDocPath", "tblArch"})
            EXPECT_EQ(count(table, "MainID = ?", {f}), 1) << table;
        EXPECT_TRUE(QFileInfo::exists(kept));
        EXPECT_FALSE(QFileInfo::exists(store + ".placing"));
        EXPECT_FALSE(QFileInfo::exists(arch + "/Images/.placing"));
    }
    // A folder without documents: its store folder alone says so.
    const qint32 empty = addFolder();
    const QString folder = QDir::cleanPath(store + storeFolderName(empty));
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray out;
    EXPECT_FALSE(killedAt("deleteFolder", "none", empty, {{"MIRL_CRASH_READ_ONLY", QDir::cleanPath(store)}}, &out));
    EXPECT_TRUE(out.contains("refused 70 " + folder.toUtf8() +
                             " is on a read-only file system: nothing can be removed there."))
        << out.toStdString();
    EXPECT_EQ(count("tblMain", "MainID = ?", {empty}), 1);
}

// A store file a deletion cannot reach once its rows went (its folder
// swapped for a link meanwhile) stays where it is, and the deletion names
// it, with why, for its box; the folder the link leads to gains nothing.
TEST_P(CrashSafetyTest, AStoreFileADeletionLeavesIsNamedForItsBox) {
    const qint32 f = addFolder();
    const QString file = storeFolderName(f) + "/a.tif";
    addDoc(f, file);
    const QString folder = QDir::cleanPath(storeFile(storeFolderName(f)));
    const QString own = test::freshDir("own");
    seam::setStepHook([&](const char* at) {
        if (std::string(at) != "committed") return;
        EXPECT_TRUE(QDir().rename(folder, folder + ".aside"));
        EXPECT_TRUE(QFile::link(own, folder));
    });
    const QStringList left = deleteFolder(conn(), s.link.ImageStoragePath, f);
    seam::setStepHook({});
    EXPECT_EQ(left, QStringList{QDir::cleanPath(storeFile(file)) +
                                " stays: The path passes through a symbolic link, which is not followed: " + folder});
    EXPECT_EQ(count("tblMain", "MainID = ?", {f}), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + ".aside/a.tif"));
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A shared store folder made sticky (mode 3775), its files another
// account's: a folder delete or a retention purge by this account could not
// remove them, so it refuses before any row goes, naming the file; where the
// files are its own it goes through. The file kind alone: the other account
// reaches no socket of the test's server, and the refusal is the files'.
class StickyStoreTest : public CrashSafetyTest {};

TEST_P(StickyStoreTest, AStickyFolderWhoseFilesAreAnotherAccountsRefusesTheFolderDelete) {
    test::OtherAccount other;
    MIRL_NEED_OTHER_ACCOUNT(other);
    const QString store = QFileInfo(s.link.ImageStoragePath).canonicalFilePath();
    const qint32 f = addFolder();
    const QString folder = store + "/" + storeFolderName(f);
    addDoc(f, storeFolderName(f) + "/a.tif");
    addDoc(f, storeFolderName(f) + "/b.tif");
    const auto share = [&](const QString& path, mode_t mode, uid_t owner = uid_t(-1)) {
        const QByteArray p = QFile::encodeName(path);
        ASSERT_EQ(::chown(p.constData(), owner, other.siteGroup()), 0) << p.constData();
        ASSERT_EQ(::chmod(p.constData(), mode), 0) << p.constData();
    };
    const QString db = connectionString().section('=', -1).section(';', 0, 0);
    share(QFileInfo(db).path(), 02770);
    share(db, 0660);
    share(store, 02775);
    share(folder, 03775);
    share(folder + "/a.tif", 0664);
    share(folder + "/b.tif", 0664, other.uid());
    other.openPathTo(folder);
    other.openPathTo(QFileInfo(db).path());
    QProcessEnvironment env;
    env.insert("MIRL_CRASH_OP", "deleteFolder");
    env.insert("MIRL_CRASH_STEP", "none");
    env.insert("MIRL_CRASH_DB", connectionString());
    env.insert("MIRL_CRASH_STORE", s.link.ImageStoragePath);
    env.insert("MIRL_CRASH_ID", QString::number(f));
    test::ChildRun r = other.run("StoreCrashChild.DISABLED_Run", env, 002);
    EXPECT_TRUE(r.output.contains("refused 70 No permission to remove files from " + folder.toUtf8() +
                                  ": in this folder only a file's owner may remove it, and a.tif belongs to another "
                                  "account."))
        << r.output.toStdString();
    for (const char* table : {"tblMain", "tblDocuments", "tblDocPath"})
        EXPECT_EQ(count(table, "MainID = ?", {f}), table == std::string("tblMain") ? 1 : 2) << table;

    share(folder + "/a.tif", 0664, other.uid());
    r = other.run("StoreCrashChild.DISABLED_Run", env, 002);
    EXPECT_FALSE(r.output.contains("refused")) << r.output.toStdString();
    EXPECT_EQ(count("tblDocPath", "MainID = ?", {f}), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "/a.tif"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/b.tif"));
}

// A batch attached to the folder (a row any writer of the database can add)
// whose folder this account may not change (here a read-only mount) does
// not stop the folder's deletion: every row goes, that batch's files stay,
// and the batch is named with the reason, in the words a save gets.
TEST_P(CrashSafetyTest, ABatchFolderThisAccountMayNotChangeDoesNotStopAFolderDelete) {
    if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "true"}) != 0) {
        if (test::runningUnderCi()) FAIL() << "no mount namespace to be had";
        GTEST_SKIP() << "a read-only mount needs root";
    }
    const qint32 f = addFolder();
    const QString file = storeFolderName(f) + "/a.tif";
    addDoc(f, file);
    const QString jobs = QFileInfo(test::freshDir("jobs")).canonicalFilePath();
    const qint64 job = conn().insertReturningId("insert into tblJobs (JobName, JobFolder) values ('Job', ?)", {jobs},
                                                "JobID");
    const qint64 batch = conn().insertReturningId(
        "insert into tblBatch (JobID, MainID, BatchName) values (?, ?, 'Forged')", {job, QString::number(f)}, "BatchID");
    const QString batchFolder = jobs + "/Images/" + storeFolderName(batch);
    touch(batchFolder + "/doc.tif");
    conn().exec("insert into tblBatchDoc (BatchID, DocNum, PageCount, DocPath) values (?, 1, 1, ?)",
                {batch, batchFolder + "/doc.tif"});
    QByteArray out;
    EXPECT_FALSE(killedAt("deleteFolder", "none", f, {{"MIRL_CRASH_READ_ONLY", batchFolder}}, &out));
    EXPECT_FALSE(out.contains("refused")) << out.toStdString();
    EXPECT_TRUE(out.contains("kept Batch Forged keeps its files: " + batchFolder.toUtf8() +
                             " is on a read-only file system: nothing can be removed there."))
        << out.toStdString();
    for (const char* table : {"tblMain", "tblDocuments", "tblDocPath"})
        EXPECT_EQ(count(table, "MainID = ?", {f}), 0) << table;
    EXPECT_EQ(count("tblBatch"), 0);
    EXPECT_EQ(count("tblBatchDoc"), 0);
    EXPECT_FALSE(QFileInfo::exists(storeFile(file)));
    EXPECT_TRUE(QFileInfo::exists(batchFolder + "/doc.tif"));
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
        d.file = openOwnFile(src.fileName());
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

// A move whose source folder this account may not change (a read-only
// mount) is refused for that folder, in the words of the other removals,
// before anything is copied: no target folder is left behind.
TEST_P(CrashSafetyTest, AMoveRefusedForItsSourceNamesTheSourceAndLeavesNoTargetFolder) {
    if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "true"}) != 0) {
        if (test::runningUnderCi()) FAIL() << "no mount namespace to be had";
        GTEST_SKIP() << "a read-only mount needs root";
    }
    const QString store = s.link.ImageStoragePath;
    const qint32 from = addFolder(), to = addFolder();
    const qint32 doc = addDoc(from, storeFolderName(from) + "/a.tif");
    const QString source = QFileInfo(store + storeFolderName(from)).canonicalFilePath();
    QByteArray out;
    EXPECT_FALSE(killedAt("move", "none", doc, {{"MIRL_CRASH_TARGET", to}, {"MIRL_CRASH_READ_ONLY", source}}, &out));
    EXPECT_TRUE(out.contains("refused 70 " + source.toUtf8() +
                             " is on a read-only file system: nothing can be removed there."))
        << out.toStdString();
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {from}), 1);
    EXPECT_FALSE(QFileInfo::exists(store + storeFolderName(to)));
}

MIRL_DB_TEST_SUITE(CrashSafetyTest);
INSTANTIATE_TEST_SUITE_P(Db, StickyStoreTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

} // namespace
