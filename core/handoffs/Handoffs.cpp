#include "core/handoffs/Handoffs.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/store/DocumentFiles.h"
#include "core/store/StorePaths.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"

#include <QFileInfo>

namespace mirl::core {

using connectors::ConnectorHost;

Outcome StartSP(Session& s, const CurrentDocRows& rows) {
    // Both rows name the folder shown where SharePoint was asked for, not
    // whatever another window made current meanwhile; no document.
    const qint32 mainID = rows.mainID.value_or(0);
    // Written before the connector is created, so also when that fails; a
    // failure to write it is told before the connector's windows open.
    return LogHistory(s, hist::SharePointAccess, mainID, 0).thenShown([&s, mainID]() -> Outcome {
        try {
            auto sp =
                ConnectorHost::global().create<connectors::SPClass>(QLatin1String(connectors::kSPClassName));
            sp->RunSP(s.link.sharedConn(), s.link.ImageStoragePath);
            Outcome done;
            done.add(LogHistory(s, hist::SharePointReturn, mainID, 0));
            return done;
        } catch (...) {
            return Outcome::failed(QStringLiteral("StartSP"),
                                   currentError(QStringLiteral("StartSP"), QStringLiteral("Unknown error")));
        }
    });
}

Result<QString> uploadFile(Link& link, const CurrentDocRows& rows, const QString& title) {
    if (!rows.imagePath || rows.imagePath->trimmed().isEmpty())
        return {QString(), Outcome::stopped({QStringLiteral("There is no document file to upload."),
                                             ui::vbInformation | ui::vbOKOnly, title})};
    const DocumentFile file = resolveDocumentFile(fileTrees(link), {*rows.imagePath, rows.archPath, rows.archived});
    if (!file.ok() && !file.refused)
        return {
            QString(),
            Outcome::stopped({QStringLiteral("Could not locate the document's file to upload - %1.")
                                  .arg(rows.archived && !file.archived.isEmpty() ? file.archived : file.live),
                              ui::vbExclamation | ui::vbOKOnly, title})};
    if (!file.ok())
        return {QString(), Outcome::stopped({QStringLiteral("The document's file %1 is not uploaded: %2")
                                                 .arg(slashes(rows.imagePath->trimmed()), file.refusal),
                                             ui::vbExclamation | ui::vbOKOnly, title})};
    // The uploader reads the file whenever it runs: it gets a copy of this
    // account's alone, made from the file opened, which stays until the
    // next start.
    try {
        PrivateCopy copy(*file.file, QFileInfo(file.path).fileName());
        copy.keep();
        return {copy.path(), {}};
    } catch (const MirlError& e) {
        return {QString(), Outcome::failed(e, {e.description(), ui::vbExclamation | ui::vbOKOnly, title})};
    }
}

namespace {

Outcome iManageFailed() {
    const MirlError e = currentError(QStringLiteral("StiManage"), QStringLiteral("Unknown error"));
    if (e.number() == connectors::err::CantCreateObject)
        return Outcome::failed(
            e, {QStringLiteral("Please make sure iManage Client is installed and configured properly."),
                ui::vbExclamation, ui::programTitle()});
    return Outcome::failed(QStringLiteral("StiManage"), e);
}

} // namespace

Outcome StartiManage(Session& s, const CurrentDocRows& rows) {
    const QString className = QLatin1String(connectors::kZorpClassName);
    QString file;
    try {
        // A connector that is not installed fails here, before anything else.
        auto probe = ConnectorHost::global().create<connectors::ZorpClassStartup>(className);
        if (rows.mainID) s.handover.CurrentMainID = *rows.mainID;
        if (rows.docID) s.handover.CurrentDocID = *rows.docID;
        Result<QString> upload = uploadFile(s.link, rows, QStringLiteral("iManage"));
        if (upload.value.isEmpty()) return std::move(upload.outcome);
        file = upload.value;
    } catch (...) {
        return iManageFailed();
    }
    // A failure to write the first row is told before the connector's dialog.
    return LogHistory(s, hist::IManageLogIn, s.handover.CurrentMainID, s.handover.CurrentDocID)
        .thenShown([&s, className, file]() -> Outcome {
            try {
                auto zorp = ConnectorHost::global().create<connectors::ZorpClassStartup>(className);
                zorp->RunZorp(file);
                Outcome done;
                done.add(
                    LogHistory(s, hist::IManageLogOut, s.handover.CurrentMainID, s.handover.CurrentDocID));
                return done;
            } catch (...) {
                return iManageFailed();
            }
        });
}

} // namespace mirl::core
