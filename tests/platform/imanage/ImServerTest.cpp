// The document-server client's behaviour, the same on the in-memory server
// and on the directory server.
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "imserver/DirServer.h"
#include "tests/support/imanage/FakeImServer.h"
#include "platform/imanage/ImObjects.h"
#include "imserver/ServerBase.h"
#include "imserver/ServerContent.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

using namespace mirl;
using namespace mirl::imanage;

namespace {

// Server name shared by every test here. Sessions are added with it in lower, upper or mixed case,
// because server names are matched ignoring case.
const QString kServer = QStringLiteral("IMSERVER");

// The parameterised suite runs against this interface. It gives a session manager and also reads
// back what a database stored, so tests can check stored documents and files without going through
// the session API.
struct Backend {
    virtual ~Backend() = default;
    virtual std::shared_ptr<SessionManager> manager() = 0;
    virtual QList<StoredDocument> documents(const QString& database) = 0;
};

// Each instance makes its own FakeImServer holding the example server, with the current account
// passed to `exampleServer` so a trusted log-in can map it. The state belongs to the instance, so
// each test starts from the same content.
struct FakeBackend final : Backend {
    std::shared_ptr<FakeImServer> fake = std::make_shared<FakeImServer>();
    FakeBackend() { fake->addServer(exampleServer(kServer, detail::currentAccount())); }
    std::shared_ptr<SessionManager> manager() override { return fake->sessionManager(); }
    QList<StoredDocument> documents(const QString& database) override { return fake->documents(kServer, database); }
};

// Password hashes are slow on purpose: the server is made once and copied.
void copyTree(const QString& from, const QString& to) {
    // Makes `to` and any missing parents, then copies every entry of `from` into it, recursing
    // into subdirectories. `QFile::copy` leaves an existing target file unchanged.
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& e : source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(e.fileName());
        if (e.isDir())
            copyTree(e.filePath(), target);
        else
            QFile::copy(e.filePath(), target);
    }
}

// The first construction in the process builds the example server once, in a process-wide
// temporary directory. Every construction then copies that tree into its own `root`. Each test
// gets a separate writable copy, while the slow hashing runs only once.
struct DirBackend final : Backend {
    QString root;
    explicit DirBackend(QString r) : root(std::move(r)) {
        // This function-local static outlives every test, so the template directory stays until
        // the program exits.
        static QTemporaryDir made;
        // A static initialiser runs exactly once, even with several threads. Its bool is never
        // read and is cast to void below. EXPECT_EQ is used inside it because ASSERT_* can only
        // appear in functions returning void.
        static const bool once = [] {
            // Users are added here with hashes of the library's least cost,
            // so each log-in of a test stays quick.
            ServerContent content = exampleServer(kServer, detail::currentAccount());
            // The users are kept aside and cleared from `content` before `create`. `create`
            // therefore stores none of them, and they are inserted below with the cheapest hashes
            // instead.
            const QList<UserAccount> users = content.users;
            content.users.clear();
            dirserver::create(made.path(), content);
            db::Connection c;
            // Opens `<template>/IMSERVER/server.sqlite`, the same per-server file the
            // DirServerTest reads for Dms01.
            c.openEmbedded(QDir(made.path()).filePath(kServer + QStringLiteral("/server.sqlite")));
            for (const UserAccount& u : users) {
                // libsodium needs this buffer size for the NUL-terminated encoded hash. The string
                // starts with "$argon2id$" and carries the salt and cost, so it can be verified on
                // its own.
                char out[crypto_pwhash_argon2id_STRBYTES];
                const QByteArray pw = u.password.toUtf8();
                EXPECT_EQ(crypto_pwhash_argon2id_str(out, pw.constData(), quint64(pw.size()),
                                                     crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                                     crypto_pwhash_argon2id_MEMLIMIT_MIN),
                          0);
                // A null `osAccount` is written as an empty string, so the column always receives
                // text.
                c.exec(QStringLiteral("INSERT INTO users(userid, pwhash, osaccount, fullname) VALUES (?, ?, ?, ?)"),
                       {u.id, QString::fromLatin1(out), u.osAccount.isNull() ? QStringLiteral("") : u.osAccount, u.fullName});
            }
            return true;
        }();
        (void)once;
        // Runs on every construction, also after the first. The copy lives under the caller's
        // directory and is removed with it.
        copyTree(made.path(), root);
    }
    // Each call gives a new session manager over this test's copy of the servers.
    std::shared_ptr<SessionManager> manager() override { return dirserver::sessionManager(root); }
    QList<StoredDocument> documents(const QString& database) override {
        return dirserver::documents(root, kServer, database);
    }
};

