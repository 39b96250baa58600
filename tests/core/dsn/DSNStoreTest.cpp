/*
 * Tests the DSN store: creating its file and folder, refusing to create or overwrite in the wrong
 * places, storing enciphered columns, adding, changing and removing entries by name regardless of
 * case, rewriting all rows as one step, and reporting broken files without replacing them. A
 * ScriptedPrompt in each test supplies the expected message-box answers in order, and the results
 * of CheckDSNDB, CreateDSNDB and CreateDefaultDSN go through settle before they are checked. The
 * helpers read the file's bytes and its raw table columns, so what lands on disk is checked apart
 * from the store's own reading.
 */
#include "core/settings/DSNStore.h"
#include "cipher/PassPhrase.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mirl::core;
using mirl::MirlError;
using mirl::test::errorOf;
using mirl::test::ScriptedPrompt;

namespace {

// Creates the home db folder up front, so tests can put a store at the program's default place
// without calling CheckDSNDB.
QString programDb() {
    const QString dir = mirl::test::homeDir() + QStringLiteral("/db");
    QDir().mkpath(dir);
    return dir;
}

// Gives an empty array when the file can't be opened, so a missing file compares as empty; used to
// prove a file kept its bytes.
QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The columns as stored, bypassing the store's deciphering; NULL as "<null>".
QList<QStringList> rawRows(const QString& file) {
    // Opens the file directly, so the columns come back exactly as stored, still enciphered.
    mirl::db::Connection c;
    c.openEmbedded(file);
    // Ordering by DSNID gives insertion order, so row index 2 is the third entry added.
    auto rs = c.query(QStringLiteral("select DSN, DSNStr, DSNDesc, ImagePath from tblDSN order by DSNID"));
    QList<QStringList> out;
    for (int row = 0; row < rs.recordCount(); ++row) {
        QStringList cols;
        // Takes only the four selected columns; DSNID is left out, so comparisons don't depend on
        // the key values.
        for (int col = 0; col < 4; ++col)
            cols << rs.valueAt(row, col).toString();
        out.append(cols);
    }
    return out;
}

} // namespace

TEST(DSNStore, MissingFileAndFolderCreatedEmptyForTheOwnerOnly) {
    ScriptedPrompt prompt; // no box expected
    const QString dir = mirl::test::homeDir() + QStringLiteral("/db");
    const QString path = DSNStorePath();
    EXPECT_EQ(path, dir + QStringLiteral("/DSN.db"));
    ::umask(022);
    // With umask 022 the usual modes would be 0755 and 0644, so the 0700 and 0600 checks below
    // show the modes are set on purpose.
    mirl::windowhost::settle(CheckDSNDB()); // a fresh installation has no db folder yet
    ASSERT_TRUE(QFile::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Its folder is no folder shared by a group: the owner's only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden is included so that a dot-named work file would also be caught.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("DSN.db")})
        << "no work file left behind";

    DSNStore store;
    EXPECT_TRUE(store.names().isEmpty());
    mirl::db::Connection c;
    c.openEmbedded(path);
    QStringList cols;
    for (const auto& col : c.columns(QStringLiteral("tblDSN")))
        cols << col.name;
    EXPECT_EQ(cols, (QStringList{"DSNID", "DSN", "DSNStr", "DSNDesc", "ImagePath"}));

    // A second check leaves the file alone.
    store.add({QStringLiteral("Main"), QStringLiteral("x"), QString(), QStringLiteral("/i")});
    // The store now holds a row; if this check recreated the file, the fresh DSNStore below would
    // list no names.
    mirl::windowhost::settle(CheckDSNDB());
    EXPECT_EQ(DSNStore().names(), QStringList{QStringLiteral("Main")});
}

TEST(DSNStore, CreationFailuresAreReportedAndNothingIsOverwritten) {
    // A fresh directory with no db folder under it, so the parent of the target is missing.
    const QString missing = mirl::test::freshDir() + QStringLiteral("/db/DSN.db");
    const QString existing = programDb() + QStringLiteral("/DSN.db");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a store");
    }
    ScriptedPrompt prompt;
    // Answers are used in call order: the first box is for the missing folder, the second for the
    // existing file.
    prompt.answer(mirl::ui::vbOK, QStringLiteral("CreateDSNDB: 76 - "))
        .answer(mirl::ui::vbOK, QStringLiteral("CreateDSNDB: 58 - "));
    EXPECT_FALSE(mirl::windowhost::settle(CreateDSNDB(missing))); // the db folder is never created
    EXPECT_FALSE(QFile::exists(missing));
    // Without the second argument an existing file is refused, even one that isn't a store.
    EXPECT_FALSE(mirl::windowhost::settle(CreateDSNDB(existing)));
    EXPECT_EQ(bytesOf(existing), QByteArray("not a store"));
    // The media export asks for a fresh store at its target.
    EXPECT_TRUE(mirl::windowhost::settle(CreateDSNDB(existing, true)));
    // The replaced file must open as a valid, empty store.
    EXPECT_TRUE(DSNStore(existing).names().isEmpty());
}

