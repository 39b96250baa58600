// The helpers' one wire: every way a frame can be wrong is a failure in
// words naming the helper, never a value read as empty or as zero.

#include "platform/base/HelperWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace mirl;
using helperwire::Frame;
using helperwire::WireError;

namespace {

const helperwire::Wire kTestWire{"MirlTestHelper", 2, "ln", 128};

// How the program reads the test wire: 'l' a count of texts, 'n' a page
// number from 1 on.
QStringList read(const QByteArray& bytes) {
    QStringList got;
    helperwire::readAll(kTestWire, bytes, [&](Frame& f) {
        if (f.tag() == 'l') {
            const qint64 n = f.count(4, 10);
            for (qint64 i = 0; i < n; ++i)
                got << f.text(16);
        } else {
            got << QString::number(f.number<qint32>(1, INT_MAX));
        }
        f.end();
    });
    return got;
}

QByteArray header(quint8 version, char tag, quint32 length) {
    QByteArray h;
    h.append(char(version)).append(tag);
    for (int shift = 24; shift >= 0; shift -= 8)
        h.append(char((length >> shift) & 0xFF));
    return h;
}

QByteArray raw(char tag, const QByteArray& payload) {
    return header(2, tag, quint32(payload.size())) + payload;
}

QByteArray list(const QStringList& texts, quint32 count) {
    return helperwire::frame(kTestWire, 'l', [&](QDataStream& s) {
        s << count;
        for (const QString& t : texts)
            s << t;
    });
}

QByteArray number(qint32 n) {
    return helperwire::frame(kTestWire, 'n', [&](QDataStream& s) { s << n; });
}

} // namespace

TEST(HelperWire, AFrameThatCannotBeReadIsAWordedFailureNamingTheHelper) {
    const QByteArray two = list({"a", "bc"}, 2);
    ASSERT_EQ(read(two + number(5)), (QStringList{"a", "bc", "5"}));

    const struct {
        const char* what;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"short: the helper ended inside a frame", two.left(two.size() - 1), "its last frame is cut short"},
        {"short: the payload ends before its values", raw('n', QByteArray(2, '\0')), "it is cut short"},
        {"long: bytes past its values", raw('n', QByteArray("\0\0\0\1\1\1", 6)),
         "it holds 2 bytes past its end"},
        {"over-long", header(2, 'l', 129), "it is 129 bytes long, longer than any it sends (128 at most)"},
        {"over-long, the most a length says", header(2, 'l', 0xFFFFFFFF),
         "it is 4,294,967,295 bytes long, longer than any it sends (128 at most)"},
        {"another version", number(5).replace(0, 1, "\1"),
         "it is of version 1, where this program reads version 2"},
        {"a tag it never sends", header(2, 'x', 0), "it is tagged \"x\", which is none of its frames"},
        {"a tag that is no letter", header(2, '\0', 0), "it is tagged 0x00, which is none of its frames"},
        {"a count past the payload", list({"a"}, 0xFFFFFFF0),
         "it counts 4,294,967,280 items where at most 1 fit"},
        {"a count past the most", list({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, 11),
         "it counts 11 items where at most 10 fit"},
        {"a negative number", number(-5), "it holds -5 where only a number from 1 to 2147483647 belongs"},
        {"a text longer than any", list({QString(17, 'a')}, 1),
         "it holds a text of 17 characters, longer than any it sends (16)"},
        {"a text of an odd number of bytes", raw('l', QByteArray("\0\0\0\1\0\0\0\5zzzzz", 13)),
         "it holds a value that cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const QStringList got = read(c.bytes);
            ADD_FAILURE() << "read as " << got.join(',').toStdString();
        } catch (const WireError& e) {
            EXPECT_EQ(e.why(), QString::fromUtf8(c.why));
            EXPECT_EQ(e.text(),
                      QStringLiteral("The answer of MirlTestHelper cannot be read: %1.").arg(c.why));
        }
    }
}

TEST(HelperWire, NoFrameIsWrittenPastTheWiresMost) {
    EXPECT_THROW(list({QString(80, 'a')}, 1), WireError);
    EXPECT_THROW(helperwire::frame(kTestWire, 'x'), WireError);
}

