// The in-memory portal the window tests use: it must refuse what the WebDAV
// portal refuses, or the windows' error paths are tested against a lie.

#include "platform/base/MirlError.h"
#include "tests/support/sharepoint/FakePortal.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::sharepoint;

namespace {

// Checks that the in-memory portal refuses what it should: a wrong password, a folder made before
// any log-in, an address never added, and a second item whose name differs only in case. It also
// checks that an operation forced to fail does fail, and that child addresses escape names and
// read them back. errorOf runs a call and returns the number of the MirlError it throws, or 0 when
// the call returns normally, so each refusal is compared as a number. Any other exception passes
// through and fails the test.
long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirlError& e) {
        return e.number();
    }
    return 0;
}

TEST(FakePortal, RefusesAWrongPasswordAndListsRowsAfterALogIn) {
    FakePortal p;
    const QString sub = p.addFolder(p.root(), QStringLiteral("Cases"));
    p.addDocument(p.root(), QStringLiteral("memo.doc"), "m", QStringLiteral("Memo"), QStringLiteral("ann"));
    // The password has a trailing space, so it is refused: the password is compared as given, not
    // trimmed.
    EXPECT_EQ(errorOf([&] { p.openFolder(p.root(), QStringLiteral("CORP\\jdoe"), QStringLiteral("secret ")); }),
              portal::PermissionDenied);
    EXPECT_EQ(errorOf([&] { p.createFolder(childAddress(p.root(), QStringLiteral("x")), {}, {}, {}); }),
              portal::PermissionDenied)
        << "nothing is made before a log-in";

    const PortalFolder f = p.openFolder(p.root(), QStringLiteral("CORP\\jdoe"), QStringLiteral("secret"));
    ASSERT_EQ(f.subFolders.size(), 1);
    EXPECT_EQ(f.subFolders[0].name, QStringLiteral("Cases"));
    // addFolder returns the new folder's address, and the listing must give back that same string.
    EXPECT_EQ(f.subFolders[0].address, sub);
    ASSERT_EQ(f.items.size(), 1);
    EXPECT_EQ(f.items[0].fileName, QStringLiteral("memo.doc"));
    EXPECT_EQ(f.items[0].title, QStringLiteral("Memo"));
    EXPECT_EQ(f.items[0].author, QStringLiteral("ann"));
    // An address under the root that was never added is reported as NotFound.
    EXPECT_EQ(errorOf([&] { p.openFolder(p.root() + QStringLiteral("/none"), QStringLiteral("CORP\\jdoe"),
                                         QStringLiteral("secret")); }),
              portal::NotFound);
}

TEST(FakePortal, NeverReplacesAnItemAndComparesNamesWithoutCase) {
    FakePortal p;
    p.openFolder(p.root(), QStringLiteral("CORP\\jdoe"), QStringLiteral("secret"));
    const QString file = test::freshDir(QStringLiteral("fake")) + QStringLiteral("/a.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bytes");
    f.close();
    const QString doc = childAddress(p.root(), QStringLiteral("A.txt"));
    p.createDocument(doc, file, QLatin1String(portal::kBaseDocument));
    // a.TXT differs from the stored A.txt only in case, so it counts as the same name and the
    // create is refused rather than replacing the first document.
    EXPECT_EQ(errorOf([&] { p.createDocument(childAddress(p.root(), QStringLiteral("a.TXT")), file, {}); }),
              portal::AlreadyExists);
    // The first document still holds the bytes written to the file, so the refused create left it
    // as it was.
    EXPECT_EQ(p.entry(doc)->content, QByteArray("bytes"));
    // force makes Download report portal::Failed even though the document exists.
    p.force(FakePortal::Op::Download, portal::Failed);
    EXPECT_EQ(errorOf([&] { p.download(doc, file); }), portal::Failed);
}

TEST(PortalAddress, ChildNamesAreEscapedAndReadBack) {
    const QString a = childAddress(QStringLiteral("http://h/s/Documents/"), QStringLiteral("50% #1?/x"));
    // Worked example: % becomes %25, # becomes %23, ? becomes %3F and / becomes %2F, while spaces
    // stay as they are. The base's trailing slash is not doubled.
    EXPECT_EQ(a, QStringLiteral("http://h/s/Documents/50%25 %231%3F%2Fx"));
    EXPECT_EQ(addressName(a), QStringLiteral("50% #1?/x"));
    // The site's own trailing slash is reused rather than a second one being added.
    EXPECT_EQ(documentsRoot(QStringLiteral("http://h/s/")), QStringLiteral("http://h/s/Documents"));
}

} // namespace