TEST(DSNStore, DefaultEntryStoredEncipheredAndReadBack) {
    ScriptedPrompt prompt;
    const QString root = mirl::test::freshDir(QStringLiteral("media"));
    QDir(root).mkpath(QStringLiteral("db"));
    // The media root gets its own db folder and store, apart from the home directory.
    ASSERT_TRUE(mirl::windowhost::settle(CreateDSNDB(DSNStorePath(root))));
    ASSERT_TRUE(mirl::windowhost::settle(CreateDefaultDSN(root)));

    const QList<DSNEntry> entries = DSNStore(DSNStorePath(root)).entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].DSN, QStringLiteral("MS Access"));
    EXPECT_EQ(entries[0].DSNDesc, QStringLiteral("Mirl MS Access"));
    EXPECT_EQ(entries[0].DSNStr,
              QStringLiteral("Provider=SQLite;Data Source=") + root + QStringLiteral("/db/Mirl.db"));
    EXPECT_EQ(entries[0].ImagePath, root + QStringLiteral("/Images"));

    const auto raw = rawRows(DSNStorePath(root));
    ASSERT_EQ(raw.size(), 1);
    // Each stored value must be made only of uppercase hex in whole groups of 32 characters, so
    // its length is a multiple of 32.
    const QRegularExpression hex(QStringLiteral("^([0-9A-F]{32})+$"));
    EXPECT_TRUE(hex.match(raw[0][1]).hasMatch()) << raw[0][1].toStdString();
    // The same plain text must encipher to the same stored text, so encipherStored can be used to
    // predict the column.
    EXPECT_EQ(raw[0][1], mirl::cipher::encipherStored(entries[0].DSNStr));
    EXPECT_EQ(raw[0][3], mirl::cipher::encipherStored(entries[0].ImagePath));
    // The description column is the one text column kept in plain form.
    EXPECT_EQ(raw[0][2], QStringLiteral("Mirl MS Access"));
}

TEST(DSNStore, AddChangeRemoveWithNamesWithoutCase) {
    ScriptedPrompt prompt;
    const QString path = programDb() + QStringLiteral("/DSN.db");
    ASSERT_TRUE(mirl::windowhost::settle(CreateDSNDB(path)));
    DSNStore store(path);
    // Apostrophes in values check that quoting in the store's SQL holds up.
    const QString pg =
        QStringLiteral("Driver={PostgreSQL Unicode};Server=db1;Database=mirl;Uid=mirluser;Pwd=it's");
    store.add({QStringLiteral("Main"), pg, QStringLiteral("Head office"), QStringLiteral("/srv/images")});
    store.add({QStringLiteral("O'Brien's"), QStringLiteral("x"), QStringLiteral("Bob's \"scans\""),
               QStringLiteral("/o'b")});
    store.add({QStringLiteral("Zürich"), QStringLiteral("y"), QString(), QStringLiteral("/z")});
    EXPECT_EQ(store.names(), (QStringList{"Main", "O'Brien's", "Zürich"}));

    // Refused, adding nothing: a name already listed in another case, and
    // values beyond the column sizes of the original store.
    const DSNEntry refused[] = {
        {QStringLiteral("MAIN"), {}, {}, {}},
        {QStringLiteral("zÜRICH"), {}, {}, {}},
        {QString(21, u'n'), {}, {}, {}},
        {QStringLiteral("Long"), {}, QString(51, u'd'), {}},
    };
    // Each refused entry must throw MirlError with IntegrityViolation; if add doesn't throw,
    // number stays 0 and the check fails.
    for (const DSNEntry& e : refused) {
        long number = 0;
        try {
            store.add(e);
        } catch (const MirlError& err) {
            number = err.number();
        }
        EXPECT_EQ(number, mirl::db::err::IntegrityViolation) << e.DSN.toStdString();
    }
    EXPECT_EQ(store.names().size(), 3);

    const DSNEntry obrien = store.entry(QStringLiteral("o'brien's"));
    EXPECT_EQ(obrien.DSN, QStringLiteral("O'Brien's"));
    EXPECT_EQ(obrien.DSNDesc, QStringLiteral("Bob's \"scans\""));
    EXPECT_EQ(obrien.ImagePath, QStringLiteral("/o'b"));
    EXPECT_EQ(store.entry(QStringLiteral("MAIN")).DSNStr, pg);
    // An empty QString description goes in and comes back as an empty string.
    EXPECT_EQ(store.find(QStringLiteral("zürich"))->DSNDesc, QString()); // written as "", read as ""
    // The raw column is an empty string, not NULL, which rawRows would show as "<null>".
    EXPECT_EQ(rawRows(path)[2][2], QStringLiteral(""));
    EXPECT_FALSE(store.find(QStringLiteral("Other")).has_value());
    // entry throws NoCurrentRow for an unknown name, while find returns an empty optional.
    EXPECT_EQ(errorOf([&] { store.entry(QStringLiteral("Other")); }), mirl::db::err::NoCurrentRow);

    // Change keeps the stored name and the row's place.
    ASSERT_TRUE(store.change(
        {QStringLiteral("main"), QStringLiteral("new"), QStringLiteral("d'"), QStringLiteral("/n")}));
    // change gives false for a name that isn't listed.
    EXPECT_FALSE(store.change({QStringLiteral("Other"), {}, {}, {}}));
    // The row was changed through "main", yet the name keeps its stored case and the row stays
    // first.
    EXPECT_EQ(store.entries()[0].DSN, QStringLiteral("Main"));
    EXPECT_EQ(store.entries()[0].DSNStr, QStringLiteral("new"));
    EXPECT_EQ(store.entries()[0].DSNDesc, QStringLiteral("d'"));

    EXPECT_TRUE(store.remove(QStringLiteral("O'BRIEN'S")));
    // The second remove finds nothing and gives false.
    EXPECT_FALSE(store.remove(QStringLiteral("O'BRIEN'S")));
    // A new store reads the file again, so these checks show the changes were written to disk.
    EXPECT_EQ(DSNStore(path).names(), (QStringList{"Main", "Zürich"}));
}