// Chosen by the suite parameter: "fake" gives FakeBackend, and any other string, such as "dir",
// gives DirBackend under `root`.
std::unique_ptr<Backend> makeBackend(const std::string& kind, const QString& root) {
    if (kind == "fake")
        return std::make_unique<FakeBackend>();
    return std::make_unique<DirBackend>(root);
}

// Returns the number of the MirlError that `f` throws, or 0 if `f` returns normally. Exceptions of
// other types pass through. The tests compare the result with imerr codes, or with 0 for success.
long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirlError& e) {
        return e.number();
    }
    return 0;
}

// Keeps list order, so comparing with a QStringList also checks the server's ordering.
QStringList names(const QList<Entry>& list) {
    QStringList out;
    for (const Entry& e : list)
        out << e.name;
    return out;
}

// The same for shared objects exposing `name()`, used for databases, classes, subclasses and
// folders.
template <class T>
QStringList namesOf(const QList<std::shared_ptr<T>>& list) {
    QStringList out;
    for (const auto& e : list)
        out << e->name();
    return out;
}

// The profile of a letter to the client ACME, as the example server's
// classes require it.
void describeLetter(Document& doc) {
    doc.setAttribute(attr::Author, QStringLiteral("asmith"));
    doc.setAttribute(attr::Operator, QStringLiteral("jdoe"));
    doc.setAttribute(attr::Class, QStringLiteral("CORR"));
    doc.setAttribute(attr::SubClass, QStringLiteral("LETTER"));
    doc.setAttribute(attr::Type, QStringLiteral("ACROBAT"));
    doc.setAttribute(attr::Description, QStringLiteral("A letter"));
    // CORR requires `custom(1)` and its LETTER subclass requires `custom(2)`, as the search test
    // shows. Both must be set for the import of this profile to be accepted.
    doc.setAttribute(attr::custom(1), QStringLiteral("ACME"));
    doc.setAttribute(attr::custom(2), QStringLiteral("0001"));
}

// Parameterised by "fake" or "dir", so each TEST_P below must pass unchanged on both backends.
class ImServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // If the per-test directory can't be made, the fatal assertion ends the test before any
        // backend exists.
        ASSERT_TRUE(dir.isValid());
        // DirBackend copies the template into "servers"; FakeBackend ignores the path.
        backend = makeBackend(GetParam(), dir.filePath(QStringLiteral("servers")));
        manager = backend->manager();
    }
    std::shared_ptr<Session> loggedIn() {
        // Adds a new session on every call: the lower-case server name and upper-case user id are
        // both accepted. Each call to `database()` therefore adds one more session to the list.
        auto s = manager->sessions().add(kServer.toLower());
        s->login(QStringLiteral("JDOE"), QStringLiteral("secret"));
        return s;
    }
    // Looks up by exact name on a new logged-in session. On a miss it records a non-fatal failure
    // and returns nullptr.
    std::shared_ptr<Database> database(const QString& name) {
        for (const auto& db : loggedIn()->databases())
            if (db->name() == name)
                return db;
        ADD_FAILURE() << "no database " << name.toStdString();
        return nullptr;
    }
    // Writes `bytes` (default "content") to `name` in the per-test directory and returns the path.
    // `f` closes when it goes out of scope, so the data is on disk before the path is used.
    QString file(const QString& name, const QByteArray& bytes = "content") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Members are destroyed in reverse order, so `manager` and `backend` are gone before `dir`
    // removes the files they use.
    QTemporaryDir dir;
    std::unique_ptr<Backend> backend;
    std::shared_ptr<SessionManager> manager;
};

