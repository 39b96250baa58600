// SourcePick on a real store file below the test's program folder: the
// default entry of an empty store, add / configure / remove in the list,
// save in list order, cancel leaving the file untouched, and a save that
// fails keeping the window and its changes. The connection dialog is
// answered in its fields; its own tests are in ConnectionDialogTest.

#include "cipher/PassPhrase.h"
#include "core/settings/DSNStore.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionFields.h"
#include "platform/ui/Prompt.h"
#include "setup/SourcePick/ConnectionDialog.h"
#include "setup/SourcePick/frmDSN.h"
#include "setup/SourcePick/frmEnterDSN.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "core/Outcome.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <sys/stat.h>

using namespace mirl;
using core::DSNEntry;
using setup::ConnectionDialog;
using setup::frmDSN;
using setup::frmEnterDSN;
using test::ScriptedPrompt;
namespace user = test::user;

namespace {

// The folder is asked for on every call, so storeFile() follows whatever programFolder() returns
// at that moment.
QString home() {
    return folders::programFolder();
}

QString storeFile() {
    return home() + QStringLiteral("/db/DSN.db");
}

// An unreadable or missing file gives an empty array, so it compares equal to an empty file.
QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A store with these entries (and the db folder it lives in).
void makeStore(const QList<DSNEntry>& entries) {
    // ASSERT_TRUE in a helper returns only from the helper; the calling test goes on with the
    // store it finds.
    QDir().mkpath(home() + QStringLiteral("/db"));
    ASSERT_TRUE(core::CreateDSNDB(storeFile()).value);
    core::DSNStore(storeFile()).rewrite(entries);
}

// The file is read afresh on each call, so this shows what was written and not what the window
// holds.
QList<DSNEntry> stored() {
    return core::DSNStore(storeFile()).entries();
}

// Returns the texts of column col for every top-level item, in list order.
QStringList column(const QTreeWidget* list, int col) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(col);
    return out;
}

// Clicks the first item whose name matches. When none matches, a failure is recorded and the test
// goes on.
void select(frmDSN& w, const QString& name) {
    for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.ListView1->topLevelItem(i);
        if (item->text(0) == name) {
            user::click(w.ListView1, item);
            return;
        }
    }
    ADD_FAILURE() << "no item " << name.toStdString();
}

// Fills the connection dialog's fields with what makes `connection`, then OK.
void compose(ConnectionDialog& d, const QString& connection) {
    // Kind DataSourceName is filled through optDSN with its data source, user and password.
    // Anything else must be kind File. If it is not, the ASSERT returns before OK is clicked.
    const db::ConnectionFields f = db::ConnectionFields::parse(connection);
    if (f.kind == db::ConnectionFields::Kind::DataSourceName) {
        user::click(d.optDSN);
        user::type(d.cboDSN, f.dsn);
        user::type(d.txtUser, f.user);
        user::type(d.txtPwd, f.password);
    } else {
        ASSERT_EQ(f.kind, db::ConnectionFields::Kind::File);
        user::click(d.optFile);
        user::type(d.txtFile, f.file);
    }
    user::click(d.cmdOK);
}

// Fields in order: name, connection string, description, image path. Branch's description is empty
// so that saving an empty one can be checked.
const DSNEntry kMain{QStringLiteral("Main"), QStringLiteral("DSN=MirlMain;Uid=mirluser;Pwd=x"),
                     QStringLiteral("Head office"), QStringLiteral("/srv/images")};
const DSNEntry kBranch{QStringLiteral("Branch"), QStringLiteral("Provider=SQLite;Data Source=/srv/b/Mirl.db"),
                       QStringLiteral(""), QStringLiteral("/srv/branch")};

// links is declared before w because frmDSN is built with it.
struct Fixture {
    ScriptedPrompt prompt;
    setup::DataLinks links;
    frmDSN w{links};
    test::ScriptedModal modal;
    // What the user does in the connection dialogs to come, in order: the
    // string to compose in its fields, or nothing for Cancel.
    std::deque<std::optional<QString>> answers;
    QStringList edited; // the strings the connection dialogs opened with

    Fixture() { ui::setProgramTitle(setup::kSourcePickTitle); }

