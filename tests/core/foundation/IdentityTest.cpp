/*
 * Tests how identity is found: picking a station address from a list of interfaces, reading the
 * user name from the account database, and checking a domain user through the installed directory.
 * DirectoryScope swaps in the process-wide directory for one test and puts the previous one back
 * when it goes out of scope, so CheckADUser in that test asks the fake or name-service directory.
 * GetIPAddress and CheckADUser return outcomes that settle resolves. The ScriptedPrompt records
 * every box they show and gives the scripted answers.
 */
#include "core/Session.h"
#include "core/identity/Identity.h"
#include "platform/directory/NssDirectory.h"
#include "platform/ui/Prompt.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/directory/FakeDirectory.h"
#include "windowhost/Outcomes.h"

#include <QFile>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace mirl::core;
using mirl::directory::FakeDirectory;
using mirl::directory::Lookup;

namespace {

// Builds one interface entry that is up and not on a loopback interface unless the arguments say
// otherwise.
InterfaceAddress addr(const char* iface, const char* a, bool up = true, bool loopbackIface = false) {
    InterfaceAddress x;
    x.interfaceName = QString::fromLatin1(iface);
    x.address = QString::fromLatin1(a);
    x.ipv6 = x.address.contains(QLatin1Char(':'));
    x.loopback = loopbackIface;
    x.up = up;
    return x;
}

// Installs a directory for one test.
struct DirectoryScope {
    explicit DirectoryScope(const mirl::directory::Directory* d) {
        // setDirectory hands back the directory that was installed before, and the destructor
        // restores it.
        previous = mirl::directory::setDirectory(d);
    }
    // This also runs when a failed ASSERT returns early from the test body, so a fake directory
    // never outlives its test.
    ~DirectoryScope() { mirl::directory::setDirectory(previous); }
    const mirl::directory::Directory* previous;
};

} // namespace

TEST(Identity, StationAddressPrefersARealInterface) {
    const struct {
        const char* name;
        QList<InterfaceAddress> list;
        const char* expected;
    } cases[] = {
        {"loopback first", {addr("lo", "127.0.0.1", true, true), addr("eth0", "10.0.0.5")}, "10.0.0.5"},
        {"host-name loopback on a plain interface",
         {addr("eth0", "127.0.1.1"), addr("eth1", "192.168.1.4")},
         "192.168.1.4"},
        {"interface down is skipped",
         {addr("lo", "127.0.0.1", true, true), addr("eth0", "10.0.0.5", false), addr("wlan0", "192.168.1.4")},
         "192.168.1.4"},
        {"first of several", {addr("eth0", "10.0.0.5"), addr("eth0", "10.0.0.6")}, "10.0.0.5"},
        {"IPv4 before IPv6", {addr("eth0", "2001:db8::5"), addr("eth0", "10.0.7.0")}, "10.0.7.0"},
        {"IPv6 only, link-local skipped",
         {addr("lo", "::1", true, true), addr("eth0", "fe80::1"), addr("eth0", "2001:db8::5")},
         "2001:db8::5"},
        {"loopback only", {addr("lo", "::1", true, true), addr("lo", "127.0.0.1", true, true)}, "127.0.0.1"},
        {"nothing", {}, ""},
    };
    // The case name labels any failing case.
    for (const auto& c : cases)
        EXPECT_EQ(pickStationAddress(c.list), QLatin1String(c.expected)) << c.name;
}

// Uses the real interfaces of the machine, so the exact address is only checked when the test's
// own filter finds a non-loopback IPv4 candidate. Otherwise it only checks agreement with
// pickStationAddress.
TEST(Identity, ThisMachinesAddressIsNotLoopbackWhenItHasAnother) {
    QList<InterfaceAddress> list;
    ASSERT_TRUE(systemAddresses(&list, nullptr));
    QStringList real;
    for (const InterfaceAddress& a : list)
        if (a.up && !a.loopback && !a.ipv6 && !a.address.startsWith(QLatin1String("127."))) real << a.address;
    const QString ip = mirl::windowhost::settle(GetIPAddress());
    EXPECT_EQ(ip, pickStationAddress(list));
    if (!real.isEmpty()) {
        EXPECT_EQ(ip, real.first());
    }
}

