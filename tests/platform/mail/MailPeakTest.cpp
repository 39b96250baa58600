// A message forwarded in another whose bulk is one of its headers, where
// GMime reads headers and a lax reading would see a body (a part typed
// "Content-Type : message/rfc822", a digest part of a type that cannot be
// read), through every step a mail window takes with it, over Maildir and
// over IMAP from the test Dovecot: listed, opened, saved in every format.
// The peak probe (a process of its own, so its peak is the message's) takes
// it through the steps and checks each step's outcome; each step peaks
// within twice the message's size and a fixed amount, and the Maildir
// listing and the server's within a fixed amount alone, whatever the
// message's size.

#include "platform/mail/ImapStore.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/FakeImap.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>

using namespace mirl;

namespace {

constexpr qint64 MB = 1 << 20;

TEST(MailPeak, EveryStepOfAForwardedLongHeaderPeaksWithinTwiceItsSizeOverMaildirAndImap) {
    const auto account = test::testImapAccount();
    if (!account) GTEST_SKIP() << "no IMAP server (source scripts/test.d/dovecot.sh)";
    mail::ImapStore store(*account);
    const QString folder = store.createFolder(QString(), QStringLiteral("peak") + QUuid::createUuid().toString(QUuid::Id128));
    const QStringList server{QStringLiteral("%1:%2").arg(account->host).arg(account->port), account->user,
                             account->password};
    // Ten megabytes show the fault (the parser built some 25 times them).
    for (const test::BodyShape shape : {test::BodyShape::ForwardedLongSubject, test::BodyShape::ForwardedManyTo,
                                        test::BodyShape::DigestLongSubject}) {
        SCOPED_TRACE(test::shapeName(shape).toStdString());
        const test::BigMessage m = test::bigMessage(10 * MB, shape);
        const QString id = store.append(folder, m.head + m.block.repeated(int(m.blocks)) + m.tail, false);
        const test::Peak peak = test::measurePeaks(QStringLiteral(MIRL_PEAK_PROBE), 0, m,
                                                   test::freshDir(QStringLiteral("steps")), server + QStringList{id});
        ASSERT_EQ(peak.error, QString());
        ASSERT_EQ(peak.steps.size(), 8);
        std::cout << "a " << m.message / double(MB) << " MB message (" << test::shapeName(shape).toStdString() << "):";
        for (const auto& [step, bytes] : peak.steps)
            std::cout << " " << step.toStdString() << " " << bytes / double(MB) << " MB";
        std::cout << std::endl;
        for (const auto& [step, bytes] : peak.steps) {
            if (test::kMemoryMeasured) { EXPECT_LE(bytes, 2 * m.message + 16 * MB) << step.toStdString(); }
        }
        ASSERT_GE(peak.step(QStringLiteral("maildir listed")), 0);
        if (test::kMemoryMeasured) {
            EXPECT_LE(peak.step(QStringLiteral("maildir listed")), 12 * MB) << "the Maildir listing";
        }
        // The server's structure line (up to the reader's 8 MB) as it is
        // read; a forward's envelope in it is passed over, not built.
        ASSERT_GE(peak.step(QStringLiteral("listed")), 0);
        if (test::kMemoryMeasured) {
            EXPECT_LE(peak.step(QStringLiteral("listed")), 24 * MB) << "the server's listing";
        }
    }
}

} // namespace
