#include "imserver/MakeServer.h"

#include "imserver/DirServer.h"
#include "imserver/ServerContent.h"
#include "platform/base/MirlError.h"
#include "platform/base/SecretInput.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>

namespace mirl::imanage::dirserver {
namespace {

const char* const kUsage =
    "usage: MirlDocServer [--root <folder>] <server> --user <id>[=<account>]... [--database <name>]... "
    "[--folder <name>]...\n";

void say(FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

int usage(const QString& problem) {
    if (!problem.isEmpty()) say(stderr, QStringLiteral("MirlDocServer: ") + problem);
    std::fputs(kUsage, stderr);
    return 2;
}

bool taken(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

int makeServerCommand(const QStringList& args) {
    QString root, server;
    QStringList users, accounts, databases, folders;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool option = a == QLatin1String("--root") || a == QLatin1String("--user") ||
                            a == QLatin1String("--database") || a == QLatin1String("--folder");
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!option) {
            if (a.startsWith(QLatin1String("--")) || !server.isEmpty())
                return usage(QStringLiteral("\"%1\" is not understood.").arg(a));
            server = a;
            continue;
        }
        if (++i >= args.size() || args.at(i).isEmpty())
            return usage(QStringLiteral("%1 needs a value.").arg(a));
        const QString& value = args.at(i);
        if (a == QLatin1String("--root")) {
            root = value;
        } else if (a == QLatin1String("--user")) {
            const QString id = value.section(QLatin1Char('='), 0, 0);
            if (id.isEmpty() || taken(users, id))
                return usage(QStringLiteral("The user \"%1\" is empty or named twice.").arg(id));
            users << id;
            accounts << value.section(QLatin1Char('='), 1);
        } else if (a == QLatin1String("--database")) {
            if (taken(databases, value))
                return usage(QStringLiteral("The database \"%1\" is named twice.").arg(value));
            databases << value;
        } else {
            if (folders.contains(value))
                return usage(QStringLiteral("The folder \"%1\" is named twice.").arg(value));
            folders << value;
        }
    }
    if (server.isEmpty()) return usage(QStringLiteral("Name the server."));
    if (users.isEmpty()) return usage(QStringLiteral("Name at least one user (--user)."));
    if (databases.isEmpty()) databases << QStringLiteral("MAIN");
    const QString where = QDir(root.isEmpty() ? defaultRoot() : root).absolutePath();

    QList<UserAccount> accountsMade;
    for (qsizetype i = 0; i < users.size(); ++i) {
        const QString password =
            secret::readLine(QStringLiteral("Password of %1 on %2: ").arg(users.at(i), server));
        if (password.isEmpty()) {
            say(stderr, QStringLiteral("MirlDocServer: the user %1 has no password; nothing was made.")
                            .arg(users.at(i)));
            return 1;
        }
        accountsMade.append(UserAccount{users.at(i), password, accounts.at(i), users.at(i)});
    }

    // The server holds password hashes and the site's documents: nothing for
    // other accounts than its owner and the root folder's group, which every
    // account that uploads writes as.
    QDir().mkpath(where); // its parents as the account makes folders
    const mode_t previous = ::umask(007);
    try {
        create(where, siteServer(server, accountsMade, databases, folders));
    } catch (const MirlError& e) {
        ::umask(previous);
        say(stderr, QStringLiteral("MirlDocServer: ") + e.description());
        return 1;
    }
    ::umask(previous);
    QDirIterator made(QDir(where).filePath(server),
                      QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (made.hasNext()) {
        const QByteArray path = QFile::encodeName(made.next());
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        ::chmod(path.constData(), S_ISDIR(st.st_mode) ? (st.st_mode & S_ISGID) | 0770 : 0660);
    }

    say(stdout, QStringLiteral("Made the server %1 in %2 with the databases %3.")
                    .arg(server, QDir(where).filePath(server), databases.join(QStringLiteral(", "))));
    for (qsizetype i = 0; i < users.size(); ++i)
        say(stdout,
            accounts.at(i).isEmpty()
                ? QStringLiteral("User %1 logs in with the password given.").arg(users.at(i))
                : QStringLiteral("User %1 logs in with the password given, or as the account %2 with the "
                                 "trusted log-in.")
                      .arg(users.at(i), accounts.at(i)));
    if (where != QDir(defaultRoot()).absolutePath())
        say(stdout, QStringLiteral("The upload looks for servers in %1: give each account that uploads "
                                   "MIRL_IMANAGE_ROOT=%2 in its environment.")
                        .arg(QDir(defaultRoot()).absolutePath(), where));
    return 0;
}

} // namespace mirl::imanage::dirserver