TEST(Identity, UserNameComesFromTheAccountNotTheEnvironment) {
    // The environment is given a different name, so a pass shows the name comes from the passwd
    // entry of the effective uid.
    qputenv("USER", "mallory");
    qputenv("LOGNAME", "mallory");
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetWinUserName(), QFile::decodeName(pw->pw_name));
}

// CheckADUser compares the domain without regard to case ("corp" finds "CORP"). An unknown user
// fails without a box. An unreachable directory shows a network box with an exclamation icon. Any
// other failure shows "CheckADUser: code - message" with no icon. Each failure clears LookupOK.
TEST(Identity, CheckADUserAnswersAndReportsAsTheDirectorySays) {
    FakeDirectory fake;
    fake.addUser(QStringLiteral("CORP"), QStringLiteral("anna"), QStringLiteral("Anna Smith"));
    DirectoryScope scope(&fake);
    mirl::test::ScriptedPrompt prompt;
    Session s;

    EXPECT_TRUE(mirl::windowhost::settle(CheckADUser(s.rights, QStringLiteral("corp"), QStringLiteral("anna"))));
    EXPECT_TRUE(s.rights.LookupOK);

    EXPECT_FALSE(mirl::windowhost::settle(
        CheckADUser(s.rights, QStringLiteral("CORP"), QStringLiteral("ben")))); // unknown: silent
    EXPECT_FALSE(s.rights.LookupOK);
    EXPECT_TRUE(prompt.boxes().isEmpty());

    // Makes every later lookup in the fake report the directory as unreachable.
    fake.failWith(Lookup::Unreachable);
    prompt.answer(mirl::ui::vbOK);
    EXPECT_FALSE(mirl::windowhost::settle(CheckADUser(s.rights, QStringLiteral("CORP"), QStringLiteral("anna"))));
    ASSERT_EQ(prompt.boxes().size(), 1);
    EXPECT_EQ(prompt.boxes().last().text,
              QStringLiteral(
                  "A network connection cannot be reached. Please check your connection and try again."));
    EXPECT_EQ(mirl::ui::iconOf(prompt.boxes().last().style), int(mirl::ui::vbExclamation));

    // Code 5 and its message reach the box text unchanged.
    fake.failWith(Lookup::Failed, 5, QStringLiteral("Input/output error"));
    prompt.answer(mirl::ui::vbOK);
    EXPECT_FALSE(mirl::windowhost::settle(CheckADUser(s.rights, QStringLiteral("CORP"), QStringLiteral("anna"))));
    ASSERT_EQ(prompt.boxes().size(), 2);
    EXPECT_EQ(prompt.boxes().last().text, QStringLiteral("CheckADUser: 5 - Input/output error"));
    // An icon of 0 means the style carries no icon flag.
    EXPECT_EQ(mirl::ui::iconOf(prompt.boxes().last().style), 0);
    EXPECT_FALSE(s.rights.LookupOK);
}

// Runs against the real name service. The domain is ignored, since both an empty domain and
// "EXAMPLE" find the account. The full name is the first comma field of the gecos, so "Full
// Name,Room,Phone" gives "Full Name".
TEST(Identity, NameServiceKnowsTheRunningAccount) {
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString me = QFile::decodeName(pw->pw_name);
    const QString gecosName = QString::fromUtf8(pw->pw_gecos).section(QLatin1Char(','), 0, 0);

    mirl::directory::NssDirectory nss;
    for (const QString& domain : {QString(), QStringLiteral("EXAMPLE")}) {
        const Lookup r = nss.findUser(domain, me);
        EXPECT_EQ(r.status, Lookup::Found) << domain.toStdString();
        EXPECT_EQ(r.account.fullName, gecosName);
    }
    // A name that is not in the passwd database gives NotFound rather than a failure.
    EXPECT_EQ(nss.findUser(QString(), QStringLiteral("no-such-user-mirl")).status, Lookup::NotFound);

    // Installs the name-service directory so that CheckADUser with an empty domain goes through
    // it.
    DirectoryScope scope(&nss);
    Session s;
    EXPECT_TRUE(mirl::windowhost::settle(CheckADUser(s.rights, QString(), me)));
    EXPECT_TRUE(s.rights.LookupOK);
}