TEST_P(ImServerTest, StandardAndTrustedLogInAndTheirRefusals) {
    Sessions& list = manager->sessions();
    auto s = list.add(kServer);
    EXPECT_FALSE(s->connected());
    // A session just added is not connected, and calls that need a log-in throw NotConnected.
    EXPECT_EQ(errorOf([&] { s->databases(); }), imerr::NotConnected);
    // A wrong password and an unknown user both give LoginFailed, and the session stays
    // unconnected.
    EXPECT_EQ(errorOf([&] { s->login(QStringLiteral("jdoe"), QStringLiteral("wrong")); }), imerr::LoginFailed);
    EXPECT_EQ(errorOf([&] { s->login(QStringLiteral("nobody"), QStringLiteral("secret")); }), imerr::LoginFailed);
    EXPECT_FALSE(s->connected());

    // "JDoe" matches the user "jdoe", and `userId()` reports the stored lower-case form.
    s->login(QStringLiteral("JDoe"), QStringLiteral("secret"));
    EXPECT_TRUE(s->connected());
    EXPECT_EQ(s->userId(), QStringLiteral("jdoe"));
    EXPECT_EQ(namesOf(s->databases()), QStringList({"MAIN", "ARCHIVE", "LEGAL"}));

    // The trusted log-in maps the account running the tests to jdoe.
    auto t = list.add(QStringLiteral("imserver"));
    if (detail::currentAccount().isEmpty()) {
        // No account entry for the running user: nothing to map.
        EXPECT_EQ(errorOf([&] { t->trustedLogin(); }), imerr::LoginFailed);
    } else {
        t->trustedLogin();
        EXPECT_TRUE(t->connected());
        EXPECT_EQ(t->userId(), QStringLiteral("jdoe"));
    }

    // An unknown name, a name climbing out with "..", and an empty name all give ServerNotFound,
    // for the standard log-in and for the trusted one.
    for (const QString& bad : {QStringLiteral("NOSUCH"), QStringLiteral("../IMSERVER"), QString()}) {
        auto u = list.add(bad);
        EXPECT_EQ(errorOf([&] { u->login(QStringLiteral("jdoe"), QStringLiteral("secret")); }),
                  imerr::ServerNotFound)
            << bad.toStdString();
        EXPECT_EQ(errorOf([&] { u->trustedLogin(); }), imerr::ServerNotFound);
    }
}

// Positions count from 1: A is 1, IMSERVER is 2 and B is 3. After `remove(2)`, B moves to 2 and
// the count is 2, so 0 and 3 are both BadPosition. `close()` empties the list.
TEST_P(ImServerTest, SessionListFindsByServerNameAndCountsFromOne) {
    Sessions& list = manager->sessions();
    list.add(QStringLiteral("A"));
    list.add(kServer);
    list.add(QStringLiteral("B"));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.indexOf(QStringLiteral("imserver")), 2);
    EXPECT_EQ(list.find(QStringLiteral("Imserver"))->serverName(), kServer);
    EXPECT_EQ(list.find(QStringLiteral("C")), nullptr);
    list.remove(2);
    EXPECT_EQ(list.item(2)->serverName(), QStringLiteral("B"));
    EXPECT_EQ(errorOf([&] { list.item(0); }), imerr::BadPosition);
    EXPECT_EQ(errorOf([&] { list.remove(3); }), imerr::BadPosition);
    manager->close();
    EXPECT_EQ(list.count(), 0);
}