// As the program reads a helper's pipe: a few bytes at a time, frames whole.
TEST(HelperWire, FramesReadFromAPipeInPiecesAreTheFramesWritten) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray written = list({"a", "bc"}, 2) + number(7) + list({}, 0);
    ASSERT_EQ(::write(fds[1], written.constData(), size_t(written.size())), written.size());
    ::close(fds[1]);
    helperwire::FrameReader reader(kTestWire);
    QList<QByteArray> tags;
    QStringList got;
    for (;;) {
        const qint64 n = reader.readFrom(fds[0], 3);
        while (std::optional<Frame> f = reader.next()) {
            tags << QByteArray(1, f->tag());
            if (f->tag() == 'n')
                got << QString::number(f->number<qint32>(1, 9));
            else
                for (qint64 i = f->count(4, 10); i > 0; --i)
                    got << f->text(16);
            f->end();
        }
        if (n <= 0) break;
    }
    ::close(fds[0]);
    EXPECT_FALSE(reader.midFrame());
    EXPECT_EQ(tags, (QList<QByteArray>{"l", "n", "l"}));
    EXPECT_EQ(got, (QStringList{"a", "bc", "7"}));
}

// Large frames read with a stash, as a scan's pages are: each holds its own
// bytes whatever the memory held before, and a frame no larger than one
// given back (less a head before its bytes, as a page is given back) is read
// into that one's memory, which the stash held until then, not into new
// memory made present again: from its first bytes, also for frames past the
// room the reader makes at once for a frame whose memory is new. A frame
// larger than any it holds is read into new memory, and the stash lets its
// own go first: it holds none beside it.
TEST(HelperWire, ALargeFrameIsReadIntoTheMemoryOfOneGivenBack) {
    const helperwire::Wire wire{"MirlTestHelper", 2, "b", 128 << 20};
    const struct {
        const char* what;
        std::vector<qint64> sizes;
        std::vector<bool> inGiven; // the frame lies in memory given back
    } cases[] = {
        // The second as large as the first, the fourth smaller than one given back.
        {"a few MB", {3 << 20, 3 << 20, 4 << 20, 2 << 20}, {false, true, false, true}},
        {"past the room made at once", {65 << 20, 65 << 20}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<qint64>& sizes = c.sizes;
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const int fd = ::fileno(file);
        for (size_t i = 0; i < sizes.size(); ++i) {
            QByteArray payload(sizes[i], char('a' + i));
            payload[0] = char(i);
            const QByteArray written = header(2, 'b', quint32(payload.size())) + payload;
            ASSERT_EQ(::write(fd, written.constData(), size_t(written.size())), written.size());
        }
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);

        auto stash = std::make_shared<helperwire::FrameStash>();
        helperwire::FrameReader reader(wire);
        reader.useStash(stash);
        std::vector<std::pair<const char*, qint64>> given; // each frame's memory, once given back
        size_t frames = 0;
        int reads = 0;       // of the frame under way: its head, then its bytes
        bool beside = false; // the stash held memory while a frame's bytes came
        while (reader.readFrom(fd) > 0) {
            beside = beside || (++reads > 1 && reader.midFrame() && !stash->held().empty());
            while (std::optional<Frame> f = reader.next()) {
                reads = 0;
                const size_t i = frames++;
                SCOPED_TRACE(i);
                QByteArray bytes = f->release();
                ASSERT_EQ(bytes.size(), 6 + sizes[i]);
                EXPECT_EQ(bytes.at(6), char(i));
                EXPECT_EQ(bytes.sliced(6).count(char('a' + i)), sizes[i] - 1);
                const char* at = bytes.constData();
                const bool inGiven = std::any_of(given.begin(), given.end(), [&](const auto& g) {
                    return at >= g.first && at + bytes.size() <= g.first + g.second + 4096;
                });
                EXPECT_EQ(inGiven, c.inGiven[i]) << "read into memory given back";
                EXPECT_TRUE(stash->held().empty()) << "the stash holds memory beside the frame's";
                bytes.remove(0, 40);
                given.emplace_back(bytes.constData() - 40, bytes.size() + 40);
                const char* givenAt = bytes.constData();
                stash->giveBack(std::move(bytes));
                EXPECT_EQ(stash->held(), std::vector<const char*>{givenAt})
                    << "the stash keeps what it is given";
            }
        }
        std::fclose(file);
        EXPECT_FALSE(beside) << "the stash held memory while a frame's bytes came into new memory";
        EXPECT_EQ(frames, sizes.size());
        EXPECT_FALSE(reader.midFrame());
    }
}
