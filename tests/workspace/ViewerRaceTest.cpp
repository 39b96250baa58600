// A second account of the site's group races the workspace's page viewer:
// a process of that account swaps the shown document's stored name with a
// symbolic link to this account's private page file (renameat2
// RENAME_EXCHANGE), on the real file system, while this account shows the
// document again, turns, burns in, inserts and deletes pages, stamps Bates
// numbers, looks at the thumbnails and prints. The swap comes on cue at the
// very step where a name read again would lead to the private file (the page
// display between its opening of the file and the viewer's reading, the
// save between its write and its rename, the print dialog, just before a
// command), and then freely, over and over. Whatever the interleaving, the
// private pages are never shown, stored, archived or printed, and every
// refusal says which file and why.

#include "archive/ArchiveRun.h"
#include "core/StepSeam.h"
#include "core/store/ImageStore.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/TiffFile.h"
#include "platform/print/PagePrinting.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/PrintToFile.h"
#include "tests/support/RaceEntries.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Outcomes.h"
#include "workspace/Confirm.h"
#include "workspace/frmDisplayDoc.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

namespace mirl::test {
namespace {

const QChar kSep(0x1e);

// The other account's part: a link to the target beside each entry; then,
// each time the test writes "swap <n>", entry n swapped with its link, until
// "stop". The entries are left as they were.
TEST(ViewerRaceChild, DISABLED_SwapOnCue) {
    const QStringList entries = qEnvironmentVariable("MIRL_RACE_ENTRIES").split(kSep, Qt::SkipEmptyParts);
    ASSERT_FALSE(entries.isEmpty());
    const QList<RaceEntry> all = baitEntries(entries, qEnvironmentVariable("MIRL_RACE_TARGET"));
    ASSERT_FALSE(HasFailure());
    std::cout << "ready" << std::endl;
    std::string line;
    long swaps = 0;
    while (std::getline(std::cin, line) && line.rfind("swap ", 0) == 0) {
        ASSERT_TRUE(all.value(std::stoi(line.substr(5))).swap()) << std::strerror(errno);
        std::cout << "swapped " << ++swaps << std::endl;
    }
    restoreEntries(all);
}

// The other account, swapping on cue.
class Cue {
public:
    ~Cue() {
        if (child_) finish();
    }
    bool start(const OtherAccount& other, const QStringList& entries, const QString& target) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_RACE_ENTRIES"), entries.join(kSep));
        env.insert(QStringLiteral("MIRL_RACE_TARGET"), target);
        child_ = other.start(QStringLiteral("ViewerRaceChild.DISABLED_SwapOnCue"), env, 002);
        swapped_ = QList<bool>(entries.size(), false);
        return child_ && child_->waitForLine("ready");
    }
    // Entry `n` to the link, or back; false when the other account did not.
    bool swap(int n = 0) {
        child_->send("swap " + QByteArray::number(n));
        if (!child_->waitForLine("swapped")) return false;
        swapped_[n] = !swapped_[n];
        return true;
    }
    bool swapped(int n = 0) const { return swapped_.value(n); }
    void restore() {
        for (int n = 0; n < swapped_.size(); ++n)
            if (swapped_[n]) swap(n);
    }
    ChildRun finish() {
        child_->send("stop");
        const ChildRun ended = child_->finish();
        child_.reset();
        return ended;
    }

private:
    std::unique_ptr<RunningChild> child_;
    QList<bool> swapped_;
};

// The user: Yes to "Save Changes?" after a burn-in, No to leaving marks
// unsaved, OK to every other box; the chosen files for an insertion. Every
// box is kept.
class RaceUser final : public ui::PromptService {
public:
    RaceUser() { previous_ = ui::setPromptService(this); }
    ~RaceUser() override { ui::setPromptService(previous_); }
    int msgBox(const QString& text, int style, const QString&) override {
        texts << text;
        if (text.startsWith(QLatin1String("Save Changes?"))) return ui::vbYes;
        if (text.startsWith(QLatin1String("Save changes?"))) return ui::vbNo;
        return (style & 0xf) == ui::vbYesNo ? ui::vbNo : ui::vbOK;
    }
    QString inputBox(const QString&, const QString&, const QString&, bool* ok) override {
        if (ok) *ok = false;
        return {};
    }
    QStringList openFiles(const ui::FileDialogRequest&) override { return chosen; }
    QString saveFile(const ui::FileDialogRequest&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }

    QStringList texts;
    QStringList chosen;

private:
    ui::PromptService* previous_ = nullptr;
};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The private pages are 107 to 109 pixels wide, the document's own 101 to
// 103 (121 and 122 for the pages inserted); turned, the other way round.
bool privateSize(const QSize& s) {
    const auto ours = [](int w) { return w >= 107 && w <= 109; };
    return (s.height() == 150 && ours(s.width())) || (s.width() == 150 && ours(s.height()));
}

// The images of a PDF, in order, as pdfimages lists them.
QList<QSize> pdfImageSizes(const QString& pdf) {
    QByteArray list;
    QList<QSize> sizes;
    if (runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &list) != 0) return sizes;
    for (const QString& row : QString::fromLatin1(list).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2)) {
        const QStringList cells = row.simplified().split(QLatin1Char(' '));
        sizes << QSize(cells.value(3).toInt(), cells.value(4).toInt());
    }
    return sizes;
}

class ViewerRaceTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        print::setDialogService(&dialog);
        // This account's private pages, in a folder of its own.
        const QString priv = freshDir(QStringLiteral("private"));
        ASSERT_NO_FATAL_FAILURE(writePrivatePages(priv, secret));
        secretBytes = bytesOf(secret);
        // The store, shared with the group as the README sets it up.
        share(store);
        addDocField(QStringLiteral("TITLE"));
        folder = addFolder();
        keepDoc = addDocument(folder);
        addFileRow(keepDoc, storeTiff(folder, QStringLiteral("keep.tif"), 1));
        raceDoc = addDocument(folder);
        const QString rel = storeTiff(folder, QStringLiteral("race.tif"), 3);
        addFileRow(raceDoc, rel);
        race = store + rel;
        noteDoc = addDocument(folder);
        addFileRow(noteDoc, storeFile(folder, QStringLiteral("note.pdf"), "a note"));
        share(QFileInfo(race).path());
        insertFile = freshDir(QStringLiteral("insert")) + QStringLiteral("/two.tif");
        writePages(insertFile, {21, 22});
        previousModal_ = ui::setModalHandler([this](QDialog& d) { return answerDialog(d); });
    }
    void TearDown() override {
        core::seam::setStepHook({});
        imaging::TiffFile::setBeforeRenameHook(nullptr);
        print::setDialogService(nullptr);
        if (previousModal_) ui::setModalHandler(previousModal_);
        WorkspaceTest::TearDown();
    }
    void share(const QString& folder) { ASSERT_TRUE(other.share(folder)) << folder.toStdString(); }
    // Bates numbers stamped on the pages inserted, or not.
    void stamping(bool on) {
        conn().exec(
            QStringLiteral("UPDATE tblBates SET BatesEnable = ?, batesnumber = '41', numberofdigits = 5, "
                           "location = 1, assignfield = 'AB', includedatetime = 0"),
            {on ? QStringLiteral("1") : QStringLiteral("0")});
    }

    // Delete Page takes the page shown, while the document keeps two.
    int answerDialog(QDialog& dialog) {
        QPointer<QDialog> d(&dialog);
        QTimer::singleShot(0, &dialog, [this, d] {
            auto* confirm = qobject_cast<workspace::Confirm*>(d.data());
            if (confirm && loaded()->pageDocument().pageCount() > 2)
                user::click(confirm->Command1);
            else if (d)
                d->reject();
        });
        return dialog.exec();
    }

    // Every page the workspace's viewer draws is looked at.
    void watchViewer(workspace::frmMainQV& w) {
        imageview::PageView* v = &pageView(w);
        QObject::connect(v, &imageview::PageView::pageDisplayed, v, [this, v] {
            ++drawn;
            if (privateSize(QSize(v->imageWidth(), v->imageHeight()))) ++privateShown;
        });
    }
    void reshow(workspace::frmMainQV& w, qint32 doc) {
        auto* grid = child<QTableView>(w, "grdDocuments");
        const QList<qint32> ids = workspaceView(w).docIds();
        const int other = ids.indexOf(doc == keepDoc ? raceDoc : keepDoc);
        user::click(grid, w.model().docs().index(other, 2));
        user::click(grid, w.model().docs().index(ids.indexOf(doc), 2));
    }

    // Nothing of the private file in the store folder: no file there (links
    // aside) holds its bytes or its pages; and the private file is as it was.
    void expectStoreClean(const std::string& what) {
        const QDir dir(QFileInfo(race).path());
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (f.isSymLink()) continue;
            EXPECT_NE(bytesOf(f.filePath()), secretBytes) << what << ": " << f.filePath().toStdString();
            if (!imaging::TiffFile::isTiff(f.filePath())) continue;
            for (int id : pageIds(f.filePath()))
                EXPECT_TRUE(id < 7 || id > 9) << what << ": a private page in " << f.filePath().toStdString();
        }
        EXPECT_EQ(bytesOf(secret), secretBytes) << what;
    }
    // The thumbnail strip shows pages, and none of them private.
    void expectThumbnailsClean(workspace::frmMainQV& w) {
        const imaging::TiffSnapshot strip = child<imageview::ThumbnailStrip>(w, "ImgThumbnail1")->snapshot();
        ASSERT_FALSE(strip.isNull());
        const imaging::TiffFile pages(strip);
        for (int p = 1; p <= pages.pageCount(); ++p) {
            const imaging::PageInfo i = pages.pageInfo(p);
            EXPECT_FALSE(privateSize(QSize(i.width, i.height))) << "a private thumbnail";
        }
    }
    void expectPrintClean(const std::string& what) {
        const QList<QSize> sizes = pdfImageSizes(dialog.output);
        EXPECT_FALSE(sizes.isEmpty()) << what << ": nothing printed";
        for (const QSize& s : sizes)
            EXPECT_FALSE(privateSize(s)) << what << ": a private page printed";
    }
    // A refusal names the document's file and says why: a link or a second name
    // in its place, or a file that kept changing under the save.
    static bool worded(const QString& text) {
        const bool named = text.contains(QStringLiteral("race.tif"));
        const bool why = text.contains(QStringLiteral("symbolic link")) ||
                         text.contains(QStringLiteral("other names besides this one")) ||
                         text.contains(QStringLiteral("kept changing while it was saved")) ||
                         text.contains(QStringLiteral("was changed elsewhere since it was read"));
        return named && why;
    }

    OtherAccount other;
    PrintToFile dialog;
    QString secret, race, insertFile;
    QByteArray secretBytes;
    qint32 folder = 0, keepDoc = 0, raceDoc = 0, noteDoc = 0;
    int drawn = 0, privateShown = 0;