TEST_P(ImServerTest, SearchesArePrefixMatchesIgnoringCase) {
    auto db = database(QStringLiteral("MAIN"));
    // An empty pattern lists all entries in the server's own order, not sorted.
    EXPECT_EQ(names(db->searchUsers({})), QStringList({"jdoe", "asmith"}));
    EXPECT_EQ(db->searchUsers({}).front().description, QStringLiteral("Jane Doe"));
    EXPECT_EQ(names(db->searchUsers(QStringLiteral("AS"))), QStringList({"asmith"}));
    EXPECT_EQ(namesOf(db->searchClasses({})), QStringList({"DOC", "CORR", "CONTRACT"}));
    EXPECT_EQ(namesOf(db->searchClasses(QStringLiteral("co"))), QStringList({"CORR", "CONTRACT"}));
    // "ORR" lies inside CORR but is not its prefix, so nothing matches.
    EXPECT_TRUE(db->searchClasses(QStringLiteral("ORR")).isEmpty());

    auto corr = db->searchClasses(QStringLiteral("corr")).front();
    EXPECT_EQ(corr->description(), QStringLiteral("Correspondence"));
    EXPECT_EQ(corr->defaultSecurity(), security::View);
    EXPECT_TRUE(corr->subclassRequired());
    EXPECT_EQ(corr->requiredFields().count(), 1);
    EXPECT_TRUE(corr->requiredFields().isRequired(attr::custom(1)));
    EXPECT_EQ(namesOf(corr->searchSubclasses({})), QStringList({"LETTER", "MEMO"}));
    auto letter = corr->searchSubclasses(QStringLiteral("let")).front();
    EXPECT_TRUE(letter->requiredFields().isRequired(attr::custom(2)));

    QStringList types;
    for (const DocumentType& t : db->searchTypes({}))
        types << t.name;
    EXPECT_EQ(types, QStringList({"TIFF", "ACROBAT", "WORD", "ANSI"}));
    EXPECT_EQ(names(db->searchCustoms({}, attr::custom(1))), QStringList({"ACME", "GLOBEX"}));
    EXPECT_EQ(names(db->searchCustoms(QStringLiteral("g"), attr::custom(1))), QStringList({"GLOBEX"}));
    // `attr::Custom29` is `custom(29)`, attribute 53. `custom(12)` has no values, which gives an
    // empty list and no error.
    EXPECT_EQ(names(db->searchCustoms({}, attr::Custom29)), QStringList({"LONDON"}));
    EXPECT_TRUE(db->searchCustoms({}, attr::custom(12)).isEmpty());

    // Extensions match ignoring case, so ".Tif" gives TIFF. An unknown extension, or none, gives
    // an empty optional.
    EXPECT_EQ(db->documentTypeFromPath(QStringLiteral("/x/scan.Tif"))->name, QStringLiteral("TIFF"));
    EXPECT_FALSE(db->documentTypeFromPath(QStringLiteral("/x/scan.xyz")).has_value());
    EXPECT_FALSE(db->documentTypeFromPath(QStringLiteral("/x/noext")).has_value());

    auto legal = database(QStringLiteral("LEGAL"));
    const QList<FieldInfo> fields = legal->fieldList();
    // Asserted first so the indexing below cannot run on a short list.
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].id, QStringLiteral("Custom5"));
    EXPECT_EQ(fields[0].displayName, QStringLiteral("Court"));
}

