// The portal over WebDAV against Apache: log-in, rows, creation that never
// replaces, title and author as Office properties, the version step and the
// download, each read back with curl.

#include "platform/base/MirlError.h"
#include "sharepoint/SPModule.h"
#include "tests/sharepoint/SPFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnv.h"

#include <QFile>

using namespace mirl;
using namespace mirl::sharepoint;

namespace {

// Adds nothing to SPTest; it gives TEST_P and the SQLite-only instantiation below a suite name.
class WebDavPortalTest : public test::SPTest {};

// Returns the number of a MirlError thrown by f, or 0 when f returns normally, so an expected
// error code that is never raised shows up as 0; other exception types pass through.
long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirlError& e) {
        return e.number();
    }
    return 0;
}

// Writes the bytes into a directory from freshDir and returns the path, which createDocument then
// reads as the local source.
QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = test::freshDir(QStringLiteral("local")) + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST_P(WebDavPortalTest, WorksAFolderAndItsDocumentsAsThePortalDoes) {
    // Without WebDAV the test ends here and counts as passed.
    if (!useWebDav()) return;
    const SPModule& m = module();
    Portal& p = *m.SPPortal;
    const QString root = documentsRoot(m.SPLocation);

    // A second portal with a wrong password must be refused; the next line pins the constant's
    // numeric value so a change to it fails here too.
    auto other = createPortal();
    EXPECT_EQ(errorOf([&] { other->openFolder(root, davUser, davPassword + QLatin1Char('x')); }),
              portal::PermissionDenied);
    EXPECT_EQ(portal::PermissionDenied, -2147217911L);
    EXPECT_EQ(errorOf([&] { p.openFolder(childAddress(root, QStringLiteral("none")), davUser, davPassword); }),
              portal::NotFound);

    const QString folder = childAddress(root, QStringLiteral("Case 1042 #A"));
    // The second creation of the same address must report AlreadyExists rather than succeed again.
    p.createFolder(folder, QLatin1String(portal::kSmartFolder), {}, {QLatin1String(portal::kBaseDocument)});
    EXPECT_EQ(errorOf([&] { p.createFolder(folder, {}, {}, {}); }), portal::AlreadyExists);

    // The literal keeps its embedded NUL and 0xff bytes, so the download comparison checks that
    // binary content survives byte for byte.
    const QByteArray bytes = QByteArrayLiteral("II*\0 binary \xff\x00 content");
    const QString doc = childAddress(folder, QStringLiteral("Lease 2004.tif"));
    p.createDocument(doc, writeFile(QStringLiteral("a.tif"), bytes), QLatin1String(portal::kBaseDocument));
    EXPECT_EQ(errorOf([&] { p.createDocument(doc, writeFile(QStringLiteral("b.tif"), "other"), {}); }),
              portal::AlreadyExists)
        << "an existing document is never replaced";
    // The title is stored XML-escaped in the Office property but comes back unescaped in the
    // folder listing, as the checks below show.
    p.saveProperties(doc, QStringLiteral("Lease & <terms>"), QStringLiteral("jdoe"));
    p.addVersion(doc);
    p.addVersion(doc);
    EXPECT_EQ(officeProperty(doc, QStringLiteral("Title")), QStringLiteral("Lease &amp; &lt;terms&gt;"));
    EXPECT_EQ(officeProperty(doc, QStringLiteral("Author")), QStringLiteral("jdoe"));

    // Exactly one subfolder and one item are expected: the two version steps add no rows to the
    // listing.
    const PortalFolder top = p.openFolder(root, davUser, davPassword);
    ASSERT_EQ(top.subFolders.size(), 1);
    EXPECT_EQ(top.subFolders[0].name, QStringLiteral("Case 1042 #A"));
    const PortalFolder inside = p.openFolder(top.subFolders[0].address, davUser, davPassword);
    ASSERT_EQ(inside.items.size(), 1);
    EXPECT_EQ(inside.items[0].fileName, QStringLiteral("Lease 2004.tif"));
    EXPECT_EQ(inside.items[0].title, QStringLiteral("Lease & <terms>"));
    EXPECT_EQ(inside.items[0].author, QStringLiteral("jdoe"));

    const QString target = test::freshDir(QStringLiteral("down")) + QStringLiteral("/copy.tif");
    p.download(inside.items[0].address, target);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    f.close();
    // The file is closed and reopened so the second read starts at the beginning and shows the
    // failed download did not touch it.
    EXPECT_EQ(errorOf([&] { p.download(childAddress(folder, QStringLiteral("gone.doc")), target); }), portal::NotFound);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes) << "a failed download leaves the file as it was";
}

// The portal is the subject here, not the database.
INSTANTIATE_TEST_SUITE_P(Db, WebDavPortalTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

} // namespace
