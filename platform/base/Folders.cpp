#include "platform/base/Folders.h"

#include "platform/base/MirlError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::folders {
namespace {

// Who owns `uid`, for a message: "name (user number N)", or the number alone.
QString ownerText(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QStringLiteral("%1 (user number %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("user number %1").arg(uid);
}

const QString kWhatToDo = QStringLiteral(" Remove it (an administrator can), or set TMPDIR to a folder of "
                                         "your own, then start the program again.");

// Makes sure `path` is a real folder owned by us with mode 0700; creates it
// when missing. lstat, so a planted link is refused rather than followed.
// `what` names it in a refusal ("The private temporary folder").
void ensurePrivateDir(const QString& path, const QString& what) {
    const QString named = QStringLiteral("%1 %2").arg(what, path);
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        throw MirlError(
            err::PathNotFound, QStringLiteral("Folders"),
            QStringLiteral("%1 cannot be created: %2. Set TMPDIR to a folder of your own, then start "
                           "the program again.")
                .arg(named, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0)
        throw MirlError(err::PathNotFound, QStringLiteral("Folders"),
                        QStringLiteral("Cannot read %1.").arg(path));
    // Whatever stands there was put there by someone else: the files the
    // program keeps below it would be theirs to read or replace.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw MirlError(err::PermissionDenied, QStringLiteral("Folders"),
                        QStringLiteral("%1 is not a folder of its own: a %2 of %3 stands there.")
                                .arg(named,
                                     S_ISLNK(st.st_mode) ? QStringLiteral("link") : QStringLiteral("file"),
                                     ownerText(st.st_uid)) +
                            kWhatToDo);
    if (st.st_uid != ::geteuid())
        throw MirlError(
            err::PermissionDenied, QStringLiteral("Folders"),
            QStringLiteral("%1 belongs to another account, %2, so this program cannot keep its working "
                           "files there.")
                    .arg(named, ownerText(st.st_uid)) +
                kWhatToDo);
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        throw MirlError(err::PermissionDenied, QStringLiteral("Folders"),
                        QStringLiteral("Cannot make %1 private.").arg(path));
}

// When the process started, in clock ticks after boot (field 22 of its
// stat line); 0 when the system does not tell.
quint64 processStart(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    // The command name may hold blanks and brackets: the fields after it
    // start behind the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

bool processRuns(qint64 pid, quint64 start) {
    if (pid <= 0) return false;
    // Gone, or the number now belongs to another user's process.
    if (::kill(pid_t(pid), 0) != 0) return false;
    // Another process under the same number: the one that made the folder is gone.
    const quint64 now = processStart(pid);
    return start == 0 || now == 0 || now == start;
}

const QString kWorkPrefix = QStringLiteral("work-");

} // namespace

QString privateTemp() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QDir(base).exists()) base = QStringLiteral("/tmp");
    // One per desktop session, as each session runs its own instances: a start
    // in one session must not empty the work folders of another's.
    const QString session = sessionName();
    const QString path =
        QDir(base).absoluteFilePath(QStringLiteral("mirl-%1").arg(::geteuid()) +
                                    (session.isEmpty() ? QString() : QLatin1Char('@') + session));
    ensurePrivateDir(path, QStringLiteral("The private temporary folder"));
    return path;
}

QString privateTempRefusal() {
    try {
        privateTemp();
    } catch (const MirlError& e) {
        return e.description();
    }
    return {};
}

QString privateTempSub(const QString& name) {
    const QString path = privateTemp() + QLatin1Char('/') + name;
    ensurePrivateDir(path, QStringLiteral("The folder"));
    return path;
}

QString runtimeFolder() {
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    // The session's folder counts only when it is ours alone, as it should be.
    if (!base.isEmpty() && QDir::isAbsolutePath(base) &&
        ::lstat(QFile::encodeName(base).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0) {
        const QString path = QDir(base).absoluteFilePath(QStringLiteral("mirl"));
        ensurePrivateDir(path, QStringLiteral("The folder"));
        return path;
    }
    return privateTemp();
}

QString sessionName() {
    QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty()) {
        name = qEnvironmentVariable("DISPLAY");
        static const QRegularExpression screen(QStringLiteral("\\.\\d+$"));
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            QString number = name.mid(colon).remove(screen);
            QString host = name.left(colon);
            if (host == QLatin1String("unix")) host.clear();
            name = host + number;
        }
    }
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString workFolderTemplate() {
    const qint64 pid = QCoreApplication::applicationPid();
    return privateTemp() + QLatin1Char('/') + kWorkPrefix +
           QStringLiteral("%1-%2-XXXXXX").arg(pid).arg(processStart(pid));
}

int removeStaleWorkFolders() {
    static const QRegularExpression name(QStringLiteral("^work-(\\d+)-(\\d+)-[A-Za-z0-9]{6}$"));
    const QString root = privateTemp();
    int removed = 0;
    const QStringList entries =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch()) continue;
        const QString path = root + QLatin1Char('/') + entry;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (processRuns(m.captured(1).toLongLong(), m.captured(2).toULongLong())) continue;
        if (QDir(path).removeRecursively()) ++removed;
    }
    return removed;
}

QString programFolder() {
    const QString home = qEnvironmentVariable("MIRL_HOME");
    if (!home.isEmpty()) return QDir(home).absolutePath();
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString documentsFolder() {
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Many desktops have no such folder: a file dialog told to start in a
    // missing one would type its name into the file-name box.
    return !d.isEmpty() && QFileInfo(d).isDir() ? d : QDir::homePath();
}

QString specialFolder(int csidl) {
    // The creation flag (0x8000) and the other high bits do not name a folder.
    const int id = csidl & 0xFF;
    QString path;
    switch (id) {
    case 0x05: // My Documents
        path = documentsFolder();
        break;
    case 0x00: // Desktop
    case 0x10: // desktop folder
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case 0x02: // Programs menu
        path = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        break;
    case 0x0D: // My Music
        path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        break;
    case 0x0E: // My Videos
        path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        break;
    case 0x14: // Fonts
        path = QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
        break;
    case 0x1A: // roaming application data
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case 0x1C: // local application data
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case 0x20: // internet cache
        path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        break;
    case 0x27: // My Pictures
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    case 0x28: // the user's profile
        path = QDir::homePath();
        break;
    default:
        return {};
    }
    if (path.isEmpty() || !QFileInfo(path).isDir()) return {};
    return QDir::cleanPath(path);
}

} // namespace mirl::folders
