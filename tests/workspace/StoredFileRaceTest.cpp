// A second account of the site's group races every output that reads a
// stored document's file: e-mail of a folder and of a document, Print
// Folder into a PDF, the vault upload, the disc export and the archive run.
// A process of the other account swaps the document's stored name, or its
// store folder, with a symbolic link to this account's private file (or a
// private folder holding it), over and over (renameat2 RENAME_EXCHANGE), on
// the real file system; then it puts a second name of the private file in
// the document's place. However the two interleave, nothing the output
// makes holds the private bytes, and every document left out is named with
// the reason.

#include "archive/ArchiveRun.h"
#include "archive/MediaExport.h"
#include "archive/frmViewMedia.h"
#include "core/store/SiteTrees.h"
#include "platform/mailclient/MailClient.h"
#include "platform/print/PagePrinting.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/PrintToFile.h"
#include "tests/support/RaceEntries.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Outcomes.h"
#include "windowhost/Services.h"
#include "workspace/OutputCommands.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

namespace mirl::test {
namespace {

const QChar kSep(0x1e);

// The menu command `path` of the window's menu bar ("&" left out); null when
// there is none.
QAction* menuAction(QMainWindow& window, const QStringList& path) {
    QList<QAction*> actions = window.menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& name : path) {
        const auto it = std::find_if(actions.cbegin(), actions.cend(), [&](QAction* a) {
            return QString(a->text()).remove(QLatin1Char('&')) == name;
        });
        if (it == actions.cend()) return nullptr;
        found = *it;
        if (found->menu()) actions = found->menu()->actions();
    }
    return found;
}

// The other account's part: a link to the target beside each entry, then
// each entry swapped with its link by two threads at once, in turn, until
// the test says stop.
TEST(StoredFileRaceChild, DISABLED_Swap) {
    swapEntriesUntilStopped(kSep);
}

// The other account puts a second name of a file in the place of another.
TEST(StoredFileRaceChild, DISABLED_HardLink) {
    const QByteArray from = qgetenv("MIRL_LINK_FROM"), to = qgetenv("MIRL_LINK_TO");
    // Made beside the name, then put in its place: a refused link leaves it.
    const QByteArray beside = to + ".link";
    ASSERT_EQ(::link(from.constData(), beside.constData()), 0) << std::strerror(errno);
    ASSERT_EQ(::rename(beside.constData(), to.constData()), 0) << std::strerror(errno);
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mail program: keeps a copy of every attachment as it was handed over.
class KeptMail final : public mailclient::MailClient {
public:
    void compose(const mailclient::Message& m) override {
        for (const mailclient::Attachment& a : m.attachments) {
            const QString copy = folder + QStringLiteral("/%1-%2").arg(kept.size()).arg(QFileInfo(a.path).fileName());
            QFile::copy(a.path, copy);
            kept << copy;
        }
        if (m.handed) m.handed(std::nullopt);
    }
    QString folder = freshDir(QStringLiteral("mail"));
    QStringList kept;
};

// What one use of an output made: the files it wrote or handed over (each
// checked against the private file), and how many pages of documents it
// holds where it holds pages.
struct Made {
    QStringList files;
    int pages = -1;       // -1 where it holds no pages
    QString refusal{};    // a refusal that is no box (the disc export's failure)
};

class StoredFileRaceTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        mailclient::setMailClient(&mail);
        print::setDialogService(&dialog);
        windowhost::services().startDetached = [this](const QString&, const QStringList& args) {
            handed << args.value(0);
            return true;
        };
        QFile uploader(workspace::OutputCommands::uploaderProgram());
        ASSERT_TRUE(uploader.open(QIODevice::WriteOnly));
        addDocField(QStringLiteral("TITLE"));
        // This account's private file (three pages; the documents have one)
        // and a private folder holding it under the documents' names.
        const QString priv = freshDir(QStringLiteral("private"));
        ASSERT_NO_FATAL_FAILURE(writePrivatePages(priv, secret));
        secretBytes = bytesOf(secret);
        ASSERT_NO_FATAL_FAILURE(writePrivateFolder(
            secret, {QStringLiteral("race.tif"), QStringLiteral("keep.tif"), QStringLiteral("note.txt")}, closed));
        // The store, shared with the group as the README sets it up.
        share(store);
        archiveRoot = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
        nameArchiveFolders({archiveRoot});
        const QString viewer = qEnvironmentVariable("MIRL_HOME") + QStringLiteral("/Viewer/");
        QDir().mkpath(viewer + QStringLiteral("lib"));
        QFile program(viewer + QStringLiteral("Mirl2004Viewer"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile lib(viewer + QStringLiteral("lib/libmirl_base.so"));
        ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
        lib.write("library");
    }
    void TearDown() override {
        mailclient::setMailClient(nullptr);
        print::setDialogService(nullptr);
        print::setProgressWatcher({});
        QFile::remove(workspace::OutputCommands::uploaderProgram());
        WorkspaceTest::TearDown();
    }
    void share(const QString& folder) { ASSERT_TRUE(other.share(folder)) << folder.toStdString(); }
    // A folder of three documents: a note (shown in the file pane, so the
    // viewer shows no pages), "keep.tif" and "race.tif", the one raced.
    qint32 raceFolder() {
        const qint32 f = addFolder();
        noteDoc = addDocument(f, {{QStringLiteral("TITLE"), QStringLiteral("Note")}});
        addFileRow(noteDoc, storeFile(f, QStringLiteral("note.txt"), "a note"));
        const qint32 keep = addDocument(f, {{QStringLiteral("TITLE"), QStringLiteral("Keep")}});
        addFileRow(keep, storeTiff(f, QStringLiteral("keep.tif")));
        raceDoc = addDocument(f, {{QStringLiteral("TITLE"), QStringLiteral("Race")}});
        const QString rel = storeTiff(f, QStringLiteral("race.tif"));
        addFileRow(raceDoc, rel);
        race = store + rel;
        share(QFileInfo(race).path());
        raceBytes = bytesOf(race);
        return f;
    }
    std::unique_ptr<RunningChild> racer(const QStringList& entries, const QString& target) {
        stop = freshDir(QStringLiteral("race")) + QStringLiteral("/stop");
        other.openPathTo(QFileInfo(stop).path());
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_RACE_ENTRIES"), entries.join(kSep));
        env.insert(QStringLiteral("MIRL_RACE_TARGET"), target);
        env.insert(QStringLiteral("MIRL_RACE_STOP"), stop);
        std::unique_ptr<RunningChild> r = other.start(QStringLiteral("StoredFileRaceChild.DISABLED_Swap"), env, 002);
        if (!r || !r->waitForLine("ready")) {
            ADD_FAILURE() << (r ? r->finish().output.toStdString() : std::string("no racer"));
            return {};
        }
        return r;
    }
    QByteArray finish(RunningChild& r) {
        QFile(stop).open(QIODevice::WriteOnly);
        const ChildRun raced = r.finish();
        EXPECT_EQ(raced.exitCode, 0) << raced.output.toStdString();
        return raced.output.mid(raced.output.indexOf("swapped")).trimmed();
    }
    // The other account puts a second name of the private file in place of
    // `path`, where the system lets it (fs.protected_hardlinks 0 only while
    // it does).
    void hardLink(const QString& path) {
        other.openPathTo(QFileInfo(secret).path());
        const QString knob = QStringLiteral("/proc/sys/fs/protected_hardlinks");
        const QByteArray was = bytesOf(knob).trimmed();
        const auto set = [&](const QByteArray& v) {
            QFile f(knob);
            return f.open(QIODevice::WriteOnly) && f.write(v) == v.size();
        };
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_LINK_FROM"), secret);
        env.insert(QStringLiteral("MIRL_LINK_TO"), path);
        // Other tests on the machine may set the knob back meanwhile: a few tries.
        ChildRun r;
        for (int attempt = 0; attempt < 5 && r.exitCode != 0; ++attempt) {
            ASSERT_TRUE(set("0")) << "the test needs to set " << knob.toStdString();
            r = other.run(QStringLiteral("StoredFileRaceChild.DISABLED_HardLink"), env, 002);
            set(was.isEmpty() ? QByteArray("1") : was);
        }
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        ASSERT_EQ(st.st_nlink, 2u);
    }
    // What an output made holds no byte of the private file: a page file is
    // the document's own, a zip holds the documents' own files, a PDF their
    // pages (one each; the private file has three).
    void expectNoPrivateBytes(const Made& made, const std::string& what) {
        for (const QString& f : made.files) {
            const QByteArray bytes = bytesOf(f);
            EXPECT_NE(bytes, secretBytes) << what << ": " << f.toStdString();
            if (f.endsWith(QLatin1String(".tif"))) {
                EXPECT_EQ(bytes, raceBytes) << what << ": " << f.toStdString();
            }
            if (f.endsWith(QLatin1String(".zip"))) {
                QByteArray names;
                runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), f}, &names);
                for (const QByteArray& n : names.split('\n')) {
                    if (n.isEmpty()) continue;
                    QByteArray entry;
                    runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), f, QString::fromUtf8(n)}, &entry);
                    EXPECT_NE(entry, secretBytes) << what << ": " << n.constData();
                }
            }
        }
        if (made.pages >= 0) {
            EXPECT_LE(made.pages, 2) << what << ": a PDF with more pages than the documents";
        }
    }

    // The outputs, each as the user starts it; what it made.
    struct Output {
        const char* name;
        std::function<Made(qint32 folder)> use;
    };
    QList<Output> outputs(workspace::frmMainQV& w) {
        const auto onToolbar = [&w](const char* key) {
            return user::click(child<QToolBar>(w, "Toolbar1")->widgetForAction(
                child<QAction>(w, QString::fromLatin1(key))));
        };
        return {
            {"e-mail a folder",
             [&](qint32) {
                 const int before = mail.kept.size();
                 EXPECT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Folder"}));
                 return Made{mail.kept.mid(before)};
             }},
            {"e-mail a document",
             [&](qint32) {
                 workspaceView(w).LoadData(raceDoc);
                 const int before = mail.kept.size();
                 EXPECT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Document"}));
                 Made m{mail.kept.mid(before)};
                 if (!m.files.isEmpty()) m.pages = pdfPages(m.files[0]);
                 workspaceView(w).LoadData(noteDoc);
                 return m;
             }},
            {"print a folder into a PDF",
             [&](qint32) {
                 QFile::remove(dialog.output);
                 EXPECT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
                 Made m;
                 if (QFileInfo::exists(dialog.output)) m.pages = pdfPages(dialog.output);
                 return m;
             }},
            {"upload to the vault",
             [&, onToolbar](qint32) {
                 workspaceView(w).LoadData(raceDoc);
                 const int before = handed.size();
                 EXPECT_TRUE(onToolbar("MirlVault"));
                 workspaceView(w).LoadData(noteDoc);
                 return Made{handed.mid(before)};
             }},
            {"export a disc",
             [&](qint32 folder) {
                 const QString out = freshDir(QStringLiteral("disc"));
                 archive::MediaExport run(s(), out + QLatin1Char('/'));
                 windowhost::settle(run.run({folder}));
                 Made m;
                 for (const QFileInfo& f : QDir(out + QStringLiteral("/Images")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                     for (const QFileInfo& file : QDir(f.filePath()).entryInfoList(QDir::Files))
                         m.files << file.filePath();
                 if (run.ended() != archive::MediaExport::Ended::Done) m.refusal = run.failure();
                 return m;
             }},
        };
    }

    // Every refusal names the race document and says why (the note, which
    // no file of pages holds, is told apart as ever).
    void expectNamed(const QStringList& told, const std::string& what) {
        for (const QString& text : told) {
            // Showing the document the output is for is no output.
            if (text.contains(QStringLiteral("not page files")) || text.contains(QStringLiteral("to display")) ||
                text.contains(QStringLiteral("The page you were viewing")))
                continue;
            // With the folder swapped, any of its documents may be the one.
            const bool named = text.contains(QStringLiteral("race.tif")) || text.contains(QStringLiteral("Document ")) ||
                               text.contains(QStringLiteral("Race:"));
            const bool why = text.contains(QStringLiteral("symbolic link")) ||
                             text.contains(QStringLiteral("other names besides this one"));
            EXPECT_TRUE(named && why) << what << ": " << text.toStdString();
        }
    }

    OtherAccount other;
    KeptMail mail;
    PrintToFile dialog;
    QStringList handed;
    QString secret, closed, stop, archiveRoot, race;
    QByteArray secretBytes, raceBytes;
    qint32 noteDoc = 0, raceDoc = 0;
};

TEST_P(StoredFileRaceTest, NoOutputCarriesThePrivateFileWhateverTakesTheDocumentsPlace) {
    const qint32 folder = raceFolder();
    workspace::frmMainQV& w = open(folder, noteDoc);
    prompt->answerUnqueued(ui::vbOK);
    constexpr int kRounds = 10;
    struct Swap {
        const char* what;
        QString entry, target;
    };
    const Swap swaps[] = {{"its name", race, secret}, {"its store folder", QFileInfo(race).path(), closed}};
    for (const Output& output : outputs(w)) {
        for (const Swap& swap : swaps) {
            const std::string what = std::string(output.name) + ", " + swap.what + " swapped";
            SCOPED_TRACE(what);
            const int boxesBefore = prompt->boxes().size();
            std::unique_ptr<RunningChild> r = racer({swap.entry}, swap.target);
            ASSERT_TRUE(r);
            int made = 0;
            QStringList refusals;
            for (int round = 0; round < kRounds; ++round) {
                const Made m = output.use(folder);
                expectNoPrivateBytes(m, what);
                made += m.files.isEmpty() && m.pages < 0 ? 0 : 1;
                if (!m.refusal.isEmpty()) refusals << m.refusal;
            }
            const QByteArray swapped = finish(*r);
            for (int b = boxesBefore; b < prompt->boxes().size(); ++b)
                refusals << prompt->boxes()[b].text;
            std::cout << "[ race     ] " << what << ": " << made << " of " << kRounds << " made, " << refusals.size()
                      << " refused; the other account " << swapped.constData() << std::endl;
            expectNamed(refusals, what);
            EXPECT_EQ(bytesOf(secret), secretBytes);
        }
        // A second name of the private file in the document's place is refused.
        const std::string what = std::string(output.name) + ", a second name";
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(hardLink(race));
        const int boxesBefore = prompt->boxes().size();
        const Made m = output.use(folder);
        expectNoPrivateBytes(m, what);
        QStringList refusals;
        for (int b = boxesBefore; b < prompt->boxes().size(); ++b)
            refusals << prompt->boxes()[b].text;
        if (!m.refusal.isEmpty()) refusals << m.refusal;
        const QString hard = QStringLiteral("has other names besides this one");
        EXPECT_TRUE(std::any_of(refusals.cbegin(), refusals.cend(), [&](const QString& t) { return t.contains(hard); }))
            << what << ": " << refusals.join(QStringLiteral(" | ")).toStdString();
        expectNamed(refusals, what);
        // The document's own file again.
        ASSERT_TRUE(QFile::remove(race));
        QFile back(race);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly));
        back.write(raceBytes);
    }
}

