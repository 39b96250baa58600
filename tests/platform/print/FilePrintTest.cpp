// Files that are not page files go whole to the printer the dialog chose,
// through the print service's own command; what the service answers is
// waited for and a refusal comes back with its words.

#include "platform/base/MirlError.h"
#include "platform/print/PagePrinting.h"
#include "tests/support/QueuedDuringWait.h"
#include "tests/support/TestEnv.h"

#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

QStringList lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(FilePrint, AFileGoesToTheChosenPrinterAndARefusalIsTold) {
    const QString file = test::freshDir(QStringLiteral("doc")) + QStringLiteral("/-letter one.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("letter\n");
    f.close();
    const QString args = test::freshDir(QStringLiteral("lp")) + QStringLiteral("/args");
    {
        test::FakeProgram lp(QStringLiteral("lp"), 0, args);
        print::printFile(file, QStringLiteral("Office"), 2);
    }
    EXPECT_EQ(lines(args), (QStringList{QStringLiteral("-d"), QStringLiteral("Office"), QStringLiteral("-n"),
                                        QStringLiteral("2"), QStringLiteral("--"), file}));

    test::FakeProgram refusing(QStringLiteral("lp"), 1);
    try {
        print::printFile(file, QStringLiteral("Office"), 1);
        ADD_FAILURE() << "a refusal passed as printed";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), 482);
        EXPECT_EQ(e.description(), QStringLiteral("The printer Office did not take the file: lp: failed"));
    }
    EXPECT_EQ(
        test::errorOf([&] { print::printFile(file + QStringLiteral(".gone"), QStringLiteral("Office"), 1); }),
        err::FileNotFound);
    EXPECT_EQ(test::errorOf([&] { print::printFile(file, QString(), 1); }), 482) << "no printer: a file";
}

// The print service's answer is waited for without an event loop: a call
// queued for the window while lp waits runs only after the print call.
TEST(FilePrint, WaitingForThePrintServiceRunsNoQueuedCallOfTheWindow) {
    const QString dir = test::freshDir(QStringLiteral("queued"));
    const QString file = dir + QStringLiteral("/letter.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("letter\n");
    f.close();
    const QString gate = dir + QStringLiteral("/gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    test::FakeProgram lp(QStringLiteral("lp"), 0, QString(), QByteArray(), gate);
    QObject window;
    bool waiting = true;
    test::QueuedDuringWait probe(gate, &window, waiting);
    print::printFile(file, QStringLiteral("Office"), 1);
    waiting = false;
    EXPECT_TRUE(probe.posted()) << "lp was not waited for";
    probe.finish();
    EXPECT_TRUE(probe.ran());
    EXPECT_FALSE(probe.ranWhileWaiting()) << "a queued call ran while lp was waited for";
}
