// SourcePick on a real store file below the test's program folder: the
// default entry of an empty store, add / configure / remove in the list,
// save in list order, cancel leaving the file untouched, and a save that
// fails keeping the window and its changes. The connection dialog is
// replaced by a scripted one; its own tests are in ConnectionDialogTest.

#include "cipher/PassPhrase.h"
#include "core/DSNStore.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/ui/Prompt.h"
#include "setup/SourcePick/ConnectionDialog.h"
#include "setup/SourcePick/frmDSN.h"
#include "setup/SourcePick/frmEnterDSN.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>

using namespace mirl;
using core::DSNEntry;
using setup::frmDSN;
using setup::frmEnterDSN;
using test::ScriptedPrompt;

namespace {

// The connection dialog's answers, in order; records what it was given.
class ScriptedLinks final : public setup::DataLinks {
public:
    std::deque<std::optional<QString>> answers;
    QStringList edited; // the strings PromptEdit was given

    std::optional<QString> PromptNew(QWidget*) override {
        EXPECT_FALSE(answers.empty()) << "unexpected connection dialog";
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    bool PromptEdit(QWidget*, QString& connectionString) override {
        edited << connectionString;
        auto a = PromptNew(nullptr);
        if (!a) return false;
        connectionString = *a;
        return true;
    }
};

QString home() {
    return folders::programFolder();
}

QString storeFile() {
    return home() + QStringLiteral("/db/DSN.db");
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A store with these entries (and the db folder it lives in).
void makeStore(const QList<DSNEntry>& entries) {
    QDir().mkpath(home() + QStringLiteral("/db"));
    ASSERT_TRUE(core::CreateDSNDB(storeFile()));
    core::DSNStore(storeFile()).rewrite(entries);
}

QList<DSNEntry> stored() {
    return core::DSNStore(storeFile()).entries();
}

QStringList column(const QTreeWidget* list, int col) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(col);
    return out;
}

QTreeWidgetItem* select(frmDSN& w, const QString& name) {
    for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.ListView1->topLevelItem(i);
        if (item->text(0) == name) {
            w.ListView1->clearSelection();
            item->setSelected(true);
            return item;
        }
    }
    ADD_FAILURE() << "no item " << name.toStdString();
    return nullptr;
}

const DSNEntry kMain{QStringLiteral("Main"), QStringLiteral("DSN=MirlMain;Uid=mirluser;Pwd=x"),
                     QStringLiteral("Head office"), QStringLiteral("/srv/images")};
const DSNEntry kBranch{QStringLiteral("Branch"), QStringLiteral("Provider=SQLite;Data Source=/srv/b/Mirl.db"),
                       QStringLiteral(""), QStringLiteral("/srv/branch")};

struct Fixture {
    ScriptedPrompt prompt;
    ScriptedLinks links;
    frmDSN w{links};
    Fixture() { ui::setProgramTitle(setup::kSourcePickTitle); }

    // Runs Add or Configure with the entry dialog filled by `fill`, then OK;
    // returns whether the dialog closed with OK.
    bool enter(bool add, const std::function<void(frmEnterDSN&)>& fill) {
        bool accepted = false;
        w.showEntry = [&](frmEnterDSN& e) {
            fill(e);
            e.cmdOKClick();
            accepted = e.result() == QDialog::Accepted;
        };
        add ? w.cmdAddClick() : w.cmdConfigureClick();
        return accepted;
    }
    bool add(const QString& name, const QString& desc, const QString& path) {
        return enter(true, [&](frmEnterDSN& e) {
            e.txtDSN->setText(name);
            e.txtDesc->setText(desc);
            e.txtImagePath->setText(path);
        });
    }
};

} // namespace

TEST(SourcePick, EmptyStoreListsItsDefaultEntryAgainAfterEverythingIsRemoved) {
    QDir().mkpath(home() + QStringLiteral("/db"));
    {
        Fixture f;
        ASSERT_TRUE(f.w.Load());
        EXPECT_EQ(f.w.windowTitle(), QStringLiteral("Mirl 2004 Data Source"));
        EXPECT_EQ(column(f.w.ListView1, 0), QStringList{QStringLiteral("MS Access")});
        EXPECT_EQ(column(f.w.ListView1, 1), QStringList{QStringLiteral("Mirl MS Access")});
        EXPECT_EQ(column(f.w.ListView1, 2), QStringList{home() + QStringLiteral("/Images")});
        EXPECT_TRUE(f.w.cmdConfigure->isEnabled());
        EXPECT_TRUE(f.w.cmdRemove->isEnabled());
        // Written before anything is saved.
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().DSNStr, core::DefaultDSN(home()).DSNStr);

        select(f.w, QStringLiteral("MS Access"));
        f.prompt.answer(ui::vbYes, QStringLiteral("Remove MS Access? Are you sure?"));
        f.w.cmdRemoveClick();
        EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 0);
        EXPECT_FALSE(f.w.cmdRemove->isEnabled());
        EXPECT_FALSE(f.w.cmdConfigure->isEnabled());
        f.w.cmdOKClick();
        EXPECT_EQ(f.w.result(), QDialog::Accepted);
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_EQ(f.prompt.boxes().first().style, ui::vbYesNo | ui::vbCritical);
    }
    Fixture again;
    ASSERT_TRUE(again.w.Load());
    EXPECT_EQ(column(again.w.ListView1, 0), QStringList{QStringLiteral("MS Access")});
}

