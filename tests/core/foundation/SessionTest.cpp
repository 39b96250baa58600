#include "core/Session.h"

#include "cipher/clsSerpent.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <gtest/gtest.h>

using mirl::core::Session;

TEST(Session, StartsEmpty) {
    Session s;
    EXPECT_EQ(s.CurrentMainID, 0);
    EXPECT_EQ(s.CurrentDocID, 0);
    EXPECT_FALSE(s.PermAdmin);
    EXPECT_FALSE(s.LogEnabled);
    EXPECT_TRUE(s.DBKind.isEmpty());
    EXPECT_TRUE(s.DBFolder.isEmpty());
    EXPECT_EQ(s.IdleState.LastX, 0);
    EXPECT_FALSE(s.SharedConn);
    EXPECT_FALSE(s.SharedRS);
}

// Shared objects are never absent: a use after a release finds a new,
// unopened instance instead of failing.
TEST(Session, SharedObjectsAreMadeOnFirstUseAndAfterRelease) {
    Session s;
    mirl::db::Connection& first = s.sharedConn();
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(&first, &s.sharedConn());
    s.SharedConn.reset();
    EXPECT_FALSE(s.sharedConn().isOpen());

    EXPECT_FALSE(s.sharedRS().isOpen());
    EXPECT_FALSE(s.sharedRS2().isOpen());
    EXPECT_NE(&s.sharedRS(), &s.sharedRS2());

    // The cipher instance is the one every caller shares.
    EXPECT_EQ(&s.sharedCipher(), &s.sharedCipher());

    Session other;
    EXPECT_NE(&other.sharedConn(), &s.sharedConn());
}
