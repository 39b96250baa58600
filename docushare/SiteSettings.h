#pragma once
// What the DocuShare/MFD settings dialog and the proxy dialog store, and
// the rules they store by, without the dialogs (frmDSSettings, frmProxy):
// each accepted value goes into the session's settings and at once into
// the per-user settings file; a refusal names the entry to correct, with
// its box, and keeps what was stored before it.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {
class Session;
}

namespace mirl::docushare {

// The entries of the settings dialog, as typed.
struct SiteEntries {
    QString site;        // DocuShareLocation
    QString mfd;         // DocuCentrePath (taken trimmed)
    QString archivePath; // ArchiveLocation
    QString archiveDays; // ArchiveDate ("" keeps the stored one)
    bool deleteContent = false;
};

// The entry a refusal points at.
enum class SiteEntry { None, ArchivePath, Mfd };

// Accept: the archive path must exist and lie where archives may (it is
// never made); the device folder's top folder must exist, and the folder
// is made when missing. Values are stored in the dialog's order up to a
// refusal; once all are, the session is logged off (DSLoggedIn cleared) so
// that the next DocuShare action logs on with them. The value: the entry
// of the refusal (None: all stored, or the device folder could not be
// made).
core::Result<SiteEntry> acceptSite(core::Session& s, const SiteEntries& e);

// The proxy dialog's entries.
struct ProxyEntries {
    bool useProxy = false;
    QString host;
    QString port;
};

enum class ProxyEntry { None, Host, Port };

// OK: a proxy that is used needs a host and a port (trimmed); host and
// port are stored as typed, also when the proxy is off, and every setting
// is saved. The value: the entry that is missing (None: stored).
core::Result<ProxyEntry> acceptProxy(core::Session& s, const ProxyEntries& e);

} // namespace mirl::docushare