TEST(SourcePick, AStoreThatCannotBeMadeOrOpenedEndsTheProgram) {
    // No db folder below the program folder.
    Fixture f;
    f.prompt.answer(ui::vbOK, QStringLiteral("CreateDSNDB: 76 - "));
    f.prompt.answer(ui::vbOK);
    EXPECT_FALSE(f.w.Load());
    EXPECT_FALSE(QFile::exists(storeFile()));
}

TEST(SourcePick, DefaultEntryIsTriedOnceWhenItCannotBeWritten) {
    makeStore({});
    {
        db::Connection c;
        c.openEmbedded(storeFile());
        c.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblDSN BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    Fixture f;
    f.prompt.answer(ui::vbOK, QStringLiteral("CreateDefaultDSN: "));
    ASSERT_TRUE(f.w.Load());
    EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 0);
    EXPECT_FALSE(f.w.cmdRemove->isEnabled());
}

TEST(SourcePick, AddRefusesATakenNameInAnyCaseAndCreatesTheImageFolder) {
    makeStore({kMain});
    Fixture f;
    ASSERT_TRUE(f.w.Load());

    // Taken in another letter case: refused before any connection dialog.
    const QString existing = test::freshDir();
    f.prompt.answer(ui::vbOK, QStringLiteral("Data Source Name already exists. Please enter a different name."));
    EXPECT_FALSE(f.add(QStringLiteral("MAIN"), QString(), existing));
    EXPECT_EQ(f.prompt.boxes().last().title, QStringLiteral("DSN"));
    EXPECT_EQ(f.prompt.boxes().last().style, ui::vbOKOnly | ui::vbExclamation);

    // A missing folder, created level by level after Yes; then the new entry
    // comes last and selected, its connection string kept enciphered.
    const QString nested = test::freshDir() + QStringLiteral("/Scans/New/");
    const QString clean = nested.chopped(1);
    f.prompt.answer(ui::vbYes, clean + QStringLiteral(" does not exists. Create it?"));
    f.links.answers.push_back(QStringLiteral("DSN=Archive;Uid=u;Pwd=p"));
    EXPECT_TRUE(f.add(QStringLiteral(" O'Brien's "), QStringLiteral(" Tom's archive "), nested));
    EXPECT_EQ(f.prompt.boxes().last().style, ui::vbYesNo | ui::vbQuestion);
    EXPECT_TRUE(QFileInfo(clean).isDir());
    EXPECT_EQ(column(f.w.ListView1, 0), (QStringList{QStringLiteral("Main"), QStringLiteral("O'Brien's")}));
    EXPECT_EQ(column(f.w.ListView1, 1), (QStringList{QStringLiteral("Head office"), QStringLiteral("Tom's archive")}));
    EXPECT_EQ(column(f.w.ListView1, 2), (QStringList{kMain.ImagePath, clean}));
    QTreeWidgetItem* added = f.w.ListView1->topLevelItem(1);
    EXPECT_EQ(f.w.selectedItem(), added);
    EXPECT_EQ(frmDSN::storedConnection(added), cipher::encipherStored(QStringLiteral("DSN=Archive;Uid=u;Pwd=p")));
    EXPECT_EQ(stored().size(), 1) << "nothing written before Save";

    // A cancelled connection dialog adds nothing and closes the entry dialog.
    f.links.answers.push_back(std::nullopt);
    EXPECT_TRUE(f.add(QStringLiteral("Other"), QString(), existing));
    EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 2);
}