TEST_P(ImServerTest, FoldersListAddAndAreFoundByIdentifier) {
    auto db = database(QStringLiteral("MAIN"));
    auto top = db->topFolder();
    EXPECT_EQ(namesOf(top->subFolders()), QStringList({"Clients", "Scans"}));
    auto clients = top->subFolders().front();
    EXPECT_EQ(namesOf(clients->subFolders()), QStringList({"Acme", "Globex"}));

    // `found` is a separate object from `clients`, yet a folder added through it appears in
    // `clients->subFolders()`. The subfolder list therefore reflects the server's current state.
    auto found = manager->objectById(clients->objectId());
    EXPECT_EQ(found->name(), QStringLiteral("Clients"));
    EXPECT_EQ(found->description(), QStringLiteral("Client folders"));

    auto made = found->addNewFolder(QStringLiteral("acme"), QStringLiteral("acme"), security::Inherit);
    // The new folder comes last. "acme" differs from "Acme" only in case and is accepted, while a
    // second "Acme" and a blank name give FolderFailed.
    EXPECT_EQ(namesOf(clients->subFolders()), QStringList({"Acme", "Globex", "acme"}));
    EXPECT_EQ(manager->objectById(made->objectId())->name(), QStringLiteral("acme"));
    EXPECT_EQ(errorOf([&] { found->addNewFolder(QStringLiteral("Acme"), {}, security::Inherit); }),
              imerr::FolderFailed);
    EXPECT_EQ(errorOf([&] { found->addNewFolder(QStringLiteral(" "), {}, security::Inherit); }),
              imerr::FolderFailed);
    auto topLevel = top->addNewFolder(QStringLiteral("New"), {}, security::Inherit);
    EXPECT_EQ(namesOf(db->topFolder()->subFolders()), QStringList({"Clients", "Scans", "New"}));

    // Folder ids read SERVER:DATABASE:F<number>, as in "Dms01:Work:F0". Empty, malformed, unknown
    // folder, unknown database and unknown server ids all give ObjectNotFound.
    for (const QString& bad : {QString(), QStringLiteral("junk"), QStringLiteral("IMSERVER:MAIN:F999"),
                               QStringLiteral("IMSERVER:NOSUCH:F1"), QStringLiteral("OTHER:MAIN:F1")})
        EXPECT_EQ(errorOf([&] { manager->objectById(bad); }), imerr::ObjectNotFound) << bad.toStdString();
}

TEST_P(ImServerTest, ImportStoresTheProfileAndFilesTheDocument) {
    auto db = database(QStringLiteral("MAIN"));
    const QString path = file(QStringLiteral("letter.pdf"), "%PDF-1.4 body");
    auto doc = db->newDocument();
    describeLetter(*doc);
    // Custom30 lies outside the letter profile and is set to check that it is stored as well.
    doc->setAttribute(attr::Custom30, QStringLiteral("thirty"));
    auto imported = doc->importFile(path);
    ASSERT_NE(imported, nullptr);
    EXPECT_GT(imported->number(), 0);
    EXPECT_EQ(imported->attribute(attr::Author), QStringLiteral("asmith"));

    // The first subfolder of the first top folder is Clients/Acme, going by the order checked in
    // the folder test.
    auto acme = manager->objectById(db->topFolder()->subFolders().front()->subFolders().front()->objectId());
    acme->addDocument(*imported);
    // Filing the same document twice is accepted, and `folderIds` later holds Acme only once.
    acme->addDocument(*imported);
    EXPECT_EQ(errorOf([&] { db->topFolder()->addDocument(*imported); }), imerr::FolderFailed);
    // `doc` is the profile before import; only the returned `imported` document can be filed.
    EXPECT_EQ(errorOf([&] { acme->addDocument(*doc); }), imerr::FolderFailed); // never imported

    const QList<StoredDocument> docs = backend->documents(QStringLiteral("MAIN"));
    ASSERT_EQ(docs.size(), 1);
    const StoredDocument& d = docs.front();
    EXPECT_EQ(d.number, imported->number());
    EXPECT_EQ(d.attributes.value(attr::Description), QStringLiteral("A letter"));
    EXPECT_EQ(d.attributes.value(attr::Custom30), QStringLiteral("thirty"));
    EXPECT_EQ(d.attributes.value(attr::Operator), QStringLiteral("jdoe"));
    EXPECT_EQ(d.security, security::View); // the class default
    EXPECT_EQ(d.originalName, QStringLiteral("letter.pdf"));
    EXPECT_EQ(d.folderIds, QStringList({acme->objectId()}));
    // `d.file` is the server's stored copy, and its bytes must equal the uploaded file's.
    QFile stored(d.file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("%PDF-1.4 body"));
}