    // Clicks Add or Configure and fills the entry dialog with `fill`, then
    // OK (or Enter in the path box); returns whether the dialog closed with
    // OK (one left open is cancelled). A connection dialog is expected when
    // an answer waits.
    bool enter(bool add, const std::function<void(frmEnterDSN&)>& fill, bool byEnter = false) {
        // Both handlers are queued before the click, since Add or Configure runs the entry dialog
        // and any connection dialog modally inside it. The handlers capture accepted by reference
        // and run before enter returns.
        bool accepted = false;
        modal.then<frmEnterDSN>([&](frmEnterDSN& e) {
            fill(e);
            if (byEnter)
                user::pressEnter(e.txtImagePath);
            else
                user::click(e.cmdOK);
            // accepted is read before a dialog left open is cancelled, so a refused OK reports
            // false and the modal loop still ends.
            accepted = !e.isVisible() && e.result() == QDialog::Accepted;
            if (e.isVisible()) user::click(e.cmdCancel);
        });
        // At most one queued answer is used per call, and a connection dialog is expected only
        // while one waits.
        if (!answers.empty()) {
            modal.then<ConnectionDialog>([this](ConnectionDialog& d) {
                // Opened for an edit, the fields make the string given.
                if (!d.txtFile->text().isEmpty() || !d.cboDSN->currentText().isEmpty())
                    edited << d.connectionString();
                const std::optional<QString> a = answers.front();
                answers.pop_front();
                if (a)
                    compose(d, *a);
                else
                    user::click(d.cmdCancel);
            });
        }
        user::click(add ? w.cmdAdd : w.cmdConfigure);
        return accepted;
    }
    // Add path of enter: the name, description and image path are typed as given, blanks included.
    bool add(const QString& name, const QString& desc, const QString& path, bool byEnter = false) {
        return enter(
            true,
            [&](frmEnterDSN& e) {
                user::type(e.txtDSN, name);
                user::type(e.txtDesc, desc);
                user::type(e.txtImagePath, path);
            },
            byEnter);
    }
};

} // namespace

// Gives only the permission bits, or 0 when stat fails, so a missing path fails any mode expected.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The default entry's database, as a site places it in the db folder.
void placeDefaultDatabase() {
    // Opening for writing creates an empty file. The db folder must already exist.
    QFile f(home() + QStringLiteral("/db/Mirl.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(SourcePick, AFreshInstallationMakesItsStoreAndListsNoSourceWithoutADatabase) {
    // As the installation leaves the program folder: no db folder.
    {
        Fixture f; // no box expected
        // With no db folder, Load makes the folder 0700 and the store 0600. With no default
        // database present, it lists nothing.
        ASSERT_TRUE(f.w.Load());
        EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 0);
        EXPECT_FALSE(f.w.cmdConfigure->isEnabled());
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_EQ(modeOf(home() + QStringLiteral("/db")), 0700u) << "the db folder is its owner's only";
        EXPECT_EQ(modeOf(storeFile()), 0600u);
    }
    // Once the default database is there, the empty store lists it.
    placeDefaultDatabase();
    // A new window on the same, still empty store now lists the default entry, because its
    // database file exists.
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    EXPECT_EQ(column(f.w.ListView1, 0), QStringList{QStringLiteral("MS Access")});
}

TEST(SourcePick, EmptyStoreListsItsDefaultEntryAgainAfterEverythingIsRemoved) {
    QDir().mkpath(home() + QStringLiteral("/db"));
    placeDefaultDatabase();
    {
        Fixture f;
        ASSERT_TRUE(f.w.Load());
        EXPECT_EQ(f.w.windowTitle(), QStringLiteral("Mirl 2004 Data Source"));
        EXPECT_EQ(column(f.w.ListView1, 0), QStringList{QStringLiteral("MS Access")});
        EXPECT_EQ(column(f.w.ListView1, 1), QStringList{QStringLiteral("Mirl MS Access")});
        // The default entry's image folder is Images below the program folder.
        EXPECT_EQ(column(f.w.ListView1, 2), QStringList{home() + QStringLiteral("/Images")});
        EXPECT_TRUE(f.w.cmdConfigure->isEnabled());
        EXPECT_TRUE(f.w.cmdRemove->isEnabled());
        // Written before anything is saved.
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().DSNStr, core::DefaultDSN(home()).DSNStr);

        select(f.w, QStringLiteral("MS Access"));
        f.prompt.answer(ui::vbYes, QStringLiteral("Remove MS Access? Are you sure?"));
        user::click(f.w.cmdRemove);
        EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 0);
        EXPECT_FALSE(f.w.cmdRemove->isEnabled());
        EXPECT_FALSE(f.w.cmdConfigure->isEnabled());
        user::click(f.w.cmdOK);
        EXPECT_EQ(f.w.result(), QDialog::Accepted);
        EXPECT_TRUE(stored().isEmpty());
        // The first box recorded is the removal question, a critical Yes/No.
        EXPECT_EQ(f.prompt.boxes().first().style, ui::vbYesNo | ui::vbCritical);
    }
    // The store was saved empty, so the next Load offers the default entry again.
    Fixture again;
    ASSERT_TRUE(again.w.Load());
    EXPECT_EQ(column(again.w.ListView1, 0), QStringList{QStringLiteral("MS Access")});
}

