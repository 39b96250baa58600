/*
 * Turns a MirlDocServer command line into a new server on disk. parse fills a Request and stops at
 * the first problem. makeServerCommand then asks for every user's password before anything is
 * written. makeFiles creates the server through create and narrows the permissions of what it
 * made, and tellMade reports the result. The exit codes are 2 for a wrong command line, 1 when
 * nothing could be made and 0 when the server was made.
 */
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

// Writes one line in the local 8-bit encoding and flushes at once, so the line shows even when the
// stream is buffered, as on a pipe.
void say(FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Prints the problem, if there is one, and then the usage text, both on stderr; the 2 it returns
// is the exit code for a wrong command line.
int usage(const QString& problem) {
    if (!problem.isEmpty()) say(stderr, QStringLiteral("MirlDocServer: ") + problem);
    std::fputs(kUsage, stderr);
    return 2;
}

// Compares without case, so "--user Ann --user ann" counts as naming a user twice; folders do not
// use it and are compared exactly.
bool taken(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

// What the command line asks for.
struct Request {
    // users and accounts are parallel lists: accounts[i] is the operating-system account given
    // after "=" for users[i], or empty.
    QString root, server;
    QStringList users, accounts, databases, folders;
    bool help = false;
};

// Reads the arguments into `r`; the problem when they make no request.
QString parse(const QStringList& args, Request& r) {
    // An option that takes a value consumes the next argument, whatever it is. Any other argument
    // not starting with "--" becomes the server, and a second such argument is an error. Because
    // parsing stops at the first problem, a "--help" after it is never seen.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool option = a == QLatin1String("--root") || a == QLatin1String("--user") ||
                            a == QLatin1String("--database") || a == QLatin1String("--folder");
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            r.help = true;
            return {};
        }
        if (!option) {
            if (a.startsWith(QLatin1String("--")) || !r.server.isEmpty())
                return QStringLiteral("\"%1\" is not understood.").arg(a);
            r.server = a;
            continue;
        }
        if (++i >= args.size() || args.at(i).isEmpty()) return QStringLiteral("%1 needs a value.").arg(a);
        const QString& value = args.at(i);
        if (a == QLatin1String("--root")) {
            r.root = value;
        } else if (a == QLatin1String("--user")) {
            // "--user ann=jdoe" gives the id "ann" and the account "jdoe". "--user ann" gives an
            // empty account, so ann has no trusted log-in. "--user =jdoe" is refused for its empty
            // id, and everything after the first "=" becomes the account.
            const QString id = value.section(QLatin1Char('='), 0, 0);
            if (id.isEmpty() || taken(r.users, id))
                return QStringLiteral("The user \"%1\" is empty or named twice.").arg(id);
            r.users << id;
            r.accounts << value.section(QLatin1Char('='), 1);
        } else if (a == QLatin1String("--database")) {
            if (taken(r.databases, value)) return QStringLiteral("The database \"%1\" is named twice.").arg(value);
            r.databases << value;
        } else {
            if (r.folders.contains(value)) return QStringLiteral("The folder \"%1\" is named twice.").arg(value);
            r.folders << value;
        }
    }
    if (r.server.isEmpty()) return QStringLiteral("Name the server.");
    if (r.users.isEmpty()) return QStringLiteral("Name at least one user (--user).");
    // A request with no --database still gets one database.
    if (r.databases.isEmpty()) r.databases << QStringLiteral("MAIN");
    return {};
}

// Makes the server's files below `where`, for its owner and the root
// folder's group alone; the problem when they cannot be made.
QString makeFiles(const QString& where, const Request& r, const QList<UserAccount>& accounts) {
    // The server holds password hashes and the site's documents: nothing for
    // other accounts than its owner and the root folder's group, which every
    // account that uploads writes as.
    QDir().mkpath(where); // its parents as the account makes folders
    // While the server is created, new entries get no permissions for other accounts but keep
    // their owner and group bits. The mkpath call above runs before this, so parent folders keep
    // the account's usual mode.
    const mode_t previous = ::umask(007);
    try {
        // create makes the directory named r.server under where; a refusal arrives as a MirlError
        // whose description becomes the problem. The umask is restored on both paths.
        create(where, siteServer(r.server, accounts, r.databases, r.folders));
    } catch (const MirlError& e) {
        ::umask(previous);
        return e.description();
    }
    ::umask(previous);
    QDirIterator made(QDir(where).filePath(r.server), QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (made.hasNext()) {
        const QByteArray path = QFile::encodeName(made.next());
        struct stat st {};
        // Symbolic links are skipped, so chmod, which follows links, leaves their targets alone;
        // an entry that cannot be stat'ed is also left as it is. Directories become 0770 and keep
        // any set-group-ID bit they had, and files become 0660.
        if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        ::chmod(path.constData(), S_ISDIR(st.st_mode) ? (st.st_mode & S_ISGID) | 0770 : 0660);
    }
    return {};
}

// Tells what was made and how its users log in.
void tellMade(const QString& where, const Request& r) {
    say(stdout, QStringLiteral("Made the server %1 in %2 with the databases %3.")
                    .arg(r.server, QDir(where).filePath(r.server), r.databases.join(QStringLiteral(", "))));
    for (qsizetype i = 0; i < r.users.size(); ++i)
        say(stdout,
            r.accounts.at(i).isEmpty()
                ? QStringLiteral("User %1 logs in with the password given.").arg(r.users.at(i))
                : QStringLiteral("User %1 logs in with the password given, or as the account %2 with the "
                                 "trusted log-in.")
                      .arg(r.users.at(i), r.accounts.at(i)));
    // Only when the server was made outside the default root does it print the environment setting
    // each uploading account needs.
    if (where != QDir(defaultRoot()).absolutePath())
        say(stdout, QStringLiteral("The upload looks for servers in %1: give each account that uploads "
                                   "MIRL_IMANAGE_ROOT=%2 in its environment.")
                        .arg(QDir(defaultRoot()).absolutePath(), where));
}

} // namespace

int makeServerCommand(const QStringList& args) {
    Request r;
    if (const QString problem = parse(args, r); !problem.isEmpty()) return usage(problem);
    if (r.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QString where = QDir(r.root.isEmpty() ? defaultRoot() : r.root).absolutePath();

    QList<UserAccount> accountsMade;
    // All passwords are read before any file is made, so an empty password ends the command with
    // nothing on disk.
    for (qsizetype i = 0; i < r.users.size(); ++i) {
        const QString password =
            secret::readLine(QStringLiteral("Password of %1 on %2: ").arg(r.users.at(i), r.server));
        if (password.isEmpty()) {
            say(stderr, QStringLiteral("MirlDocServer: the user %1 has no password; nothing was made.")
                            .arg(r.users.at(i)));
            return 1;
        }
        accountsMade.append(UserAccount{r.users.at(i), password, r.accounts.at(i), r.users.at(i)});
    }
    if (const QString problem = makeFiles(where, r, accountsMade); !problem.isEmpty()) {
        say(stderr, QStringLiteral("MirlDocServer: ") + problem);
        return 1;
    }
    tellMade(where, r);
    return 0;
}

} // namespace mirl::imanage::dirserver
