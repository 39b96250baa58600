/*
 * Tests the page sequence and Bates counters when two stations share them. Two connections
 * reserving interleaved blocks must together cover a range with no gap or overlap, whose size
 * matches the stored counter. Two stations seeding empty tables at once must leave one row each.
 * The log-in table check must collapse duplicate counter rows to the highest. Each reservation is
 * kept as a Block, and contiguous checks the merged blocks of both stations.
 */
#include "core/schema/SchemaUpgrade.h"
#include "core/store/Bates.h"
#include "core/store/Counters.h"
#include "platform/db/Connection.h"
#include "tests/core/data/DataFixture.h"
#include "windowhost/Outcomes.h"

#include <algorithm>
#include <barrier>
#include <vector>

using namespace mirl;
using namespace mirl::core;

namespace {

// One reservation's numbers, with both ends inclusive.
struct Block {
    qint64 first, last;
};

// True when `blocks` cover first .. first + n - 1 once each.
::testing::AssertionResult contiguous(std::vector<Block> blocks, qint64 first) {
    // The two stations push their blocks interleaved, so sorting by start lets one walk find any
    // gap or overlap. For example, {3..4} and {0..2} from 0 sort to 0..2 then 3..4, and next ends
    // at 5. An empty vector passes.
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.first < b.first; });
    qint64 next = first;
    for (const Block& b : blocks) {
        // A block starting before `next` is an overlap, one starting after it is a gap, and last <
        // first is a reversed block.
        if (b.first != next || b.last < b.first)
            return ::testing::AssertionFailure() << "expected " << next << ", got " << b.first << ".." << b.last;
        next = b.last + 1;
    }
    return ::testing::AssertionSuccess();
}

class CountersTest : public test::DataTest {};

TEST_P(CountersTest, TwoStationsInterleavingNeverShareANumber) {
    if (!isPostgres()) conn().exec("PRAGMA journal_mode=WAL");
    conn().exec("UPDATE tblBates SET BatesEnable = '1', batesnumber = '0'");
    constexpr int kRuns = 200;
    std::vector<Block> pages[2], bates[2];
    const std::string failed = onTwoStations([&](db::Connection& c, int id) {
        for (int i = 0; i < kRuns; ++i) {
            // Sizes run from 1 to 4 and are offset by station id, so blocks of unequal length
            // interleave; at i = 0, station 0 asks for 1 and station 1 for 2.
            const int n = 1 + (i + id) % 4;
            const qint64 first = reserveSeq(c, n);
            pages[id].push_back({first, first + n - 1});
            const BatesReservation r = reserveBatesNumbers(c, 1 + (i * 7 + id) % 3);
            bates[id].push_back({r.first, r.last});
        }
    });
    ASSERT_EQ(failed, "");
    pages[0].insert(pages[0].end(), pages[1].begin(), pages[1].end());
    bates[0].insert(bates[0].end(), bates[1].begin(), bates[1].end());
    EXPECT_TRUE(contiguous(pages[0], 0));
    EXPECT_TRUE(contiguous(bates[0], 1));
    qint64 pageTotal = 0, batesTotal = 0;
    for (const Block& b : pages[0])
        pageTotal += b.last - b.first + 1;
    for (const Block& b : bates[0])
        batesTotal += b.last - b.first + 1;
    EXPECT_EQ(conn().scalar("SELECT NextNum FROM tblSeq").toLongLong(), pageTotal);
    EXPECT_EQ(conn().scalar("SELECT batesnumber FROM tblBates").toString(), QString::number(batesTotal));
}

TEST_P(CountersTest, StationsRacingToSeedMakeOneRow) {
    for (int round = 0; round < 10; ++round) {
        conn().exec("DELETE FROM tblSeq");
        conn().exec("DELETE FROM tblBates");
        qint64 got[2] = {-1, -1};
        bool made[2] = {false, false};
        // Both stations start only together, so both meet empty tables and race to seed them.
        std::barrier start(2);
        const std::string failed = onTwoStations([&](db::Connection& c, int id) {
            start.arrive_and_wait();
            got[id] = reserveSeq(c, 1);
            made[id] = seedCounter(c, Counter::Bates);
        });
        ASSERT_EQ(failed, "");
        EXPECT_EQ(count("tblSeq"), 1) << "round " << round;
        EXPECT_EQ(count("tblBates"), 1) << "round " << round;
        EXPECT_EQ(std::min(got[0], got[1]), 0);
        EXPECT_EQ(std::max(got[0], got[1]), 1);
        EXPECT_NE(made[0], made[1]) << "exactly one station made the Bates row";
    }
}

TEST_P(CountersTest, TheLogInCheckCollapsesSeveralRowsToTheHighest) {
    conn().exec("DELETE FROM tblSeq");
    conn().exec("INSERT INTO tblSeq (NextNum) VALUES (5), (40), (12)");
    // While several rows are there, a reservation takes the highest.
    EXPECT_EQ(reserveSeq(conn(), 3), 40);

    conn().exec("DELETE FROM tblBates");
    conn().exec("INSERT INTO tblBates (BatesEnable, batesnumber, numberofdigits, assignfield) "
                "VALUES ('1', '7', 5, 'AB'), ('1', '300', 6, 'XY'), ('0', 'x', 9, 'ZZ')");
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(rows("SELECT NextNum FROM tblSeq"), QStringList{"43"});
    EXPECT_EQ(rows("SELECT BatesEnable, batesnumber, numberofdigits, assignfield FROM tblBates"),
              QStringList{"1|300|6|XY"});
    // A second check on a single row leaves it, and numbering goes on at 43.
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(count("tblSeq"), 1);
    EXPECT_EQ(reserveSeq(conn(), 1), 43);
}

MIRL_DB_TEST_SUITE(CountersTest);

} // namespace