private:
    ui::ModalHandler previousModal_;
};

// Each command with the swap at the step where reading the file again by
// its name would reach the private file.
TEST_P(ViewerRaceTest, TheSwapAtEachStepReachesNothingPrivate) {
    workspace::frmMainQV& w = open(folder, raceDoc);
    watchViewer(w);
    Cue cue;
    ASSERT_TRUE(cue.start(other, {race, store + core::storeFolderName(folder) + QStringLiteral("/note.pdf")},
                          secret));
    enum class At { Display, Command, Save, Dialog };
    bool armed = false;
    At at = At::Command;
    int entry = 0;     // the name swapped: the race document's, or the note's
    qint32 cueDoc = 0; // the document whose display cues the swap
    const auto cueOnce = [&](At here) {
        if (!armed || at != here) return;
        armed = false;
        ASSERT_TRUE(cue.swap(entry));
    };
    core::seam::setStepHook([&](const char* step) {
        if (std::strcmp(step, "document file opened") == 0 && workspaceView(w).docValue(0).toInt() == cueDoc)
            cueOnce(At::Display);
    });
    const QString raceFolder = QFileInfo(race).path();
    imaging::TiffFile::setBeforeRenameHook([&](const QString& temp) {
        if (QFileInfo(temp).path() == raceFolder) cueOnce(At::Save);
    });
    dialog.asked = [&] { cueOnce(At::Dialog); };
    const auto menu = [&](const QStringList& path) { return user::chooseMenu(&main(), path); };
    RaceUser user;
    user.chosen = {insertFile};
    // The page shown in a window of its own, turned there when `turn`.
    const auto inPageWindow = [&](bool turn) {
        ASSERT_TRUE(user::doubleClick(pageView(w).viewport()));
        int windows = 0;
        for (QMdiSubWindow* sub : main().mdiArea()->subWindowList())
            if (auto* page = qobject_cast<workspace::frmDisplayDoc*>(sub->widget())) {
                ++windows;
                const imageview::PageView& v = *page->ImgEdit1;
                EXPECT_TRUE(page->pageDocument().isOpen());
                EXPECT_FALSE(privateSize(QSize(v.imageWidth(), v.imageHeight())))
                    << "a private page in its own window";
                if (turn) {
                    user::click(page->Toolbar1->widgetForAction(page->button(QStringLiteral("RotateLeft"))));
                    EXPECT_FALSE(page->pageDocument().isOpen() &&
                                 privateSize(QSize(v.imageWidth(), v.imageHeight())))
                        << "a private page in its own window";
                }
                sub->close();
            }
        EXPECT_EQ(windows, 1);
    };

    // What each step does, and whether a refusal naming the file must come.
    enum class Told { Nothing, Refusal, Replaced };
    const struct Step {
        const char* what;
        At at;
        std::function<void()> act;
        Told told;
    } steps[] = {
        {"shown again, swapped after its opening", At::Display, [&] { reshow(w, raceDoc); }, Told::Nothing},
        {"printed, shown again swapped after its opening", At::Display,
         [&] {
             reshow(w, raceDoc);
             ASSERT_TRUE(menu({"File", "Print", "Document"}));
             expectPrintClean("print");
         },
         Told::Nothing},
        {"printed, swapped while the dialog is open", At::Dialog,
         [&] {
             ASSERT_TRUE(menu({"File", "Print", "Document"}));
             expectPrintClean("print");
         },
         Told::Nothing},
        {"thumbnails, swapped before", At::Command,
         [&] {
             ASSERT_TRUE(menu({"Zoom", "Thumbnail View"}));
             expectThumbnailsClean(w);
             ASSERT_TRUE(menu({"Zoom", "Normal View"}));
         },
         Told::Refusal},
        {"thumbnails of the document shown again, swapped after its opening", At::Display,
         [&] {
             ASSERT_TRUE(menu({"Zoom", "Thumbnail View"}));
             reshow(w, raceDoc);
             expectThumbnailsClean(w);
             ASSERT_TRUE(menu({"Zoom", "Normal View"}));
         },
         Told::Refusal},
        {"a page window, swapped before", At::Command, [&] { inPageWindow(false); }, Told::Nothing},
        {"turned in a page window, swapped before", At::Command, [&] { inPageWindow(true); }, Told::Replaced},
        {"turned in a page window, swapped while saving", At::Save, [&] { inPageWindow(true); },
         Told::Replaced},
        {"turned, swapped before", At::Command,
         [&] {
             ASSERT_TRUE(menu({"Page", "Rotate Left"}));
         },
         Told::Refusal},
        {"turned while marking a copy, swapped after its opening", At::Display,
         [&] {
             ASSERT_TRUE(menu({"Annotation", "View Toolbox"}));
             ASSERT_TRUE(s().handover.WorkingCopyActive);
             ASSERT_TRUE(menu({"Page", "Rotate Left"}));
         },
         Told::Replaced},
        {"turned, swapped while saving", At::Save,
         [&] {
             ASSERT_TRUE(menu({"Page", "Rotate Left"}));
         },
         Told::Replaced},
        {"burned in, swapped before", At::Command,
         [&] {
             ASSERT_TRUE(menu({"Annotation", "Burn-In Annotations"}));
         },
         Told::Replaced},
        {"burned in, swapped while saving", At::Save,
         [&] {
             ASSERT_TRUE(menu({"Annotation", "Burn-In Annotations"}));
         },
         Told::Replaced},
        {"pages inserted, swapped before", At::Command,
         [&] {
             ASSERT_TRUE(menu({"Page", "Insert TIF", "From file"}));
         },
         Told::Refusal},
        {"pages inserted, swapped while saving", At::Save,
         [&] {
             ASSERT_TRUE(menu({"Page", "Insert TIF", "From file"}));
         },
         Told::Replaced},
        {"pages inserted and stamped, swapped while saving", At::Save,
         [&] {
             stamping(true);
             ASSERT_TRUE(menu({"Page", "Append TIF", "From file"}));
             stamping(false);
         },
         Told::Replaced},
        {"a page deleted, swapped before", At::Command,
         [&] {
             ASSERT_TRUE(menu({"Page", "Delete Page"}));
         },
         Told::Refusal},
        {"a page deleted, swapped while saving", At::Save,
         [&] {
             ASSERT_TRUE(menu({"Page", "Delete Page"}));
         },
         Told::Replaced},
    };
    constexpr int kRounds = 4;
    int rounds = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int round = 0; round < kRounds; ++round, ++rounds) {
            // The document as it was, with a group of marks to burn in, shown.
            imaging::TiffFile fresh;
            for (int id : {1, 2, 3})
                fresh.appendImage(numberedPage(id));
            imaging::PageAnnotations marks;
            imaging::Mark box;
            box.kind = imaging::MarkKind::FilledRect;
            box.rect = QRect(20, 20, 40, 30);
            marks.add(QStringLiteral("Annotations 1"), box);
            fresh.setAnnotations(1, marks);
            fresh.saveAs(race);
            const QByteArray before = bytesOf(race);
            reshow(w, raceDoc);
            ASSERT_TRUE(w.pageDocument().isOpen()) << user.texts.join(QStringLiteral(" | ")).toStdString();
            user.texts.clear();
            at = step.at;
            entry = 0;
            cueDoc = raceDoc;
            armed = step.at != At::Command;
            if (!armed) {
                ASSERT_TRUE(cue.swap());
            }
            step.act();
            ASSERT_FALSE(armed) << "the swap was never cued";
            const bool swapped = cue.swapped();
            cue.restore();
            EXPECT_EQ(privateShown, 0) << "a private page shown";
            expectStoreClean(step.what);
            if (step.told != Told::Nothing) {
                // Refused, with the file named and why; nothing written.
                ASSERT_TRUE(swapped);
                const bool told = std::any_of(user.texts.cbegin(), user.texts.cend(), [&](const QString& t) {
                    return worded(t) &&
                           (step.told != Told::Replaced || t.contains(QStringLiteral("replaced")));
                });
                EXPECT_TRUE(told) << user.texts.join(QStringLiteral(" | ")).toStdString();
                EXPECT_EQ(bytesOf(race), before) << "the document's file was written";
            }
            for (const QString& t : user.texts) {
                if (t.contains(QStringLiteral("Could not locate"))) {
                    EXPECT_TRUE(t.contains(race + QLatin1Char('.')))
                        << "the box names the path: " << t.toStdString();
                }
            }
        }
    }

    // The file pane: the desktop's program gets what was opened, whatever
    // the name leads to by then.
    for (int round = 0; round < kRounds; ++round, ++rounds) {
        external.opened.clear();
        at = At::Display;
        entry = 1;
        cueDoc = noteDoc;
        armed = true;
        reshow(w, noteDoc);
        ASSERT_FALSE(armed) << "the swap was never cued";
        ASSERT_EQ(external.opened.size(), 1);
        EXPECT_TRUE(bytesOf(external.opened[0]) == "a note")
            << "the desktop's program reads something else at " << external.opened[0].toStdString();
        cue.restore();
    }
    const ChildRun ended = cue.finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.output.toStdString();
    std::cout << "[ race     ] " << rounds << " rounds on cue, " << drawn << " pages drawn, " << privateShown
              << " private" << std::endl;
}