TEST(SourcePick, AStoreThatCannotBeMadeOrOpenedEndsTheProgram) {
    // A program folder where no db folder can be made.
    qputenv("MIRL_HOME", QFile::encodeName(home() + QStringLiteral("/missing")));
    Fixture f;
    // Two boxes are queued: the store error whose text is given, then a second one whose text is
    // not checked.
    f.prompt.answer(ui::vbOK, QStringLiteral("CreateDSNDB: 76 - "));
    f.prompt.answer(ui::vbOK);
    EXPECT_FALSE(f.w.Load());
    EXPECT_FALSE(QFile::exists(storeFile()));
}

TEST(SourcePick, DefaultEntryIsTriedOnceWhenItCannotBeWritten) {
    makeStore({});
    {
        // The connection is closed at the end of its block, before the window opens the store.
        // From then on every insert into tblDSN aborts.
        db::Connection c;
        c.openEmbedded(storeFile());
        c.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblDSN BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    placeDefaultDatabase();
    Fixture f;
    // One box is queued: a single failed attempt to write the default entry. Load still succeeds,
    // with an empty list.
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
    // No answer is queued, so no connection dialog is expected. The entry dialog stays open and
    // enter cancels it, hence false.
    EXPECT_FALSE(f.add(QStringLiteral("MAIN"), QString(), existing));
    EXPECT_EQ(f.prompt.boxes().last().title, QStringLiteral("DSN"));
    EXPECT_EQ(f.prompt.boxes().last().style, ui::vbOKOnly | ui::vbExclamation);

    // A missing folder, created level by level after Yes; then the new entry
    // comes last and selected, its connection string kept enciphered.
    const QString nested = test::freshDir() + QStringLiteral("/Scans/New/");
    // The path without its trailing slash is both the folder named in the question and the path
    // the list shows.
    const QString clean = nested.chopped(1);
    f.prompt.answer(ui::vbYes, clean + QStringLiteral(" does not exists. Create it?"));
    f.answers.push_back(QStringLiteral("DSN=Archive;Uid=u;Pwd=p"));
    // The name and description are trimmed. The new row is shown last and selected, and it holds
    // the enciphered connection string.
    EXPECT_TRUE(f.add(QStringLiteral(" O'Brien's "), QStringLiteral(" Tom's archive "), nested));
    EXPECT_EQ(f.prompt.boxes().last().style, ui::vbYesNo | ui::vbQuestion);
    EXPECT_TRUE(QFileInfo(clean).isDir());
    EXPECT_EQ(column(f.w.ListView1, 0), (QStringList{QStringLiteral("Main"), QStringLiteral("O'Brien's")}));
    EXPECT_EQ(column(f.w.ListView1, 1), (QStringList{QStringLiteral("Head office"), QStringLiteral("Tom's archive")}));
    EXPECT_EQ(column(f.w.ListView1, 2), (QStringList{kMain.ImagePath, clean}));
    QTreeWidgetItem* added = f.w.ListView1->topLevelItem(1);
    EXPECT_EQ(f.w.selectedItem(), added);
    EXPECT_EQ(frmDSN::storedConnection(added), cipher::encipherStored(QStringLiteral("DSN=Archive;Uid=u;Pwd=p")));
    // The store still has only kMain, since writing waits for OK.
    EXPECT_EQ(stored().size(), 1) << "nothing written before Save";

    // A cancelled connection dialog adds nothing and closes the entry dialog.
    f.answers.push_back(std::nullopt);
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
        {"  ", 0, ""}, // blanks are cleaned away: OK goes off
        {"Scans", ui::vbYes, "Unable able to create Scans. Please enter or select a different path."},
        {"relative/below", ui::vbYes, "Unable able to create relative/below."},
        {"@/nowhere/x", ui::vbNo, ""}, // @: below the sandbox
    };
    // Each case is confirmed with Enter in the path box and must leave the list at one row. A
    // blank path turns OK off, so nothing is asked. "Scans" and "relative/below" are refused after
    // Yes. The sandbox path is declined with No.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The question is queued only when the case asks it, and the follow-up box only when its
        // text is not empty.
        if (c.answer) f.prompt.answer(c.answer, QStringLiteral(" does not exists. Create it?"));
        if (*c.then) f.prompt.answer(ui::vbOK, QString::fromLatin1(c.then));
        const QString path = QString::fromLatin1(c.path).replace(QLatin1Char('@'), test::sandbox());
        EXPECT_FALSE(f.add(QStringLiteral("New"), QString(), path, true));
        EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 1);
    }
    // The relative path made no folder in the working directory.
    EXPECT_FALSE(QDir(QStringLiteral("Scans")).exists());

    // A level that cannot be made: the failure is told and the dialog stays.
    const QString file = test::freshDir() + QStringLiteral("/a file");
    QFile(file).open(QIODevice::WriteOnly);
    f.prompt.answer(ui::vbYes, QStringLiteral(" does not exists. Create it?"));
    f.prompt.answer(ui::vbOK, QStringLiteral(" - ") + file);
    EXPECT_FALSE(f.add(QStringLiteral("New"), QString(), file + QStringLiteral("/below")));
    EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 1);
    // The No given to the sandbox case left nothing behind.
    EXPECT_FALSE(QDir(test::sandbox() + QStringLiteral("/nowhere")).exists());

    // OK follows the name and the path; leaving the path box cleans it.
    f.modal.then<frmEnterDSN>([](frmEnterDSN& e) {
        EXPECT_FALSE(e.cmdOK->isEnabled());
        user::type(e.txtDSN, QStringLiteral("n"));
        EXPECT_FALSE(e.cmdOK->isEnabled());
        user::type(e.txtImagePath, QStringLiteral(" /srv/img/ "));
        EXPECT_TRUE(e.cmdOK->isEnabled());
        user::press(e.txtImagePath, Qt::Key_Tab);
        EXPECT_EQ(e.txtImagePath->text(), QStringLiteral("/srv/img"));
        user::type(e.txtDSN, QString());
        EXPECT_FALSE(e.cmdOK->isEnabled());
        user::pressEscape(e.txtDSN);
    });
    user::click(f.w.cmdAdd);
    // Cleaning trims blanks and drops one trailing slash unless the path is "/" alone. So "/a//"
    // keeps one slash, and an empty path stays empty.
    for (const auto& [typed, kept] : {std::pair{" /srv/img/ ", "/srv/img"}, {"/", "/"}, {"/a//", "/a/"}, {"", ""}})
        EXPECT_EQ(frmEnterDSN::cleanImagePath(QString::fromLatin1(typed)), QString::fromLatin1(kept)) << typed;
}

