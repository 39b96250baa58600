#include "core/handoffs/Handoffs.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/store/StoreFiles.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::core {

using connectors::ConnectorHost;

Outcome StartSP(Session& s) {
    Outcome out;
    try {
        // Written before the connector is created, so also when that fails.
        out.add(LogHistory(s, hist::SharePointAccess, s.handover.CurrentMainID, 0));
        auto sp =
            ConnectorHost::global().create<connectors::SPClass>(QLatin1String(connectors::kSPClassName));
        sp->RunSP(s.link.sharedConn(), s.link.ImageStoragePath);
        out.add(LogHistory(s, hist::SharePointReturn, s.handover.CurrentMainID, 0));
    } catch (...) {
        ui::setBusy(false);
        return std::move(out).endWith(Outcome::failed(
            QStringLiteral("StartSP"), currentError(QStringLiteral("StartSP"), QStringLiteral("Unknown error"))));
    }
    return out;
}

Result<QString> uploadFile(Link& link, const CurrentDocRows& rows, const QString& title) {
    if (!rows.imagePath || rows.imagePath->trimmed().isEmpty())
        return {QString(), Outcome::gone({QStringLiteral("There is no document file to upload."),
                                          ui::vbInformation | ui::vbOKOnly, title})};
    const DocumentFile file = resolveDocumentFile(fileTrees(link), {*rows.imagePath, rows.archPath, rows.archived});
    if (file.where == DocumentFile::Where::Missing)
        return {QString(), Outcome::gone({QStringLiteral("Could not locate the document's file to upload - %1.")
                                              .arg(rows.archived && !file.archived.isEmpty() ? file.archived
                                                                                             : file.live),
                                          ui::vbExclamation | ui::vbOKOnly, title})};
    return {file.path, {}};
}

Outcome StartiManage(Session& s, const CurrentDocRows& rows) {
    const QString className = QLatin1String(connectors::kZorpClassName);
    Outcome out;
    try {
        // A connector that is not installed fails here, before anything else.
        auto probe = ConnectorHost::global().create<connectors::ZorpClassStartup>(className);
        if (rows.mainID) s.handover.CurrentMainID = *rows.mainID;
        if (rows.docID) s.handover.CurrentDocID = *rows.docID;
        Result<QString> file = uploadFile(s.link, rows, QStringLiteral("iManage"));
        if (file.value.isEmpty()) return std::move(file.outcome);
        out.add(LogHistory(s, hist::IManageLogIn, s.handover.CurrentMainID, s.handover.CurrentDocID));
        auto zorp = ConnectorHost::global().create<connectors::ZorpClassStartup>(className);
        zorp->RunZorp(file.value);
        out.add(LogHistory(s, hist::IManageLogOut, s.handover.CurrentMainID, s.handover.CurrentDocID));
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("StiManage"), QStringLiteral("Unknown error"));
        if (e.number() == connectors::err::CantCreateObject)
            return std::move(out).endWith(Outcome::failed(
                e, {QStringLiteral("Please make sure iManage Client is installed and configured properly."),
                    ui::vbExclamation, ui::programTitle()}));
        ui::setBusy(false);
        return std::move(out).endWith(Outcome::failed(QStringLiteral("StiManage"), e));
    }
    return out;
}

} // namespace mirl::core