TEST_P(ImServerTest, ImportRefusesProfilesTheDatabaseDoesNotKnow) {
    auto db = database(QStringLiteral("MAIN"));
    const QString path = file(QStringLiteral("scan.tif"));
    struct Case {
        const char* what;
        QMap<int, QString> attributes;
        QString path;
        long error;
        // Expected stored security, read only when `error` is 0.
        int security;
    };
    // Lower-case class and type names are accepted. With no Security set, DOC documents are
    // expected to be stored as Public (first case).
    const QMap<int, QString> good{{attr::Author, "jdoe"}, {attr::Class, "doc"}, {attr::Type, "tiff"}};
    // Copies `good` and overrides one attribute. Setting "" stands for a missing value.
    auto with = [&](int a, const QString& v) {
        QMap<int, QString> m = good;
        m[a] = v;
        return m;
    };
    const Case cases[] = {
        {"plain, lower case names", good, path, 0, security::Public},
        {"security by name", with(attr::Security, "private"), path, 0, security::Private},
        {"security by letter", with(attr::Security, "v"), path, 0, security::View},
        {"unknown security", with(attr::Security, "secret"), path, imerr::ProfileRefused, 0},
        {"no author", with(attr::Author, ""), path, imerr::ProfileRefused, 0},
        {"author not a user", with(attr::Author, "ghost"), path, imerr::ProfileRefused, 0},
        {"no class", with(attr::Class, ""), path, imerr::ProfileRefused, 0},
        {"unknown class", with(attr::Class, "NOPE"), path, imerr::ProfileRefused, 0},
        {"unknown type", with(attr::Type, "NOPE"), path, imerr::ProfileRefused, 0},
        {"subclass missing", with(attr::Class, "CORR"), path, imerr::ProfileRefused, 0},
        {"subclass of another class", with(attr::SubClass, "LETTER"), path, imerr::ProfileRefused, 0},
        {"missing file", good, dir.filePath("gone.tif"), imerr::FileFailed, 0},
        {"a folder as file", good, dir.path(), imerr::FileFailed, 0},
    };
    // Counts successful imports. The size check after each success, and the final one, show that
    // refused imports store nothing.
    int stored = 0;
    for (const Case& c : cases) {
        auto doc = db->newDocument();
        for (auto it = c.attributes.begin(); it != c.attributes.end(); ++it)
            doc->setAttribute(it.key(), it.value());
        // "subclass missing": CORR needs a subclass. "subclass of another class": LETTER belongs
        // to CORR, not to DOC. A missing path and a directory both give FileFailed.
        EXPECT_EQ(errorOf([&] { doc->importFile(c.path); }), c.error) << c.what;
        if (c.error == 0) {
            ++stored;
            const auto docs = backend->documents(QStringLiteral("MAIN"));
            ASSERT_EQ(docs.size(), stored) << c.what;
            EXPECT_EQ(docs.back().security, c.security) << c.what;
        }
    }
    EXPECT_EQ(backend->documents(QStringLiteral("MAIN")).size(), stored);

    // Required fields of class and subclass.
    auto contract = db->newDocument();
    for (auto it = good.begin(); it != good.end(); ++it)
        contract->setAttribute(it.key(), it.value());
    contract->setAttribute(attr::Class, QStringLiteral("CONTRACT"));
    contract->setAttribute(attr::custom(3), QStringLiteral("x"));
    // CONTRACT with only `custom(3)` set is refused; once Custom30 is set as well the import
    // succeeds.
    EXPECT_EQ(errorOf([&] { contract->importFile(path); }), imerr::ProfileRefused);
    contract->setAttribute(attr::Custom30, QStringLiteral("y"));
    EXPECT_EQ(errorOf([&] { contract->importFile(path); }), 0);
}

// The name generator makes the test names end in "/fake" and "/dir".
INSTANTIATE_TEST_SUITE_P(Servers, ImServerTest, ::testing::Values(std::string("fake"), std::string("dir")),
                         [](const auto& info) { return info.param; });