TEST(SourcePick, BrowseTakesTheChosenFolderWithoutItsSlash) {
    makeStore({kMain});
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    // An empty folder answer stands for a cancelled chooser and keeps the typed path. A chosen
    // folder loses its trailing slash. The chooser's title is recorded among the boxes.
    f.modal.then<frmEnterDSN>([&](frmEnterDSN& e) {
        user::type(e.txtImagePath, QStringLiteral("/kept"));
        f.prompt.answerFolder(QString());
        user::click(e.cmdBrowse);
        EXPECT_EQ(e.txtImagePath->text(), QStringLiteral("/kept"));
        f.prompt.answerFolder(QStringLiteral("/srv/scans/"));
        user::click(e.cmdBrowse);
        EXPECT_EQ(e.txtImagePath->text(), QStringLiteral("/srv/scans"));
        EXPECT_EQ(f.prompt.boxes().last().title, QStringLiteral("Browse for an Image Folder"));
        user::click(e.cmdCancel);
    });
    user::click(f.w.cmdAdd);
}

TEST(SourcePick, ConfigureKeepsTheNameAndACancelledConnectionString) {
    const QString images = test::freshDir();
    makeStore({kMain, kBranch});
    Fixture f;
    ASSERT_TRUE(f.w.Load());

    // Configure shows the name greyed out and prefills the description and path. A cancelled
    // connection dialog keeps the old string, and edited shows the dialog opened with kMain's.
    select(f.w, QStringLiteral("Main"));
    f.answers.push_back(std::nullopt); // connection dialog cancelled
    EXPECT_TRUE(f.enter(false, [&](frmEnterDSN& e) {
        EXPECT_EQ(e.txtDSN->text(), QStringLiteral("Main"));
        EXPECT_FALSE(e.txtDSN->isEnabled());
        EXPECT_EQ(e.txtDesc->text(), kMain.DSNDesc);
        EXPECT_EQ(e.txtImagePath->text(), kMain.ImagePath);
        user::type(e.txtDesc, QStringLiteral("Moved"));
        user::type(e.txtImagePath, images);
    }));
    EXPECT_EQ(f.edited, QStringList{kMain.DSNStr});

    // Only the image path is retyped for Branch, so its empty description must survive the save.
    select(f.w, QStringLiteral("Branch"));
    f.answers.push_back(QStringLiteral("Provider=SQLite;Data Source=/srv/c/Mirl.db"));
    EXPECT_TRUE(f.enter(false, [&](frmEnterDSN& e) { user::type(e.txtImagePath, images); }));

    user::click(f.w.cmdOK);
    // The rows come back in list order, with the new description, image path and connection string
    // in place.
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
    // The store's exact bytes before anything is done, for comparison after Cancel.
    const QByteArray before = bytesOf(storeFile());
    {
        Fixture f;
        ASSERT_TRUE(f.w.Load());
        f.answers.push_back(QStringLiteral("DSN=Third"));
        EXPECT_TRUE(f.add(QStringLiteral("Third"), QString(), images));
        select(f.w, QStringLiteral("Main"));
        // Only the button matters here, so no text is given.
        f.prompt.answer(ui::vbYes);
        user::click(f.w.cmdRemove);
        user::click(f.w.cmdCancel);
    }
    // Cancel wrote nothing, not even a rewrite with the same rows.
    EXPECT_EQ(bytesOf(storeFile()), before);

    Fixture f;
    ASSERT_TRUE(f.w.Load());
    f.answers.push_back(QStringLiteral("DSN=Third"));
    EXPECT_TRUE(f.add(QStringLiteral("Tom's"), QStringLiteral("it's new"), images));
    select(f.w, QStringLiteral("Main"));
    f.prompt.answer(ui::vbYes);
    user::click(f.w.cmdRemove);
    user::click(f.w.cmdOK);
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
        // Only a row named Broken is refused, so the save fails partway, after Main.
        c.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblDSN WHEN NEW.DSN = 'Broken' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    f.answers.push_back(QStringLiteral("DSN=B"));
    EXPECT_TRUE(f.add(QStringLiteral("Broken"), QString(), images));
    f.prompt.answer(ui::vbOK, QStringLiteral("SaveDSN: "));
    user::click(f.w.cmdOK);
    // The window stays open with both rows and every button enabled. The store still holds just
    // Main.
    EXPECT_NE(f.w.result(), QDialog::Accepted);
    EXPECT_EQ(column(f.w.ListView1, 0), (QStringList{QStringLiteral("Main"), QStringLiteral("Broken")}));
    for (QPushButton* b : {f.w.cmdOK, f.w.cmdCancel, f.w.cmdAdd, f.w.cmdRemove, f.w.cmdConfigure})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().DSN, QStringLiteral("Main"));

    // Put right, the same window saves.
    select(f.w, QStringLiteral("Broken"));
    f.prompt.answer(ui::vbYes);
    user::click(f.w.cmdRemove);
    user::click(f.w.cmdOK);
    EXPECT_EQ(f.w.result(), QDialog::Accepted);
}