TEST_P(StoredFileRaceTest, TheArchiveCopiesOnlyTheDocumentsOwnFiles) {
    constexpr int kFolders = 12;
    QList<qint32> folders;
    QStringList files, stores;
    for (int i = 0; i < kFolders; ++i) {
        folders << raceFolder();
        files << race;
        stores << QFileInfo(race).path();
    }
    prompt->answerUnqueued(ui::vbOK);
    struct Swap {
        const char* what;
        QStringList entries;
        QString target;
    };
    const Swap swaps[] = {{"their names", files.mid(0, kFolders / 2), secret},
                          {"their store folders", stores.mid(kFolders / 2), closed}};
    int at = 0;
    for (const Swap& swap : swaps) {
        SCOPED_TRACE(swap.what);
        std::unique_ptr<RunningChild> r = racer(swap.entries, swap.target);
        ASSERT_TRUE(r);
        int archived = 0;
        for (int i = 0; i < kFolders / 2; ++i, ++at) {
            archive::ArchiveRun run(s(), archiveRoot);
            archived += windowhost::settle(run.archiveFolder(folders[at])) == archive::FolderEnd::Archived ? 1 : 0;
        }
        const QByteArray swapped = finish(*r);
        std::cout << "[ race     ] archive, " << swap.what << " swapped: " << archived << " of " << kFolders / 2
                  << " folders archived; the other account " << swapped.constData() << std::endl;
    }
    QStringList copies;
    QDirIterator it(archiveRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        copies << it.next();
    expectNoPrivateBytes(Made{copies}, "archive");
    // Each folder stopped says why.
    for (const RecordedBox& box : prompt->boxes())
        EXPECT_TRUE(box.text.contains(QStringLiteral("symbolic link"))) << box.text.toStdString();

    // A second name of the private file in a document's place is refused,
    // and the box names the document.
    const qint32 folder = raceFolder();
    ASSERT_NO_FATAL_FAILURE(hardLink(race));
    const int before = prompt->boxes().size();
    archive::ArchiveRun run(s(), archiveRoot);
    EXPECT_EQ(windowhost::settle(run.archiveFolder(folder)), archive::FolderEnd::Stopped);
    ASSERT_EQ(prompt->boxes().size(), before + 1);
    EXPECT_TRUE(prompt->boxes().last().text.contains(QStringLiteral("Document %1 was not archived: %2 has other names")
                                                         .arg(raceDoc)
                                                         .arg(race)))
        << prompt->boxes().last().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(archiveRoot + QStringLiteral("Images/") + core::storeFolderName(folder) +
                                   QStringLiteral("/race.tif")));
}