TEST(SourcePick, EntryDialogChecksTheImagePathFirst) {
    makeStore({kMain});
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    const struct {
        const char* path;
        int answer;      // to the "Create it?" question; 0 when none is asked
        const char* then; // the box that follows, "" for none
    } cases[] = {
        {"", 0, "Please enter or select an Image Storage Location."},
        {"Scans", ui::vbYes, "Unable able to create Scans. Please enter or select a different path."},
        {"relative/below", ui::vbYes, "Unable able to create relative/below."},
        {"/tmp/mirl-nowhere-h33/x", ui::vbNo, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.answer) f.prompt.answer(c.answer, QStringLiteral(" does not exists. Create it?"));
        if (*c.then) f.prompt.answer(ui::vbOK, QString::fromLatin1(c.then));
        EXPECT_FALSE(f.add(QStringLiteral("New"), QString(), QString::fromLatin1(c.path)));
        EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 1);
    }
    EXPECT_FALSE(QDir(QStringLiteral("Scans")).exists());

    // A level that cannot be made: the failure is told and the dialog stays.
    const QString file = test::freshDir() + QStringLiteral("/a file");
    QFile(file).open(QIODevice::WriteOnly);
    f.prompt.answer(ui::vbYes, QStringLiteral(" does not exists. Create it?"));
    f.prompt.answer(ui::vbOK, QStringLiteral(" - ") + file);
    EXPECT_FALSE(f.add(QStringLiteral("New"), QString(), file + QStringLiteral("/below")));
    EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 1);
    EXPECT_FALSE(QDir(QStringLiteral("/tmp/mirl-nowhere-h33")).exists());

    // OK follows the name and the path; leaving the path box cleans it.
    f.w.showEntry = [](frmEnterDSN& e) {
        EXPECT_FALSE(e.cmdOK->isEnabled());
        e.txtDSN->setText(QStringLiteral("n"));
        EXPECT_FALSE(e.cmdOK->isEnabled());
        e.txtImagePath->setText(QStringLiteral("/"));
        EXPECT_TRUE(e.cmdOK->isEnabled());
        e.txtDSN->clear();
        EXPECT_FALSE(e.cmdOK->isEnabled());
    };
    f.w.cmdAddClick();
    for (const auto& [typed, kept] : {std::pair{" /srv/img/ ", "/srv/img"}, {"/", "/"}, {"/a//", "/a/"}, {"", ""}})
        EXPECT_EQ(frmEnterDSN::cleanImagePath(QString::fromLatin1(typed)), QString::fromLatin1(kept)) << typed;
}

TEST(SourcePick, BrowseTakesTheChosenFolderWithoutItsSlash) {
    makeStore({kMain});
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    f.w.showEntry = [&](frmEnterDSN& e) {
        e.txtImagePath->setText(QStringLiteral("/kept"));
        f.prompt.answerFolder(QString());
        e.cmdBrowseClick();
        EXPECT_EQ(e.txtImagePath->text(), QStringLiteral("/kept"));
        f.prompt.answerFolder(QStringLiteral("/srv/scans/"));
        e.cmdBrowseClick();
        EXPECT_EQ(e.txtImagePath->text(), QStringLiteral("/srv/scans"));
        EXPECT_EQ(f.prompt.boxes().last().title, QStringLiteral("Browse for an Image Folder"));
    };
    f.w.cmdAddClick();
}

TEST(SourcePick, ConfigureKeepsTheNameAndACancelledConnectionString) {
    const QString images = test::freshDir();
    makeStore({kMain, kBranch});
    Fixture f;
    ASSERT_TRUE(f.w.Load());

    select(f.w, QStringLiteral("Main"));
    f.links.answers.push_back(std::nullopt); // connection dialog cancelled
    EXPECT_TRUE(f.enter(false, [&](frmEnterDSN& e) {
        EXPECT_EQ(e.txtDSN->text(), QStringLiteral("Main"));
        EXPECT_FALSE(e.txtDSN->isEnabled());
        EXPECT_EQ(e.txtDesc->text(), kMain.DSNDesc);
        EXPECT_EQ(e.txtImagePath->text(), kMain.ImagePath);
        e.txtDesc->setText(QStringLiteral("Moved"));
        e.txtImagePath->setText(images);
    }));
    EXPECT_EQ(f.links.edited, QStringList{kMain.DSNStr});

    select(f.w, QStringLiteral("Branch"));
    f.links.answers.push_back(QStringLiteral("Provider=SQLite;Data Source=/srv/c/Mirl.db"));
    EXPECT_TRUE(f.enter(false, [&](frmEnterDSN& e) { e.txtImagePath->setText(images); }));

    f.w.cmdOKClick();
    const QList<DSNEntry> rows = stored();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].DSN, QStringLiteral("Main"));
    EXPECT_EQ(rows[0].DSNStr, kMain.DSNStr);
    EXPECT_EQ(rows[0].DSNDesc, QStringLiteral("Moved"));
    EXPECT_EQ(rows[0].ImagePath, images);
    EXPECT_EQ(rows[1].DSNStr, QStringLiteral("Provider=SQLite;Data Source=/srv/c/Mirl.db"));
    EXPECT_EQ(rows[1].DSNDesc, QString());
}