TEST(DSNStore, RewriteIsAllOrNothing) {
    ScriptedPrompt prompt;
    const QString path = programDb() + QStringLiteral("/DSN.db");
    ASSERT_TRUE(mirl::windowhost::settle(CreateDSNDB(path)));
    DSNStore store(path);
    store.rewrite({{QStringLiteral("B"), QStringLiteral("b"), {}, QStringLiteral("/b")},
                   {QStringLiteral("A"), QStringLiteral("a"), {}, QStringLiteral("/a")}});
    // Rows keep the order of the given list, so names() follows insertion order.
    EXPECT_EQ(store.names(), (QStringList{"B", "A"})); // list order, not sorted
    const auto before = rawRows(path);

    const QList<DSNEntry> bad = {
        {QStringLiteral("C"), QStringLiteral("c"), {}, QStringLiteral("/c")},
        {QStringLiteral("D"), QStringLiteral("d"), QString(60, u'x'), QStringLiteral("/d")}};
    EXPECT_EQ(errorOf([&] { store.rewrite(bad); }), mirl::db::err::IntegrityViolation);
    // Raw rows match exactly, so C was not added and B and A were not lost.
    EXPECT_EQ(rawRows(path), before);

    // An empty list clears every row.
    store.rewrite({});
    EXPECT_TRUE(store.names().isEmpty());
}

TEST(DSNStore, CorruptOrForeignFileReportedNeverReplaced) {
    const QString dir = programDb();
    const QString path = dir + QStringLiteral("/DSN.db");
    struct Case {
        const char* what;
        std::function<void()> make;
        long number;
    };
    // Each case builds a broken file at the default path and names the error number the store must
    // raise for it.
    const Case cases[] = {
        {"not a database",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'Z'));
         },
         mirl::db::err::ProviderFailure},
        {"database without tblDSN",
         [&] {
             mirl::db::Connection c;
             // Creates a real database that holds an unrelated table but no tblDSN.
             c.openEmbedded(path, true);
             c.exec(QStringLiteral("create table other (x integer)"));
         },
         mirl::db::err::TableNotFound},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Removed first so each case starts from no file.
        QFile::remove(path);
        k.make();
        const QByteArray original = bytesOf(path);

        ScriptedPrompt prompt;
        // The box from CreateDefaultDSN must carry the case's error number.
        prompt.answer(mirl::ui::vbOK, QStringLiteral("CreateDefaultDSN: %1 - ").arg(k.number));
        mirl::windowhost::settle(CheckDSNDB()); // the file exists: left alone, no box
        // Opening the default store throws with that number, and the next block checks that the
        // message names the file.
        EXPECT_EQ(errorOf([&] { DSNStore s; }), k.number);
        try {
            DSNStore s;
        } catch (const MirlError& e) {
            EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
        }
        // CreateDefaultDSN must fail and leave the file's bytes as they were.
        EXPECT_FALSE(mirl::windowhost::settle(CreateDefaultDSN(mirl::test::homeDir())));
        EXPECT_EQ(bytesOf(path), original);
    }
}