TEST(SourcePick, RemoveAndConfigureFollowTheSelection) {
    makeStore({kMain, kBranch});
    Fixture f;
    ASSERT_TRUE(f.w.Load());
    // After a load that found items, Remove is already enabled.
    EXPECT_TRUE(f.w.cmdRemove->isEnabled()); // after a load that found items
    QWidget* space = f.w.ListView1->viewport();
    // The window is raised first so the click lands on the viewport. The point near its bottom
    // edge lies below both rows and clears the selection.
    user::bringToFront(space);
    user::click(space, QPoint(space->width() / 2, space->height() - 2));
    // Nothing selected: neither can be pressed.
    EXPECT_FALSE(f.w.cmdRemove->isEnabled());
    EXPECT_FALSE(f.w.cmdConfigure->isEnabled());
    select(f.w, QStringLiteral("Branch"));
    EXPECT_TRUE(f.w.cmdRemove->isEnabled());
    EXPECT_TRUE(f.w.cmdConfigure->isEnabled());
    // Answering No keeps the row.
    f.prompt.answer(ui::vbNo);
    user::click(f.w.cmdRemove);
    EXPECT_EQ(f.w.ListView1->topLevelItemCount(), 2);
}

TEST(SourcePick, WindowTextsFit) {
    ScriptedPrompt prompt;
    setup::DataLinks links;
    test::expectTextsFit([&] {
        // addItem gives the list a row so that its columns are measured with real text.
        auto* w = new frmDSN(links);
        w->addItem(QStringLiteral("Head Office"), QString(), QStringLiteral("Main database on the server"),
                   QStringLiteral("/srv/mirl/images"));
        return w;
    });
    frmDSN owner(links);
    // The entry dialog needs a frmDSN owner and the links.
    test::expectTextsFit([&] { return new frmEnterDSN(owner, links); });
}