TEST(SourcePick, SaveWritesTheListInItsOrderAndCancelLeavesTheFileAsItWas) {
    const QString images = test::freshDir();
    makeStore({kMain, kBranch});
    const QByteArray before = bytesOf(storeFile());
    {
        Fixture f;
        ASSERT_TRUE(f.w.Load());
        f.links.answers.push_back(QStringLiteral("DSN=Third"));
        EXPECT_TRUE(f.add(QStringLiteral("Third"), QString(), images));
        select(f.w, QStringLiteral("Main"));
        f.prompt.answer(ui::vbYes);
        f.w.cmdRemoveClick();
        f.w.reject();
    }
    EXPECT_EQ(bytesOf(storeFile()), before);

    Fixture f;
    ASSERT_TRUE(f.w.Load());
    f.links.answers.push_back(QStringLiteral("DSN=Third"));
    EXPECT_TRUE(f.add(QStringLiteral("Tom's"), QStringLiteral("it's new"), images));
    select(f.w, QStringLiteral("Main"));
    f.prompt.answer(ui::vbYes);
    f.w.cmdRemoveClick();
    f.w.cmdOKClick();
    EXPECT_EQ(f.w.result(), QDialog::Accepted);
    QStringList names;
    for (const DSNEntry& e : stored())
        names << e.DSN + QLatin1Char('|') + e.DSNStr + QLatin1Char('|') + e.DSNDesc + QLatin1Char('|') + e.ImagePath;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Branch|Provider=SQLite;Data Source=/srv/b/Mirl.db||/srv/branch"),
                                  QStringLiteral("Tom's|DSN=Third|it's new|") + images}));
}

TEST(SourcePick, AFailedSaveKeepsTheWindowAndItsChanges) {
    const QString images = test::freshDir();
    makeStore({kMain});
    {
        db::Connection c;
        c.openEmbedded(storeFile());
        c.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblDSN WHEN NEW.DSN = 'Broken' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    f.links.answers.push_back(QStringLiteral("DSN=B"));
    EXPECT_TRUE(f.add(QStringLiteral("Broken"), QString(), images));
    f.prompt.answer(ui::vbOK, QStringLiteral("SaveDSN: "));
    f.w.cmdOKClick();
    EXPECT_NE(f.w.result(), QDialog::Accepted);
    EXPECT_EQ(column(f.w.ListView1, 0), (QStringList{QStringLiteral("Main"), QStringLiteral("Broken")}));
    for (QPushButton* b : {f.w.cmdOK, f.w.cmdCancel, f.w.cmdAdd, f.w.cmdRemove, f.w.cmdConfigure})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().DSN, QStringLiteral("Main"));

    // Put right, the same window saves.
    select(f.w, QStringLiteral("Broken"));
    f.prompt.answer(ui::vbYes);
    f.w.cmdRemoveClick();
    f.w.cmdOKClick();
    EXPECT_EQ(f.w.result(), QDialog::Accepted);
}

TEST(SourcePick, RemoveAndConfigureFollowTheSelection) {
    makeStore({kMain, kBranch});
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    EXPECT_TRUE(f.w.cmdRemove->isEnabled()); // after a load that found items
    f.w.show();
    QWidget* space = f.w.ListView1->viewport();
    QTest::mouseClick(space, Qt::LeftButton, {}, QPoint(space->width() / 2, space->height() - 2));
    EXPECT_FALSE(f.w.cmdRemove->isEnabled());
    EXPECT_FALSE(f.w.cmdConfigure->isEnabled());
    // Nothing selected: neither acts.
    f.w.cmdRemoveClick();
    f.w.cmdConfigureClick();
    select(f.w, QStringLiteral("Branch"));
    EXPECT_TRUE(f.w.cmdRemove->isEnabled());
    EXPECT_TRUE(f.w.cmdConfigure->isEnabled());
    f.prompt.answer(ui::vbNo);
    f.w.cmdRemoveClick();
    EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 2);
}

TEST(SourcePick, WindowTextsFit) {
    ScriptedPrompt prompt;
    ScriptedLinks links;
    test::expectTextsFit([&] {
        auto* w = new frmDSN(links);
        w->addItem(QStringLiteral("Head Office"), QString(), QStringLiteral("Main database on the server"),
                   QStringLiteral("/srv/mirl/images"));
        return w;
    });
    frmDSN owner(links);
    test::expectTextsFit([&] { return new frmEnterDSN(owner, links); });
}
