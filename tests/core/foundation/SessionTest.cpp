#include "core/Session.h"

#include "cipher/clsSerpent.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <gtest/gtest.h>

using mirl::core::Session;

TEST(Session, StartsEmpty) {
    Session s;
    EXPECT_EQ(s.handover.CurrentMainID, 0);
    EXPECT_EQ(s.handover.CurrentDocID, 0);
    EXPECT_FALSE(s.rights.PermAdmin);
    EXPECT_FALSE(s.rights.LogEnabled);
    EXPECT_TRUE(s.link.DBKind.isEmpty());
    EXPECT_TRUE(s.link.DBFolder.isEmpty());
    EXPECT_EQ(s.handover.IdleState.LastX, 0);
    EXPECT_FALSE(s.link.SharedConn);
    EXPECT_FALSE(s.link.SharedRS);
}

// Shared objects are never absent: a use after a release finds a new,
// unopened instance instead of failing.
TEST(Session, SharedObjectsAreMadeOnFirstUseAndAfterRelease) {
    Session s;
    mirl::db::Connection& first = s.link.sharedConn();
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(&first, &s.link.sharedConn());
    s.link.SharedConn.reset();
    EXPECT_FALSE(s.link.sharedConn().isOpen());

    EXPECT_FALSE(s.link.sharedRS().isOpen());
    EXPECT_FALSE(s.link.sharedRS2().isOpen());
    EXPECT_NE(&s.link.sharedRS(), &s.link.sharedRS2());

    // The cipher instance is the one every caller shares.
    EXPECT_EQ(&s.link.sharedCipher(), &s.link.sharedCipher());

    Session other;
    EXPECT_NE(&other.link.sharedConn(), &s.link.sharedConn());
}