// The same commands while the other account swaps the name over and over,
// however the two interleave; then the folder is archived.
TEST_P(ViewerRaceTest, AFreeRaceReachesNothingPrivate) {
    workspace::frmMainQV& w = open(folder, raceDoc);
    watchViewer(w);
    RaceUser user;
    user.chosen = {insertFile};
    // A row is chosen while the user can choose it: the document may show
    // no page, or no marks, after a turn of the race.
    const auto menu = [&](const QStringList& rows, const QStringList& path) {
        for (const QString& row : rows)
            if (!child<QAction>(w, row)->isEnabled()) return;
        ASSERT_TRUE(user::chooseMenu(&main(), path));
    };
    int insertions = 0;
    const QList<std::pair<const char*, std::function<void()>>> acts = {
        {"shown again", [&] { reshow(w, raceDoc); }},
        {"turned",
         [&] {
             menu({"mnuPage", "mnuRotRight"}, {"Page", "Rotate Right"});
         }},
        {"marked and burned in",
         [&] {
             if (!w.pageDocument().isOpen()) return;
             menu({"mnuAnnotation", "mnuViewToolbox"}, {"Annotation", "View Toolbox"});
             if (!s().handover.AnnotationMode) return; // no copy to mark: refused, and said why
             imageview::PageView& v = pageView(w);
             user::click(v.palette()->findChild<QAbstractButton*>(QStringLiteral("tool6")));
             user::drawWithMouse(v.viewport(), v.toViewport(QPointF(10, 10)).toPoint(),
                                 v.toViewport(QPointF(60, 40)).toPoint());
             menu({"mnuAnnotation", "mnuBurnIn"}, {"Annotation", "Burn-In Annotations"});
             if (child<QAction>(w, "mnuViewToolbox")->text() == QLatin1String("&Hide Toolbox..."))
                 menu({"mnuAnnotation", "mnuViewToolbox"}, {"Annotation", "Hide Toolbox"});
         }},
        {"pages inserted, every other time stamped",
         [&] {
             stamping(++insertions % 2 == 0);
             menu({"mnuPage", "mnuInsertTif", "mnuInsertFile"}, {"Page", "Insert TIF", "From file"});
             stamping(false);
         }},
        {"a page deleted",
         [&] {
             menu({"mnuPage", "mnuDelPage"}, {"Page", "Delete Page"});
         }},
        {"thumbnails",
         [&] {
             if (!w.pageDocument().isOpen()) return;
             menu({"mnuZoom", "mnuThumb"}, {"Zoom", "Thumbnail View"});
             menu({"mnuZoom", "mnuThumb"}, {"Zoom", "Normal View"});
         }},
        {"printed",
         [&] {
             if (!w.pageDocument().isOpen()) return;
             menu({"mnuPrint", "mnuPrintDoc"}, {"File", "Print", "Document"});
             expectPrintClean("print");
         }},
    };
    const QString stop = freshDir(QStringLiteral("race")) + QStringLiteral("/stop");
    other.openPathTo(QFileInfo(stop).path());
    QProcessEnvironment env;
    env.insert(QStringLiteral("MIRL_RACE_ENTRIES"), race);
    env.insert(QStringLiteral("MIRL_RACE_TARGET"), secret);
    env.insert(QStringLiteral("MIRL_RACE_STOP"), stop);
    std::unique_ptr<RunningChild> racer =
        other.start(QStringLiteral("StoredFileRaceChild.DISABLED_Swap"), env, 002);
    ASSERT_TRUE(racer && racer->waitForLine("ready"));
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& [what, act] : acts) {
            SCOPED_TRACE(what);
            act();
            EXPECT_EQ(privateShown, 0) << "a private page shown";
        }
    QFile(stop).open(QIODevice::WriteOnly);
    const ChildRun raced = racer->finish();
    EXPECT_EQ(raced.exitCode, 0) << raced.output.toStdString();
    expectStoreClean("after the race");
    // Every refusal names the file and says why.
    int refusals = 0;
    for (const QString& t : user.texts) {
        if (t.startsWith(QLatin1String("Save Changes?")) || t.startsWith(QLatin1String("Save changes?")) ||
            t.contains(QStringLiteral("The page you were viewing")))
            continue;
        ++refusals;
        EXPECT_TRUE(worded(t)) << t.toStdString();
    }
    std::cout << "[ race     ] " << kRounds * acts.size() << " rounds, " << refusals << " refused, " << drawn
              << " pages drawn; the other account "
              << raced.output.mid(raced.output.indexOf("swapped")).trimmed().constData() << std::endl;

    // What the store holds goes to the archive as it is: nothing private.
    const QString archiveRoot = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
    nameArchiveFolders({archiveRoot});
    main().UnloadWindow(QStringLiteral("frmMainQV"));
    archive::ArchiveRun run(s(), archiveRoot);
    windowhost::settle(run.archiveFolder(folder));
    QDirIterator it(archiveRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int copies = 0;
    while (it.hasNext()) {
        const QString f = it.next();
        ++copies;
        EXPECT_NE(bytesOf(f), secretBytes) << f.toStdString();
        if (imaging::TiffFile::isTiff(f)) {
            for (int id : pageIds(f))
                EXPECT_TRUE(id < 7 || id > 9) << "a private page archived in " << f.toStdString();
        }
    }
    EXPECT_GT(copies, 0) << "nothing archived";
}