TEST(DirServerTest, CreatedServerKeepsHashesAndRefusesBadNamesAndASecondCreate) {
    QTemporaryDir root;
    ServerContent content;
    content.name = QStringLiteral("Dms01");
    // A password with a space is hashed as given; the log-in below uses the same text.
    content.users = {UserAccount{QStringLiteral("jdoe"), QStringLiteral("pa ss"), {}, {}}};
    content.databases = {DatabaseContent{QStringLiteral("Work"), {}, {}, {}, {}, {}}};
    dirserver::create(root.path(), content);
    // A second `create` under the same root fails with ServerFailed because Dms01 exists.
    EXPECT_EQ(errorOf([&] { dirserver::create(root.path(), content); }), imerr::ServerFailed);
    // Each bad name is tried as a server name and then as a database name. `s2` is renamed "Other"
    // first so the database check is not hidden by Dms01 already existing.
    for (const QString& bad : {QStringLiteral("../up"), QStringLiteral(".hidden"), QStringLiteral("a/b")}) {
        ServerContent s2 = content;
        s2.name = bad;
        EXPECT_EQ(errorOf([&] { dirserver::create(root.path(), s2); }), imerr::ServerFailed) << bad.toStdString();
        s2.name = QStringLiteral("Other");
        s2.databases.front().name = bad;
        EXPECT_EQ(errorOf([&] { dirserver::create(root.path(), s2); }), imerr::ServerFailed) << bad.toStdString();
    }

    db::Connection c;
    c.openEmbedded(root.filePath(QStringLiteral("Dms01/server.sqlite")));
    // The users table holds an encoded Argon2id string, not the password.
    EXPECT_TRUE(c.scalar(QStringLiteral("SELECT pwhash FROM users")).toString().startsWith(QStringLiteral("$argon2id$")));

    // The default session manager serves the servers under $MIRL_IMANAGE_ROOT.
    qputenv("MIRL_IMANAGE_ROOT", QFile::encodeName(root.path()));
    auto manager = newSessionManager();
    qunsetenv("MIRL_IMANAGE_ROOT");
    // "DMS01" finds the server made as "Dms01". The object id keeps the stored case and the top
    // folder is F0.
    auto s = manager->sessions().add(QStringLiteral("DMS01"));
    s->login(QStringLiteral("jdoe"), QStringLiteral("pa ss"));
    ASSERT_TRUE(s->connected());
    EXPECT_EQ(s->databases().front()->topFolder()->objectId(), QStringLiteral("Dms01:Work:F0"));
}

// What the server stores takes the group and bits of the servers' root, as
// the site set it up, whatever the umask of the account that uploads it.
TEST(DirServerTest, AStoredFileTakesTheGroupAndBitsOfTheServersRoot) {
    QTemporaryDir dir;
    DirBackend backend(dir.filePath(QStringLiteral("servers")));
    const QByteArray root = QFile::encodeName(dir.filePath(QStringLiteral("servers")));
    // 02770 sets the setgid bit plus read, write and search for owner and group, and nothing for
    // others.
    ASSERT_EQ(::chmod(root.constData(), 02770), 0);
    const QString path = dir.filePath(QStringLiteral("letter.pdf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 body");
    }
    // Under umask 022 a file would normally be 644. The 660 check below shows the server sets the
    // mode itself.
    test::UmaskScope mask(022);
    auto s = backend.manager()->sessions().add(kServer.toLower());
    s->login(QStringLiteral("JDOE"), QStringLiteral("secret"));
    std::shared_ptr<Database> db;
    for (const auto& d : s->databases())
        if (d->name() == QLatin1String("MAIN")) db = d;
    ASSERT_NE(db, nullptr);
    auto doc = db->newDocument();
    describeLetter(*doc);
    EXPECT_NE(doc->importFile(path), nullptr);
    const QList<StoredDocument> docs = backend.documents(QStringLiteral("MAIN"));
    ASSERT_EQ(docs.size(), 1);
    struct stat folder {
    }, stored{};
    ASSERT_EQ(::stat(root.constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(docs.front().file).constData(), &stored), 0);
    // Masking with 07777 keeps the permission and special bits. "660" means read and write for
    // owner and group, with no setgid on the file.
    EXPECT_EQ(QString::number(stored.st_mode & 07777, 8), QStringLiteral("660"));
    EXPECT_EQ(stored.st_gid, folder.st_gid);
}

