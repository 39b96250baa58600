/*
 * Decides whether the session may delete a folder, document, version or pages, or run a purge. It
 * returns an empty outcome when allowed and a refusal otherwise. The deletion right is checked
 * first; then, for non-administrators and every kind but Pages, ownership of the folder through
 * ChkOwner. mayDeleteDocument first moves that check to the folder the document is in.
 */
#include "core/records/DeletionRights.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/settings/Edition.h"
#include "platform/db/Connection.h"

namespace mirl::core {

QString deletionSubject(Deletion kind) {
    // The subject names the refused action for AccessDenied; a value outside the enum gives an
    // empty string.
    switch (kind) {
    case Deletion::Folder:
        return QStringLiteral("Delete Folder");
    case Deletion::Document:
        return QStringLiteral("Delete Document");
    case Deletion::Version:
        return QStringLiteral("Delete Current Version");
    case Deletion::Pages:
        return QStringLiteral("Delete Page");
    case Deletion::Purge:
        return QStringLiteral("Retention");
    }
    return {};
}

bool deletionRight(const Rights& rights, Deletion kind) {
    // A purge is the administrator's alone.
    return permitted(rights, kind == Deletion::Purge ? false : rights.PermDel);
}

Outcome mayDelete(Session& s, Deletion kind, qint32 mainID) {
    if (!deletionRight(s.rights, kind)) return AccessDenied(deletionSubject(kind));
    // An administrator may delete in any folder; pages go by the flag alone.
    if (s.rights.PermAdmin || kind == Deletion::Pages) return {};
    Result<bool> owner = ChkOwner(s, mainID);
    return std::move(owner.outcome).thenShown([&s, owns = owner.value, mainID] {
        return owns ? Outcome() : ADenied(s, mainID);
    });
}

Outcome mayDeleteDocument(Session& s, Deletion kind, qint32 docID, qint32 mainID) {
    if (deletionRight(s.rights, kind) && !s.rights.PermAdmin) {
        // The folder the document is in now, whatever the window showed.
        const QVariant folder = s.link.sharedConn().scalar(
            QStringLiteral("SELECT MainID FROM tblDocuments WHERE DocID = ?"), {docID});
        if (!folder.isNull()) mainID = folder.toInt();
    }
    return mayDelete(s, kind, mainID);
}

} // namespace mirl::core
