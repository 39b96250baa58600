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

// A shape a case, each a test of its own (a process and a time limit of its
// own, run beside the others): a large message takes a while to save.
struct SaveCase {
    const char* name;
    const char* shape;
    qint64 bytes;
    qint64 fixed;
};

class MailSavePeak : public ::testing::TestWithParam<SaveCase> {};

TEST_P(MailSavePeak, TheSaveOfALargeMessagePeaksWithinTwiceItsSize) {
    const SaveCase& c = GetParam();
    const test::Peak peak = test::measureSavePeak(QStringLiteral(MIRL_SAVE_PROBE),
                                                  test::freshDir(QStringLiteral("save-peak")),
                                                  QString::fromLatin1(c.shape), c.bytes);
    ASSERT_EQ(peak.error, QString());
    std::cout << "a " << peak.message / double(MB) << " MB message (" << c.shape << ") read and saved, peak "
              << peak.growth / double(MB) << " MB" << std::endl;
    if (test::kMemoryMeasured) { EXPECT_LE(peak.growth, 2 * peak.message + c.fixed); }
}

// The layout of a piece of HTML and the file writer's blocks are the fixed
// amount; of HTML whose bulk is one part, the reader's buffers.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MailSavePeak,
    ::testing::Values(
        // through the older window's chain: rich text made from the HTML
        SaveCase{"Html", "html", 16 * MB, 40 * MB},
        // an Outlook message file of a long text
        SaveCase{"MsgText", "msg-text", 16 * MB, 40 * MB},
        // one of some nine hundred attachments, near as many as such a file takes
        SaveCase{"MsgAttachments", "msg-attachments", 100 << 10, 40 * MB},
        // HTML whose bulk is one part the reader would hold whole: a comment
        // never closed, an inlined image, one paragraph, elements nested
        // some 900,000 deep, a script
        SaveCase{"HtmlComment", "html-comment", 16 * MB, 8 * MB},
        SaveCase{"HtmlAttribute", "html-attribute", 16 * MB, 8 * MB},
        SaveCase{"HtmlText", "html-text", 16 * MB, 8 * MB}, SaveCase{"HtmlDeep", "html-deep", 16 * MB, 8 * MB},
        SaveCase{"HtmlScript", "html-script", 16 * MB, 8 * MB}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

} // namespace
