// Looking for scanners through the helper process: what SANE lists, which
// answers of the helper are taken, and one search shared by all who ask
// while a silent network host holds it up.

#include "platform/scanner/SourceSearch.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/SourceWire.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/StandInHelper.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

using namespace mirl;
using scanner::SourceList;
using scanner::SourceSearch;

namespace {

// Connecting before the state check means that a finish arriving once the loop runs still ends the
// loop. A search that is no longer Running returns at once instead of waiting for a signal that
// has already gone.
void waitFor(SourceSearch& search) {
    QEventLoop loop;
    QObject::connect(&search, &SourceSearch::finished, &loop, &QEventLoop::quit);
    if (search.state() == SourceSearch::State::Running) loop.exec();
}

// Reduces the devices to their names, in the order given, so that a whole listing compares as one
// QStringList.
QStringList namesOf(const QList<scanner::DeviceInfo>& devices) {
    QStringList names;
    for (const auto& d : devices)
        names << d.name;
    return names;
}

} // namespace

// The SANE backends configured for the test decide what is listed: the test backend lists two
// devices, and an empty configuration lists none.
TEST(SourceSearch, ListsWhatSaneListsAndSeesAChangedConfiguration) {
    // The backend list is given as text, one name per line; here only the test backend, which
    // lists test:0 and test:1.
    test::useSaneBackends("test\n");
    const auto search = SourceSearch::join();
    waitFor(*search);
    // The streamed description shows why a search failed when it did not end in Found.
    ASSERT_EQ(search->state(), SourceSearch::State::Found) << search->error().description().toStdString();
    EXPECT_EQ(namesOf(search->devices()), (QStringList{"test:0", "test:1"}));
    EXPECT_EQ(search->devices().first().vendor, QStringLiteral("Noname"));

    // The configuration changes between searches, and the next search sees the change because join
    // starts a fresh search once the last one has ended.
    test::useSaneBackends("");
    const auto next = SourceSearch::join();
    EXPECT_NE(next, search) << "a search that ended is not joined";
    waitFor(*next);
    ASSERT_EQ(next->state(), SourceSearch::State::Found);
    EXPECT_TRUE(next->devices().isEmpty());
}

// readSourceList takes raw helper answers: only one well-formed frame within the wire limits
// counts as Complete or Failed, and everything else is Broken with no devices.
TEST(SourceSearch, OnlyAWholeAnswerIsTaken) {
    namespace wire = scanner::sourcewire;
    // The blank in the name and the line end in the vendor check that the frame carries texts as
    // they are, without splitting them at whitespace.
    const wire::RawDevice device{"net:host:a b", "Vendor\nX", "", "flatbed"};
    const QByteArray one = wire::devicesFrame({device});
    QList<wire::RawDevice> many;
    // i runs up to kMaxDevices inclusive, so many holds kMaxDevices + 1 entries, one past the
    // limit.
    for (int i = 0; i <= wire::kMaxDevices; ++i)
        many.append({"test:" + QByteArray::number(i), "", "", ""});
    using Kind = SourceList::Kind;
    const struct {
        const char* what;
        QByteArray answer;
        Kind kind;
        int devices;
    } cases[] = {
        {"no scanner", wire::devicesFrame({}), Kind::Complete, 0},
        {"one, texts with blanks and line ends", one, Kind::Complete, 1},
        {"SANE refused", wire::failedFrame("Out of memory"), Kind::Failed, 0},
        {"nothing", "", Kind::Broken, 0},
        {"cut off", one.left(one.size() - 1), Kind::Broken, 0},
        {"two answers", one + one, Kind::Broken, 0},
        {"a device without a name", wire::devicesFrame({{"", "a", "a", "a"}}), Kind::Broken, 0},
        {"a name longer than any",
         wire::devicesFrame({{QByteArray(wire::kMaxDeviceText + 1, 'a'), "", "", ""}}), Kind::Broken, 0},
        {"more devices than a machine has", wire::devicesFrame(many), Kind::Broken, 0},
        {"another helper's frame", helperwire::frame(scanner::devicewire::kWire, 'o'), Kind::Broken, 0},
    };
    // Each case reports its kind and device count under its own label, so a failure names the
    // answer that caused it.
    for (const auto& c : cases) {
        const SourceList list = scanner::readSourceList(c.answer);
        EXPECT_EQ(list.kind, c.kind) << c.what;
        EXPECT_EQ(list.devices.size(), c.devices) << c.what;
    }
    // Beyond the count, the one accepted device keeps every field exactly as sent, its blank and
    // line end included.
    const SourceList list = scanner::readSourceList(one);
    ASSERT_EQ(list.devices.size(), 1);
    EXPECT_EQ(list.devices[0], (scanner::DeviceInfo{"net:host:a b", "Vendor\nX", "", "flatbed"}));
    EXPECT_EQ(scanner::readSourceList(wire::failedFrame("Out of memory")).failure,
              QStringLiteral("Out of memory"));

    // askedBackend takes the name between the backquote and the following quote, from the init and
    // load lines of the [dll] log. A line of another kind, or one tagged by another backend, gives
    // an empty name.
    EXPECT_EQ(scanner::askedBackend("[12:00:00.000001] [dll] init: initializing backend `net'"), "net");
    EXPECT_EQ(
        scanner::askedBackend("[12:00:00.000001] [dll] load: searching backend `canon_dr' in `/usr/lib'"),
        "canon_dr");
    EXPECT_EQ(scanner::askedBackend("[12:00:00.000001] [dll] sane_get_devices: found 2 devices"), "");
    EXPECT_EQ(scanner::askedBackend("[net] init: initializing backend `net'"), "") << "another backend's log";
}