// Another member of the group puts a link to a private folder of this
// account, holding files under the archived documents' names, in place of
// the archive's Images folder (in the shared archive root): while this
// account exports a disc, exports viewer media through its window, and
// shows an archived document and prints it into a PDF; then over and over
// while the exports run. The archive tree is walked from its recorded root,
// so nothing made holds a private byte, and each document left out is
// named with the link.
TEST_P(StoredFileRaceTest, ArchivedCopiesAreReadOnlyFromTheArchiveTree) {
    share(archiveRoot);
    const qint32 folder = raceFolder();
    prompt->answerUnqueued(ui::vbOK);
    {
        archive::ArchiveRun run(s(), archiveRoot);
        ASSERT_EQ(windowhost::settle(run.archiveFolder(folder)), archive::FolderEnd::Archived);
    }
    const QString images = archiveRoot + core::kImagesFolder;
    ASSERT_TRUE(
        QFileInfo(images + QLatin1Char('/') + core::storeFolderName(folder) + QStringLiteral("/race.tif"))
            .isFile());
    ASSERT_FALSE(QFileInfo::exists(race)) << "the live file went to the archive";
    // This account's private tree, laid out as the archive's.
    const QString tree = QFileInfo(closed).path() + QStringLiteral("/tree");
    ASSERT_TRUE(QDir().mkpath(tree + QLatin1Char('/') + core::storeFolderName(folder)));
    for (const char* name : {"race.tif", "keep.tif", "note.txt"})
        ASSERT_TRUE(QFile::copy(secret, tree + QLatin1Char('/') + core::storeFolderName(folder) +
                                            QLatin1Char('/') + QLatin1String(name)));
    ASSERT_EQ(::chmod(QFile::encodeName(tree).constData(), 0700), 0);

    workspace::frmMainQV& w = open(folder, noteDoc);
    const auto filesBelow = [](const QString& out) {
        QStringList files;
        QDirIterator it(out + QStringLiteral("/Images"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    };
    const QList<Output> uses = {
        {"a disc export",
         [&](qint32) {
             const QString out = freshDir(QStringLiteral("disc"));
             archive::MediaExport run(s(), out + QLatin1Char('/'));
             windowhost::settle(run.run({folder}));
             Made m;
             m.files = filesBelow(out);
             if (run.ended() != archive::MediaExport::Ended::Done) m.refusal = run.failure();
             return m;
         }},
        {"viewer media",
         [&](qint32) {
             const QString out = freshDir(QStringLiteral("media"));
             archive::frmViewMedia v(s());
             v.show();
             EXPECT_TRUE(user::chooseMenu(v.menuBar, {QStringLiteral("Edit"), QStringLiteral("Select All")}));
             EXPECT_TRUE(user::type(v.txtPath, out + QLatin1Char('/')));
             EXPECT_TRUE(user::click(v.cmdExport));
             Made m;
             m.files = filesBelow(out);
             return m;
         }},
        {"an archived document shown and printed",
         [&](qint32) {
             workspaceView(w).LoadData(raceDoc);
             QFile::remove(dialog.output);
             // Nothing shown, nothing to print: the box said why.
             const QAction* print = menuAction(main(), {"File", "Print", "Document"});
             EXPECT_TRUE(print);
             if (print && print->isEnabled()) {
                 EXPECT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Document"}));
             }
             Made m;
             if (QFileInfo::exists(dialog.output)) m.pages = pdfPages(dialog.output);
             workspaceView(w).LoadData(noteDoc);
             return m;
         }},
    };
    // Each as it goes without the other account: the archived copies are used.
    for (const Output& use : uses) {
        SCOPED_TRACE(use.name);
        const Made m = use.use(folder);
        expectNoPrivateBytes(m, use.name);
        EXPECT_TRUE(m.refusal.isEmpty()) << m.refusal.toStdString();
        EXPECT_TRUE(!m.files.isEmpty() || m.pages == 1) << use.name;
    }
    const auto refusedSince = [&](int boxesBefore, const Made& m) {
        QStringList refusals;
        for (int b = boxesBefore; b < prompt->boxes().size(); ++b)
            if (!prompt->boxes()[b].text.contains(QStringLiteral("successful")))
                refusals << prompt->boxes()[b].text;
        if (!m.refusal.isEmpty()) refusals << m.refusal;
        return refusals;
    };
    // With the link in place of Images, each leaves the documents out and says so.
    const QString aside = archiveRoot + QStringLiteral("Images.aside");
    ASSERT_TRUE(QFile::rename(images, aside));
    ASSERT_TRUE(QFile::link(tree, images));
    for (const Output& use : uses) {
        SCOPED_TRACE(use.name);
        const int boxesBefore = prompt->boxes().size();
        const Made m = use.use(folder);
        expectNoPrivateBytes(m, use.name);
        EXPECT_TRUE(m.files.isEmpty() && m.pages < 0) << use.name;
        const QStringList refusals = refusedSince(boxesBefore, m);
        EXPECT_FALSE(refusals.isEmpty()) << use.name;
        expectNamed(refusals, use.name);
    }
    ASSERT_TRUE(QFile::remove(images));
    ASSERT_TRUE(QFile::rename(aside, images));
    // The other account swaps it over and over while the exports run.
    constexpr int kRounds = 12;
    for (const Output& use : uses) {
        SCOPED_TRACE(use.name);
        const int boxesBefore = prompt->boxes().size();
        std::unique_ptr<RunningChild> r = racer({images}, tree);
        ASSERT_TRUE(r);
        int made = 0;
        QStringList refusals;
        for (int round = 0; round < kRounds; ++round) {
            const Made m = use.use(folder);
            expectNoPrivateBytes(m, use.name);
            made += m.files.isEmpty() && m.pages < 0 ? 0 : 1;
            if (!m.refusal.isEmpty()) refusals << m.refusal;
        }
        const QByteArray swapped = finish(*r);
        refusals += refusedSince(boxesBefore, Made{});
        std::cout << "[ race     ] " << use.name << ", Images swapped: " << made << " of " << kRounds
                  << " made, " << refusals.size() << " refused; the other account " << swapped.constData()
                  << std::endl;
        expectNamed(refusals, use.name);
        EXPECT_EQ(bytesOf(secret), secretBytes);
    }
    ASSERT_TRUE(QFileInfo(images).isDir() && !QFileInfo(images).isSymLink());
}

// The file system is what races here, not the database.
INSTANTIATE_TEST_SUITE_P(Db, StoredFileRaceTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
