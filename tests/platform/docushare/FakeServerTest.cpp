// The in-memory server the window tests use: forced codes and the tree.

#include "tests/support/docushare/FakeServer.h"

#include <gtest/gtest.h>

using namespace mirl::docushare;

// A wrong password gets the server's 401 back as the code; only the password "secret" logs this
// user on here.
TEST(FakeServer, ForcedCodesWinAndDeletesTakeTheSubtree) {
    FakeServer s;
    const qint64 a = s.addCollection(0, QStringLiteral("A"));
    const qint64 b = s.addCollection(a, QStringLiteral("B"));
    const qint64 d = s.addDocument(b, QStringLiteral("D"));
    LogonParams p;
    p.userName = QStringLiteral("user");
    p.password = QStringLiteral("no");
    EXPECT_EQ(s.Logon(p), 401);
    p.password = QStringLiteral("secret");
    ASSERT_EQ(s.Logon(p), result::Ok);

    QList<Item> items;
    // A forced code takes the place of what the named operation would return, even for a handle it
    // would otherwise answer, until clearForced.
    s.force(FakeServer::Op::LoadChildren, 7);
    EXPECT_EQ(s.LoadChildren(QStringLiteral("Server"), items), 7);
    s.clearForced();
    ASSERT_EQ(s.LoadChildren(handleOf(TypeCollection, a), items), result::Ok);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].title, QStringLiteral("B"));

    // A forced Completion code fails the delete without touching the tree, so D, two levels below
    // A, is still there.
    s.force(FakeServer::Op::Completion, 9);
    EXPECT_EQ(s.Delete(a).completion, 9);
    EXPECT_NE(s.item(d), nullptr);
    s.clearForced();
    // Unforced, deleting A takes B and D beneath it, and a second delete of A then fails at
    // initiation because A is gone.
    EXPECT_EQ(s.Delete(a).completion, result::Ok);
    EXPECT_EQ(s.item(b), nullptr);
    EXPECT_EQ(s.item(d), nullptr);
    EXPECT_EQ(s.Delete(a).initiate, result::UnknownItem);
}

TEST(FakeServer, HandlesRoundTrip) {
    // 5000000000 does not fit in 32 bits, so the number must survive as a qint64 both ways.
    EXPECT_EQ(handleOf(TypeCollection, 5000000000), QStringLiteral("Collection-5000000000"));
    const HandleParts h = parseHandle(QStringLiteral("Collection-5000000000"));
    EXPECT_EQ(h.type, TypeCollection);
    EXPECT_EQ(h.number, 5000000000);
    EXPECT_EQ(parseHandle(QStringLiteral("Document-7")).type, TypeDocument);
    EXPECT_EQ(parseHandle(QStringLiteral("Server")).type, TypeServer);
    // Each malformed form (empty, no digits, letters, an unknown type name, a negative number)
    // parses to type 0.
    for (const char* bad : {"", "Collection-", "Collection-x", "Folder-3", "Collection--2"})
        EXPECT_EQ(parseHandle(QString::fromLatin1(bad)).type, 0) << bad;
}
