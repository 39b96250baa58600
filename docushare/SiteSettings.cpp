/*
 * Checks the entries of the settings and proxy dialogs and writes them into the session's
 * settings, storing each DocuShare or archive value under the program's per-user settings key as
 * soon as it is accepted. acceptSite checks and stores entry by entry, so a refusal returns after
 * the earlier values are already written; acceptProxy checks first and then saves all settings at
 * once.
 */
#include "docushare/SiteSettings.h"

#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"

#include <QDir>
#include <QFileInfo>

namespace mirl::docushare {

namespace {

// Writes one string value under HKEY_CURRENT_USER, in the program's settings root followed by the
// group, e.g. group ArchiveSettings with the name ArchiveLocation.
void store(const char* group, const char* name, const QString& value) {
    core::SaveRegString(core::HKEY_CURRENT_USER,
                        core::SettingsRoot(ui::programTitle()) + QLatin1Char('\\') + QString::fromLatin1(group),
                        QString::fromLatin1(name), value);
}

// The top folder of an absolute path ("/srv" of "/srv/mfd/in"); "" for a relative one.
QString topFolder(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return QString();
    // cleanPath turns "/srv//mfd/../in" into "/srv/in" before the split; "/" alone leaves no parts
    // and gives "/".
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + parts.first();
}

core::Result<SiteEntry> refused(SiteEntry entry, const QString& text, const char* title) {
    return {entry, core::Outcome::stopped({text, ui::vbCritical, QString::fromLatin1(title)})};
}

// The device folder, made when missing; false when it cannot be.
bool deviceFolder(const QString& mfd) {
    if (core::DirExists(mfd)) return true;
    try {
        // CreateFolderPath may report failure by a false result or by a MirlError; both become
        // false.
        return core::CreateFolderPath(mfd);
    } catch (const MirlError&) {
        return false;
    }
}

} // namespace

core::Result<SiteEntry> acceptSite(core::Session& s, const SiteEntries& e) {
    // An archive path must name something that exists; it is never created.
    if (!e.archivePath.isEmpty() && !QFileInfo::exists(e.archivePath))
        return refused(SiteEntry::ArchivePath,
                       QStringLiteral("The Archive Path does not exist, please enter a valid path"),
                       "Invalid Archive Path");
    // The same folders as the archive path dialog allows.
    if (!e.archivePath.isEmpty()) {
        // The path is also checked against the image storage path; a non-empty text is the reason
        // for the refusal and goes into the box.
        const QString why = core::archivePathRefusal(e.archivePath, s.link.ImageStoragePath);
        if (!why.isEmpty())
            return refused(SiteEntry::ArchivePath, why + QStringLiteral(" Please enter a different path."),
                           "Invalid Archive Path");
    }
    s.settings.ArchiveLocation = e.archivePath;
    store("ArchiveSettings", "ArchiveLocation", s.settings.ArchiveLocation);
    // Runs right after ArchiveLocation is stored, with the session already holding the new value.
    core::recordArchiveLocation(s);
    s.settings.DocuShareLocation = e.site;
    store("DS2x", "DocuShareLocation", s.settings.DocuShareLocation);
    const QString mfd = e.mfd.trimmed();
    if (!mfd.isEmpty()) {
        const QString top = topFolder(mfd);
        // Only the top folder has to exist; a relative path has no top folder and is refused.
        if (top.isEmpty() || !QFileInfo(top).isDir())
            return refused(SiteEntry::Mfd, QStringLiteral("MFD path does not not exist, please select a valid path"),
                           "Invalid DocuCentre Path");
        // This failure points at no entry, and DocuCentrePath, the archive values after it and the
        // logoff are all left as they were.
        if (!deviceFolder(mfd))
            return {SiteEntry::None, core::Outcome::stopped({QStringLiteral("Error occurred"), ui::vbOKOnly})};
    }
    s.settings.DocuCentrePath = mfd;
    store("DS2x", "DocuCentrePath", s.settings.DocuCentrePath);
    // An empty days entry leaves both the session's ArchiveDate and the stored one unchanged.
    if (!e.archiveDays.isEmpty()) {
        s.settings.ArchiveDate = e.archiveDays;
        store("ArchiveSettings", "ArchiveDate", s.settings.ArchiveDate);
    }
    s.settings.ArchiveFunction = e.deleteContent ? QStringLiteral("DELETE") : QStringLiteral("ARCHIVE");
    store("ArchiveSettings", "ArchiveFunction", s.settings.ArchiveFunction);
    s.handover.DSLoggedIn = false;
    return {SiteEntry::None, {}};
}

core::Result<ProxyEntry> acceptProxy(core::Session& s, const ProxyEntries& e) {
    if (e.useProxy) {
        if (e.host.trimmed().isEmpty())
            return {ProxyEntry::Host,
                    core::Outcome::stopped({QStringLiteral("Host name is required."), ui::vbExclamation})};
        if (e.port.trimmed().isEmpty())
            return {ProxyEntry::Port, core::Outcome::stopped({QStringLiteral("Port is required."), ui::vbExclamation})};
    }
    // UseProxy is kept as the text "1" or "0".
    s.settings.UseProxy = e.useProxy ? QStringLiteral("1") : QStringLiteral("0");
    s.settings.ProxyHostName = e.host;
    s.settings.ProxyPort = e.port;
    core::SaveSettings(s.settings);
    return {ProxyEntry::None, {}};
}

} // namespace mirl::docushare
