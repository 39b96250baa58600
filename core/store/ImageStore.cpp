#include "core/store/ImageStore.h"

#include "core/Log.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/Hourglass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace mirl::core {
namespace {

MirlError fileError(int e, const QString& what) {
    return systemError(e, ui::programTitle(), what);
}

bool isPermissionError(int e) {
    return e == EACCES || e == EPERM;
}

// Refuses folders whose clearing would reach far beyond what was asked:
// an empty path once lead the listing to the top of the drive.
QString checkedFolder(const QString& folder) {
    const QString given = folder.trimmed();
    if (given.isEmpty())
        throw MirlError(err::InvalidProcedureCall, ui::programTitle(),
                        QStringLiteral("No folder was given to clear."));
    const QString absolute = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (absolute == QLatin1String("/") || canonical == QLatin1String("/"))
        throw MirlError(err::InvalidProcedureCall, ui::programTitle(),
                        QStringLiteral("Refusing to clear the root folder (%1).").arg(given));
    return absolute;
}

} // namespace

QString GetHex(qint64 value) {
    if (value < 0) return QString::number(quint32(qint32(value)), 16).toUpper();
    return QString::number(value, 16).toUpper();
}

QString PadNumber(QString& text) {
    text = text.trimmed();
    if (text.isEmpty() || text.size() == 8) return text;
    if (text.size() > 8) return text.right(8);
    return QString(8 - text.size(), QLatin1Char('0')) + text;
}

QString storeFolderName(qint64 number) {
    QString hex = GetHex(number);
    return PadNumber(hex);
}

QString GetDocFolder(const Link& link, qint32 mainID) {
    const QString name = storeFolderName(mainID);
    QString path = link.ImageStoragePath + name;
    if (!QFileInfo(path).isDir()) CreateFolderPath(path);
    return name;
}

bool CreateFolderPath(QString& path) {
    path = path.trimmed();
    if (path.isEmpty()) return false;
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // A path with no "/" has no level to make. A short absolute path ("/a")
    // is as good as a long one.
    if (path.split(QLatin1Char('/')).size() < 2) return false;
    // Nor has a relative one: it would be made wherever the program runs.
    if (!QDir::isAbsolutePath(path)) return false;
    // Each level is made through the folder above it, as it was opened (the
    // working directory, which is the whole process's, stays where it is).
    const filemodes::HeldPath made = filemodes::heldFolder(path, true);
    if (!made.ok()) throw MirlError(systemErrorNumber(made.error), ui::programTitle(), made.refusal);
    return true;
}

Outcome DeleteFiles(const QString& folder) {
    ui::Hourglass busy;
    try {
        const QString dir = checkedFolder(folder);
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& f : files) {
            // A file without write permission counts as read-only and stays,
            // as it would without forcing on the system this comes from.
            if (!f.isSymLink() && !(f.permissions() & QFileDevice::WriteOwner)) continue;
            const QByteArray p = QFile::encodeName(dir + QLatin1Char('/') + f.fileName());
            if (::unlink(p.constData()) != 0 && errno != ENOENT) {
                if (isPermissionError(errno)) continue;
                throw fileError(errno, f.filePath());
            }
        }
    } catch (const MirlError& e) {
        qCWarning(lcCore) << "DeleteFiles" << folder << e.description();
        return Outcome::failed(QStringLiteral("DeleteFiles"), e, Outcome::Form::SourceNumberDescription);
    }
    return {};
}

bool DirExists(QString& path) {
    path = path.trimmed();
    if (path.isEmpty()) return false;
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1);
    if (path.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) return false;
    return QFileInfo::exists(path);
}

QString AddBackslash(QString& path) {
    path = path.trimmed();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

QString GetBackupFileName(const QString& folder, const QDate& today) {
    const QString base = folder + QStringLiteral("Mirl") + today.toString(QStringLiteral("MMddyyyy"));
    for (int n = 1;; ++n) {
        const QString name = base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".bak");
        const QFileInfo fi(name);
        if (!fi.exists() && !fi.isSymLink()) return name;
    }
}

} // namespace mirl::core
