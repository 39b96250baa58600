#pragma once
// Who and where the program is: the workstation's name and address for
// history rows and batch records, the logged-in account's name, and the
// check of a user against the directory for the domain log-in.

#include <QList>
#include <QString>

namespace mirl::core {

struct Rights;
template <class T> struct Result;

// The host name ("" when the system cannot tell).
QString GetStationName();

// One address of one network interface, in the system's order.
struct InterfaceAddress {
    QString interfaceName;
    QString address; // "10.0.0.5", "2001:db8::5"
    bool ipv6 = false;
    bool loopback = false; // the interface is a loopback one
    bool up = false;
};

// The interfaces' addresses as the system lists them; false when it cannot.
bool systemAddresses(QList<InterfaceAddress>* out, int* errorNumber);

// The station address out of `list`: the first IPv4 address of an interface
// that is up and not a loopback one, else such an IPv6 address (not
// link-local), else a loopback address; "" for an empty list. Loopback
// addresses (127.x, ::1) never win over another one, whatever interface
// carries them.
QString pickStationAddress(const QList<InterfaceAddress>& list);

// The station address of this machine; "" with the box that says why when
// the system lists no address.
Result<QString> GetIPAddress();

// The name of the account running the program, from the account database
// (not from the environment, which the user can set to anything): taken
// only when its bytes are exactly the UTF-8 of a name the rule of account
// names takes; "" otherwise, and *refusal then says why ("<U+FEFF>zorro
// holds <U+FEFF>, a character that does not show").
QString GetWinUserName(QString* refusal = nullptr);

// True when the directory knows `user` in `domain`; sets s.LookupOK. An
// unknown user gives false with nothing to show; an unreachable directory
// and other failures give false with the box that says why.
Result<bool> CheckADUser(Rights& rights, const QString& domain, const QString& user);

// The log-in without a password: true when the running account's name
// (GetWinUserName, in *name; "" when refused) is known to the directory of
// `domain`. Else false with the box that says why: the name refused by the
// rule of account names, an account the directory does not know ("Access
// Denied. Please ask your Administrator for an assistant."), or
// CheckADUser's.
Result<bool> directoryLogin(Rights& rights, const QString& domain, QString* name);

} // namespace mirl::core