// SilentScanHost holds the search Running on the net backend, so a second join arrives while the
// first search is still going.
TEST(SourceSearch, WhoAsksWhileOneRunsJoinsItAndCancelEndsTheHelper) {
    test::SilentScanHost host;
    const auto first = SourceSearch::join();
    const auto second = SourceSearch::join();
    EXPECT_EQ(first, second) << "one listing at a time";
    // Waits until the host has been reached and the search names net as the backend it is waiting
    // on, bounded by the time test::msLeft gives.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return host.asked() && first->askedBackend() == "net"; }, test::msLeft()));
    EXPECT_EQ(first->state(), SourceSearch::State::Running);

    // Cancelling through one holder shows through the other, because both hold the same search
    // object.
    first->cancel();
    EXPECT_EQ(second->state(), SourceSearch::State::Cancelled);
    EXPECT_TRUE(host.waitForHangUp()) << "the helper is gone, and SANE's listing with it";
    // One connection only, so the second join started no second listing.
    EXPECT_EQ(host.connections(), 1);
    const MirlError e = first->error();
    EXPECT_EQ(e.number(), scanner::code::Cancelled);
    // The description names the backend reported by askedBackend, so the cancel says where the
    // listing hung.
    EXPECT_EQ(e.description(), QStringLiteral("Looking for scanners was cancelled while the scanner backend "
                                              "\"net\" had not answered."));
}

// SANE's refusal to list, said without words, is told so, not as a
// sentence that ends in a colon.
TEST(SourceSearch, ARefusalWithoutWordsIsToldSo) {
    // Answers the next search, in place of the MirlScanSources helper, with whatever frame was
    // written to it beforehand.
    test::StandInHelper helper(QStringLiteral("MirlScanSources"));
    // An empty reason and a real one: the empty reason gets its own full sentence, while the real
    // one follows a colon.
    for (const QByteArray& said : {QByteArray(), QByteArray("Out of memory")}) {
        helper.write(scanner::sourcewire::failedFrame(said));
        const auto search = SourceSearch::join();
        waitFor(*search);
        ASSERT_EQ(search->state(), SourceSearch::State::Failed);
        EXPECT_EQ(search->error().description(),
                  said.isEmpty() ? QStringLiteral("SANE could not list the scanners, and did not say why.")
                                 : QStringLiteral("SANE could not list the scanners: Out of memory"));
    }
}
