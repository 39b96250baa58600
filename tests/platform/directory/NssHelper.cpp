// Run under nss_wrapper and uid_wrapper by the directory tests: lists the
// name service's accounts, finds one, or tells the account of a user number.
//
//   directory_nss_helper list [megabytes]
//   directory_nss_helper find <name>
//   directory_nss_helper whoami <uid>
//   directory_nss_helper account <uid>    (the program's own account name,
//                                          spelled out)
//   directory_nss_helper judge <name>     (why the name is refused; exit 6 when
//                                          it cannot be judged)
//   directory_nss_helper import <file>    (imports the listed accounts as the
//                                          source "local" into a new SQLite
//                                          database, or into the database of
//                                          a connection string; prints the
//                                          refusals and its accounts)
//   directory_nss_helper signon <file> <uid>  (the log-in without a password
//                                          of the account of that number, by
//                                          the source "local")
//
// With MIRL_HELPER_LDAP_BASE set, the directory is the test LDAP server
// (MIRL_TEST_LDAP) below that base instead of the name service; the
// system's account is still the name service's.

#include "core/Link.h"
#include "core/Outcome.h"
#include "core/Rights.h"
#include "core/accounts/UserAccounts.h"
#include "core/identity/Identity.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/base/Account.h"
#include "platform/base/MirlError.h"
#include "platform/directory/AccountName.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/directory/NssDirectory.h"

#include "platform/db/ConnectionString.h"

#include <QCoreApplication>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void print(QTextStream& out, const mirl::directory::Account& a) {
    out << a.name << '|' << a.fullName << '|' << a.description << '|' << (a.disabled ? "disabled" : "enabled")
        << '\n';
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const mirl::directory::NssDirectory nss;
    mirl::directory::LdapConfig ldapConfig;
    const QString ldapBase = qEnvironmentVariable("MIRL_HELPER_LDAP_BASE");
    ldapConfig.uri = qEnvironmentVariable("MIRL_TEST_LDAP");
    ldapConfig.baseDN = ldapBase;
    ldapConfig.bindDN = QStringLiteral("cn=reader,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    ldapConfig.bindPassword = QStringLiteral("reader-pw");
    const mirl::directory::LdapDirectory ldap(ldapConfig);
    // The name service (or the LDAP server) is the directory of every source here.
    const mirl::directory::Directory& dir =
        ldapBase.isEmpty() ? static_cast<const mirl::directory::Directory&>(nss) : ldap;
    mirl::directory::setDirectory(&dir);
    // A file is a new SQLite database; a connection string one there is.
    const auto openDb = [&args](mirl::core::Link& link, bool create) {
        const QString where = args.value(2);
        if (where.contains(QLatin1Char('=')))
            link.sharedConn().open(where);
        else if (create)
            mirl::db::schema::createEmbedded(link.sharedConn(), where);
        else
            link.sharedConn().open(mirl::db::ConnectionString::forSQLiteFile(where));
    };
    if (args.value(1) == QLatin1String("list")) {
        // A cap in megabytes may follow.
        const mirl::directory::NssDirectory capped(args.size() > 2 ? args.value(2).toInt()
                                                                   : mirl::directory::kMaxListingMegabytes);
        const mirl::directory::Listing l = capped.listUsers(QString());
        for (const auto& a : l.accounts)
            print(out, a);
        for (const auto& left : l.leftOut)
            out << "left|" << mirl::directory::spelledOut(left.name) << '|' << left.why << '\n';
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        QTextStream(stderr) << l.errorDescription << "\npeak " << usage.ru_maxrss << " kB\n";
        return l.status == mirl::directory::Lookup::Found ? 0 : 3;
    }
    if (args.value(1) == QLatin1String("find")) {
        const mirl::directory::Lookup r = nss.findUser(QString(), args.value(2));
        if (r.status != mirl::directory::Lookup::Found) return 4;
        print(out, r.account);
        return 0;
    }
    if (args.value(1) == QLatin1String("judge")) {
        try {
            out << mirl::directory::nameFault(args.value(2)) << '\n';
            return 0;
        } catch (const mirl::MirlError& e) {
            QTextStream(stderr) << e.number() << ' ' << e.description() << '\n';
            return 6;
        }
    }
    if (args.value(1) == QLatin1String("import")) {
        const mirl::directory::Listing l = dir.listUsers(QString());
        mirl::core::Link link;
        openDb(link, true);
        QList<mirl::accounts::DirectoryAccount> accounts;
        for (const auto& a : l.accounts)
            accounts.append({a.name, a.fullName, a.description, a.disabled});
        const mirl::accounts::ImportResult r = mirl::accounts::importDirectoryAccounts(link, QStringLiteral("local"), accounts);
        for (const auto& refused : r.refused)
            out << "refused|" << mirl::directory::spelledOut(refused.name) << '|' << refused.why << '\n';
        const mirl::db::Recordset rs =
            link.sharedConn().query(QStringLiteral("select username, authsrc from tbluser order by userid"));
        for (int row = 0; row < rs.recordCount(); ++row)
            out << "account|" << mirl::directory::spelledOut(rs.valueAt(row, 0).toString()) << '|'
                << rs.valueAt(row, 1).toString() << '\n';
        return 0;
    }
    if (args.value(1) == QLatin1String("signon")) {
        if (::setuid(uid_t(args.value(3).toUInt())) != 0) return 5;
        mirl::core::Link link;
        openDb(link, false);
        mirl::core::Rights rights;
        QString name;
        const mirl::core::Result<bool> known = mirl::core::directoryLogin(rights, QStringLiteral("local"), &name);
        if (!known.value) {
            out << "refused|" << known.outcome.reports().back().box.text << '\n';
            return 0;
        }
        QString refusal;
        const auto user = mirl::accounts::findDirectoryUser(link, name, QStringLiteral("local"), &refusal);
        out << (user                ? QStringLiteral("signed on|") + mirl::directory::spelledOut(user->UserName)
                : refusal.isEmpty() ? QStringLiteral("no account|") + mirl::directory::spelledOut(name)
                                    : QStringLiteral("refused|") + refusal)
            << '\n';
        return 0;
    }
    if (args.value(1) == QLatin1String("account")) {
        if (::setuid(uid_t(args.value(2).toUInt())) != 0) return 5;
        out << mirl::directory::spelledOut(mirl::account::current()) << '\n';
        return 0;
    }
    if (args.value(1) == QLatin1String("whoami")) {
        if (::setuid(uid_t(args.value(2).toUInt())) != 0) return 5;
        out << mirl::core::GetWinUserName() << '\n';
        return 0;
    }
    return 2;
}