// What each printed page shows is the document's own page, pixel for pixel:
// the documents off screen printed from the files opened before the print
// dialog, the one on screen from what the viewer read. The private page has
// the same size and page count; only what it shows differs.
TEST_P(ViewerRaceTest, EachPrintedPageIsTheDocumentsOwn) {
    const QString same = QFileInfo(secret).path() + QStringLiteral("/same.tif");
    {
        QImage page = numberedPage(1);
        page.invertPixels();
        imaging::TiffFile f;
        f.appendImage(page);
        f.saveAs(same);
        ASSERT_EQ(::chmod(QFile::encodeName(same).constData(), 0600), 0);
    }
    writePages(race, {1});
    const QImage keepPage =
        imaging::TiffFile(store + core::storeFolderName(folder) + QStringLiteral("/keep.tif")).readPage(1);
    const QImage racePage = imaging::TiffFile(race).readPage(1);
    ASSERT_NE(racePage.convertToFormat(QImage::Format_RGB32),
              imaging::TiffFile(same).readPage(1).convertToFormat(QImage::Format_RGB32));
    const auto printed = [&](const std::string& what, const QList<QImage>& want) {
        const QString prefix = QFileInfo(dialog.output).absolutePath() + QStringLiteral("/img");
        for (const QFileInfo& f : QDir(QFileInfo(prefix).path()).entryInfoList({QStringLiteral("img*")}))
            QFile::remove(f.filePath());
        ASSERT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), dialog.output, prefix}), 0);
        for (int i = 0; i < want.size(); ++i) {
            const QImage out = QImage(prefix + QStringLiteral("-%1.png").arg(i, 3, 10, QLatin1Char('0')))
                                   .convertToFormat(QImage::Format_RGB32);
            const QImage page = want[i].convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(out.size(), page.size()) << what << ", page " << i + 1;
            EXPECT_TRUE(out == page) << what << ", page " << i + 1 << " is not the document's own";
        }
        EXPECT_FALSE(
            QFileInfo::exists(prefix + QStringLiteral("-%1.png").arg(want.size(), 3, 10, QLatin1Char('0'))))
            << what << ": more pages than the documents";
    };
    Cue cue;
    ASSERT_TRUE(cue.start(other, {race}, same));
    RaceUser user;
    workspace::frmMainQV& w = open(folder, keepDoc);
    bool armed = false;
    const auto cueOnce = [&] {
        if (!armed) return;
        armed = false;
        ASSERT_TRUE(cue.swap());
    };
    dialog.asked = cueOnce;
    core::seam::setStepHook([&](const char* step) {
        if (std::strcmp(step, "document file opened") == 0 && workspaceView(w).docValue(0).toInt() == raceDoc)
            cueOnce();
    });
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        // The folder, the race document off screen: swapped once its file
        // was opened, while the dialog is open.
        reshow(w, keepDoc);
        armed = true;
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
        ASSERT_FALSE(armed);
        cue.restore();
        printed("Print Folder", {keepPage, racePage});

        // The race document on screen, swapped once the display opened it:
        // the document and the folder print what the viewer read.
        armed = true;
        reshow(w, raceDoc);
        ASSERT_FALSE(armed);
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Document"}));
        printed("Print Document", {racePage});
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
        cue.restore();
        printed("Print Folder, the document on screen", {keepPage, racePage});
    }
    const ChildRun ended = cue.finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.output.toStdString();
}

// The file system is what races here, not the database.
INSTANTIATE_TEST_SUITE_P(Db, ViewerRaceTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