TEST(FakeImServerTest, ForcedFailuresAndAnEmptyImport) {
    auto fake = std::make_shared<FakeImServer>();
    fake->addServer(exampleServer(kServer));
    // Installs the fake's factory only for this one `newSessionManager` call, then puts the
    // previous factory back.
    auto previous = setSessionManagerFactory(fake->factory());
    auto manager = newSessionManager();
    setSessionManagerFactory(previous);

    auto s = manager->sessions().add(kServer);
    // Only the next "login" call fails, with the given number 77 and text "down"; the later
    // log-ins succeed.
    fake->failNext(QStringLiteral("login"), 77, QStringLiteral("down"));
    EXPECT_EQ(errorOf([&] { s->login(QStringLiteral("jdoe"), QStringLiteral("secret")); }), 77);
    // The log-in returns without error, yet the session stays unconnected.
    fake->setConnectAfterLogin(false);
    s->login(QStringLiteral("jdoe"), QStringLiteral("secret"));
    EXPECT_FALSE(s->connected());
    fake->setConnectAfterLogin(true);
    // No user maps to this OS account, so the trusted log-in gives LoginFailed.
    fake->setOsAccount(QStringLiteral("nobody-here"));
    EXPECT_EQ(errorOf([&] { s->trustedLogin(); }), imerr::LoginFailed);
    s->login(QStringLiteral("jdoe"), QStringLiteral("secret"));

    auto db = s->databases().front();
    auto doc = db->newDocument();
    doc->setAttribute(attr::Author, QStringLiteral("jdoe"));
    doc->setAttribute(attr::Class, QStringLiteral("DOC"));
    doc->setAttribute(attr::Type, QStringLiteral("ANSI"));
    // The import then returns nullptr and stores nothing. "/etc/hostname" is only an existing file
    // to read.
    fake->importReturnsNothing();
    EXPECT_EQ(doc->importFile(QStringLiteral("/etc/hostname")), nullptr);
    EXPECT_TRUE(fake->documents(kServer, QStringLiteral("MAIN")).isEmpty());
    // Without a parent id, the top folders of MAIN are listed; with the Clients id, its children
    // are listed.
    EXPECT_EQ(fake->folderNames(kServer, QStringLiteral("MAIN")), QStringList({"Clients", "Scans"}));
    EXPECT_EQ(fake->folderNames(kServer, QStringLiteral("MAIN"),
                                fake->folderId(kServer, QStringLiteral("MAIN"), QStringLiteral("Clients"))),
              QStringList({"Acme", "Globex"}));
}

TEST(ImObjectsTest, AttributeNumbersAndSecurityCodes) {
    // Customs 1 to 12 map to 25 to 36, and 29 and 30 map to 53 and 54. `custom(13)` gives 0.
    EXPECT_EQ(attr::custom(1), 25);
    EXPECT_EQ(attr::custom(12), 36);
    EXPECT_EQ(attr::custom(29), 53);
    EXPECT_EQ(attr::custom(30), 54);
    EXPECT_EQ(attr::custom(13), 0);
    EXPECT_EQ(security::name(88), QStringLiteral("Private"));
    EXPECT_EQ(security::name(65), QString());
    // `fromText` trims, ignores case and accepts a single letter; "Pub" gives 0. An empty pattern
    // matches anything, and a match is a prefix match only.
    EXPECT_EQ(security::fromText(QStringLiteral(" inherit ")), security::Inherit);
    EXPECT_EQ(security::fromText(QStringLiteral("p")), security::Public);
    EXPECT_EQ(security::fromText(QStringLiteral("X")), security::Private);
    EXPECT_EQ(security::fromText(QStringLiteral("Pub")), 0);
    EXPECT_TRUE(matchesPattern(QStringLiteral("Contract"), QString()));
    EXPECT_TRUE(matchesPattern(QStringLiteral("Contract"), QStringLiteral("cON")));
    EXPECT_FALSE(matchesPattern(QStringLiteral("Contract"), QStringLiteral("tract")));
}

} // namespace
