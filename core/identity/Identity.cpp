/*
 * Finds the workstation's name and network address and the running account's name, and checks that
 * account against the active directory at login. systemAddresses lists the IPv4 and IPv6 addresses
 * of the interfaces, pickStationAddress chooses one by preference, and GetIPAddress wraps the two
 * in a Result with a message on failure. directoryLogin takes the name from GetWinUserName and
 * passes it to CheckADUser. CheckADUser sets rights.LookupOK and turns each lookup status into a
 * value, a message or a failure.
 */
#include "core/identity/Identity.h"

#include "core/Log.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/identity/DirectorySources.h"
#include "platform/base/Account.h"
#include "platform/directory/AccountName.h"
#include "platform/directory/Directory.h"
#include "platform/ui/BoxStyle.h"

#include <QFile>
#include <QSysInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace mirl::core {
namespace {

// Counts as loopback when the interface says so, when the IPv6 text is "::1", or when the IPv4
// text starts "127.".
bool isLoopbackAddress(const InterfaceAddress& a) {
    if (a.loopback) return true;
    if (a.ipv6) return a.address == QLatin1String("::1");
    // Debian maps the host name to 127.0.1.1; all of 127/8 is loopback.
    return a.address.startsWith(QLatin1String("127."));
}

// Matched on the text of the address, without regard to case.
bool isLinkLocal(const InterfaceAddress& a) {
    return a.ipv6 && a.address.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive);
}

} // namespace

QString GetStationName() {
    return QSysInfo::machineHostName();
}

// out is cleared first, so it is empty on failure. errno is copied only when errorNumber is given.
// Entries without an address, of another family, or that inet_ntop cannot format are skipped, and
// one interface can give several entries.
bool systemAddresses(QList<InterfaceAddress>* out, int* errorNumber) {
    out->clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        if (errorNumber) *errorNumber = errno;
        return false;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr);
        if (!::inet_ntop(family, raw, text, sizeof text)) continue;
        InterfaceAddress a;
        a.interfaceName = QString::fromLocal8Bit(i->ifa_name);
        a.address = QString::fromLatin1(text);
        a.ipv6 = family == AF_INET6;
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        a.up = (i->ifa_flags & IFF_UP) != 0;
        out->append(a);
    }
    ::freeifaddrs(list);
    return true;
}

QString pickStationAddress(const QList<InterfaceAddress>& list) {
    for (const InterfaceAddress& a : list)
        if (a.up && !a.ipv6 && !isLoopbackAddress(a)) return a.address;
    for (const InterfaceAddress& a : list)
        if (a.up && a.ipv6 && !isLoopbackAddress(a) && !isLinkLocal(a)) return a.address;
    for (const InterfaceAddress& a : list)
        if (isLoopbackAddress(a) && !a.ipv6) return a.address;
    for (const InterfaceAddress& a : list)
        if (isLoopbackAddress(a)) return a.address;
    return {};
}

Result<QString> GetIPAddress() {
    QList<InterfaceAddress> list;
    int error = 0;
    // A failed interface listing is a failure that carries the errno. Finding no usable address is
    // only a stop with a message.
    if (!systemAddresses(&list, &error)) {
        const QString text =
            QStringLiteral("Windows Sockets error  %1 has occurred. Unable to successfully get Host Name.")
                .arg(error);
        return {QString(), Outcome::failed(MirlError(error, QStringLiteral("GetIPAddress"), text), {text})};
    }
    const QString address = pickStationAddress(list);
    if (address.isEmpty())
        return {QString(),
                Outcome::stopped({QStringLiteral(
                    "Windows Sockets are not responding. Unable to successfully get Host Name.")})};
    return {address, {}};
}

// Returns "" both when there is no account entry and when the name is refused. refusal is set only
// in the second case, which is how directoryLogin tells the two apart.
QString GetWinUserName(QString* refusal) {
    const QByteArray raw = account::currentRaw();
    if (raw.isEmpty()) {
        qCWarning(lcCore) << "no account entry for the running user";
        return {};
    }
    QString why;
    const QString name = directory::accountNameOf(raw, &why);
    if (name.isNull()) {
        const QString told = directory::refusalText(directory::givenName(raw), why);
        qCWarning(lcCore).noquote() << "the running account's name is not taken:" << told;
        if (refusal) *refusal = told;
        return {};
    }
    return name;
}

Result<bool> CheckADUser(Rights& rights, const QString& domain, const QString& user) {
    // Reset first, so a true left from an earlier check does not survive a lookup that does not
    // find the account.
    rights.LookupOK = false;
    const directory::Lookup r = activeDirectory()->findUser(domain, user);
    switch (r.status) {
    case directory::Lookup::Found:
        rights.LookupOK = true;
        return {true, {}};
    case directory::Lookup::NotFound:
        // Returns no message; directoryLogin gives the "Access Denied" box for this case.
        return {false, {}};
    case directory::Lookup::Unreachable:
        return {false,
                Outcome::stopped({QStringLiteral("A network connection cannot be reached. Please check your "
                                                 "connection and try again."),
                                  ui::vbExclamation})};
    case directory::Lookup::Undecided:
        // Refused, with why in the directory's words.
        return {false, Outcome::stopped({r.errorDescription, ui::vbOKOnly | ui::vbExclamation})};
    case directory::Lookup::Failed:
        break;
    }
    // Reached only for Failed, and carries the directory's own error number and text.
    return {false,
            Outcome::failed(QStringLiteral("CheckADUser"),
                            MirlError(r.errorNumber, QStringLiteral("CheckADUser"), r.errorDescription))};
}

Result<bool> directoryLogin(Rights& rights, const QString& domain, QString* name) {
    QString refusal;
    try {
        *name = GetWinUserName(&refusal);
    } catch (const MirlError& e) {
        // The name is cleared so that the caller sees no partial name after a thrown error.
        name->clear();
        return {false, Outcome::failed(QStringLiteral("CheckADUser"), e)};
    }
    if (!refusal.isEmpty())
        return {false, Outcome::stopped({refusal + QStringLiteral(". This account cannot log in by its name."),
                                         ui::vbOKOnly | ui::vbExclamation})};
    Result<bool> known = CheckADUser(rights, domain, *name);
    // CheckADUser tells of a directory that fails; an account it does not
    // know is told here.
    if (!known.value && known.outcome.isDone() && known.outcome.reports().empty())
        return {false, Outcome::stopped({QStringLiteral("Access Denied. Please ask your Administrator for an "
                                                        "assistant."),
                                         ui::vbOKOnly | ui::vbExclamation})};
    // Found comes through as true. Unreachable, refused and failed lookups come through with
    // CheckADUser's own outcome.
    return known;
}

} // namespace mirl::core
