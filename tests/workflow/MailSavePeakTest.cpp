// Saving a message the mail windows offer peaks within twice its size and a
// fixed amount, whatever its shape: measured in a process of its own (see
// MailSaveProbe.cpp), which also checks what was written. bench_mail_peak
// saves 500 MB ones.

#include "tests/support/FakeImap.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace mirl;

constexpr qint64 MB = 1 << 20;

TEST(MailSavePeak, EachSaveOfALargeMessagePeaksWithinTwiceItsSize) {
    // The layout of a piece of HTML and the file writer's blocks are the
    // fixed amount; of HTML whose bulk is one part, the reader's buffers.
    const struct {
        const char* shape;
        qint64 bytes;
        qint64 fixed;
    } cases[] = {
        {"html", 16 * MB, 40 * MB},     // through the older window's chain: rich text made from the HTML
        {"msg-text", 16 * MB, 40 * MB}, // an Outlook message file of a long text
        {"msg-attachments", 100 << 10,
         40 * MB}, // one of some nine hundred attachments, near as many as such a file takes
        // HTML whose bulk is one part the reader would hold whole: a comment
        // never closed, an inlined image, one paragraph, elements nested
        // some 900,000 deep, a script
        {"html-comment", 16 * MB, 8 * MB},
        {"html-attribute", 16 * MB, 8 * MB},
        {"html-text", 16 * MB, 8 * MB},
        {"html-deep", 16 * MB, 8 * MB},
        {"html-script", 16 * MB, 8 * MB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const test::Peak peak = test::measureSavePeak(QStringLiteral(MIRL_SAVE_PROBE),
                                                      test::freshDir(QStringLiteral("save-peak")),
                                                      QString::fromLatin1(c.shape), c.bytes);
        ASSERT_EQ(peak.error, QString());
        std::cout << "a " << peak.message / double(MB) << " MB message (" << c.shape
                  << ") read and saved, peak " << peak.growth / double(MB) << " MB" << std::endl;
        if (test::kMemoryMeasured) { EXPECT_LE(peak.growth, 2 * peak.message + c.fixed); }
    }
}

} // namespace
