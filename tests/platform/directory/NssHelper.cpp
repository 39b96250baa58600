// Run under nss_wrapper and uid_wrapper by the directory tests: lists the
// name service's accounts, finds one, or tells the account of a user number.
//
//   directory_nss_helper list [megabytes]
//   directory_nss_helper find <name>
//   directory_nss_helper whoami <uid>
//   directory_nss_helper judge <name>     (why the name is refused; exit 6 when
//                                          it cannot be judged)

#include "core/identity/Identity.h"
#include "platform/base/MirlError.h"
#include "platform/directory/AccountName.h"
#include "platform/directory/NssDirectory.h"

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
    if (args.value(1) == QLatin1String("list")) {
        // A cap in megabytes may follow.
        const mirl::directory::NssDirectory capped(args.size() > 2 ? args.value(2).toInt()
                                                                   : mirl::directory::kMaxListingMegabytes);
        const mirl::directory::Listing l = capped.listUsers(QString());
        for (const auto& a : l.accounts)
            print(out, a);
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
    if (args.value(1) == QLatin1String("whoami")) {
        if (::setuid(uid_t(args.value(2).toUInt())) != 0) return 5;
        out << mirl::core::GetWinUserName() << '\n';
        return 0;
    }
    return 2;
}
