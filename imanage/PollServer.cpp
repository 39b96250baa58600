/*
 * Connects the unattended job poller to the document server. connectorPollServer hands out three
 * calls: a fresh log-in, a quiet upload of one job, and a close. All three share the module's
 * session manager, working session and current database. Settings are read under settingsKey, and
 * pollProfile turns them and a job's metadata into the profile texts each job is filed with.
 * uploadJob returns empty text for a job that is done, else the reason it failed.
 */
#include "imanage/PollServer.h"

#include "core/settings/SaveRegistry.h"
#include "imanage/Upload.h"
#include "imanage/ZorpConstants.h"
#include "imserver/SessionManagers.h"
#include "platform/base/MirlError.h"
#include "platform/settings/Registry.h"

#include <QLoggingCategory>

namespace mirl::imanage {

namespace {

Q_LOGGING_CATEGORY(lcPollServer, "mirl.imanage.poll")

QString stored(const char* name, const QString& def = {}) {
    return ReadRegString(core::HKEY_CURRENT_USER, settingsKey(), QLatin1String(name), def);
}

// The database jobs are filed in: the remembered one, else the first.
std::shared_ptr<Database> pollDatabase(Session& session) {
    const QList<std::shared_ptr<Database>> all = session.databases();
    const QString wanted = module().iDatabase;
    // An empty iDatabase matches nothing, so it falls through to the first database, as does a
    // name that no database has; the match ignores case, so "legal" finds "LEGAL".
    for (const auto& db : all)
        if (!wanted.isEmpty() && db->name().compare(wanted, Qt::CaseInsensitive) == 0) return db;
    if (all.isEmpty())
        throw MirlError(imerr::ObjectNotFound, QLatin1String(kLibraryTitle),
                        QStringLiteral("The server %1 offers no database").arg(session.serverName()));
    return all.first();
}

QString uploadJob(const QString& documentPath) {
    ZorpModule& m = module();
    // Without a connected working session nothing is uploaded, and this text is the job's failure.
    if (!m.workingSession || !m.workingSession->connected())
        return QStringLiteral("not logged in to %1").arg(m.iServer);
    const std::shared_ptr<Database> db = pollDatabase(*m.workingSession);
    const std::optional<DocumentType> type = db->documentTypeFromPath(documentPath);

    UploadRequest request;
    request.filePath = documentPath;
    request.profile = pollProfile(loadPollProfileSettings(), m.metaData, m.workingSession->userId(),
                                  type ? type->name : QString());
    // An option that is not a number reads as 0 through toInt, and UploadToIManage files only for
    // options 1 and 2, so such a job is imported but not filed.
    request.destination.option = m.iDestOpt.trimmed().toInt();
    request.destination.folderId = m.iFolder;
    request.destination.newFolder = m.iDestNew;
    request.manager = m.sessionManager;
    request.session = m.workingSession;
    request.database = db;
    m.currentDatabase = db;

    // Nobody is there to answer: the texts of the upload's boxes are the
    // job's failure instead.
    const core::Result<QString> uploaded = UploadToIManage(request);
    QStringList texts;
    for (const core::Outcome::Report& r : uploaded.outcome.reports())
        texts << r.box.text;
    const QString& result = uploaded.value;
    if (result.isEmpty()) return {};
    // Filed but not where asked still counts as filed: another pass would
    // import it twice.
    if (result == QLatin1String(kUploadNotFiled)) {
        qCWarning(lcPollServer).noquote() << documentPath << "imported but not filed:" << texts.join(u' ');
        return {};
    }
    // A failed upload gives its box texts joined by blanks, or plain "Failed" when it raised no
    // box, as when the database gives no new document.
    return texts.isEmpty() ? result : texts.join(QLatin1Char(' '));
}

} // namespace

QString settingsKey() {
    return module().SettingsRoot + QLatin1Char('\\') + QLatin1String(kSettingsKey);
}

void LoginToServer() {
    ZorpModule& m = module();
    if (!m.sessionManager) m.sessionManager = newSessionManager();
    Sessions& sessions = m.sessionManager->sessions();
    if (const int earlier = sessions.indexOf(m.iServer)) sessions.remove(earlier);
    // Cleared before logging in again, so a log-in that throws leaves no session, and uploadJob
    // then reports not being logged in.
    m.workingSession = nullptr;
    m.currentDatabase = nullptr;
    const std::shared_ptr<Session> session = sessions.add(m.iServer);
    // iType 0 is the trusted choice that ServerBrowser::cmdLogin records; any other value uses the
    // stored user and password.
    if (m.iType != 0)
        session->login(m.iUserID, m.iPassword);
    else
        session->trustedLogin(); // unattended: no box to confirm it
    m.workingSession = session;
}

PollProfileSettings loadPollProfileSettings() {
    const settings::Registry::Batch batch;
    PollProfileSettings s;
    s.docClass = stored("PollClass", QStringLiteral("DOC"));
    for (int n = 1; n <= 30; ++n)
        s.links[n] =
            ReadRegString(core::HKEY_CURRENT_USER, settingsKey(), QStringLiteral("nrCustom%1").arg(n))
                .trimmed();
    return s;
}

ProfileTexts pollProfile(const PollProfileSettings& settings, const JobMetaData& meta, const QString& userId,
                         const QString& fileType) {
    ProfileTexts p;
    p.author = userId;
    p.docClass = settings.docClass;
    p.fileType = fileType;
    // A linked field takes the placeholder of the metadata field named as
    // its description (names are kept upper case), which the upload
    // resolves to that field's value.
    const auto linked = [&](int n) -> QString {
        // Example: nrCustom3 "client" becomes "CLIENT"; when metadata name 2 is "CLIENT", custom
        // field 3 gets "[MetaData2: CLIENT]". An empty or unmatched description leaves the field
        // empty.
        const QString wanted = settings.links[n].toUpper();
        if (wanted.isEmpty()) return {};
        for (int k = 1; k <= 6; ++k)
            if (meta.MetaDataNames[k - 1] == wanted)
                return QStringLiteral("[MetaData%1: %2]").arg(k).arg(meta.MetaDataNames[k - 1]);
        return {};
    };
    // ProfileTexts has slots only for custom fields 1 to 12, 29 and 30, so descriptions 13 to 28
    // do not reach the profile.
    for (int n = 1; n <= 12; ++n)
        p.custom[n - 1] = linked(n);
    p.custom29 = linked(29);
    p.custom30 = linked(30);
    return p;
}

void loadPollSettings(JobPoller& poller) {
    const settings::Registry::Batch batch;
    module().JobFolder = stored("MFDLocation").trimmed();
    // A stored PollingEnabled wins; without one, polling defaults on only when MFDLocation names a
    // folder.
    poller.PollingEnabled =
        stored("PollingEnabled", module().JobFolder.isEmpty() ? QString() : QStringLiteral("TRUE"));
    poller.PollInterval = stored("PollInterval", QStringLiteral("60"));
}

PollServer connectorPollServer() {
    PollServer server;
    server.login = &LoginToServer;
    server.upload = &uploadJob;
    server.close = [] {
        ZorpModule& m = module();
        // Does nothing before the first log-in.
        if (!m.sessionManager) return;
        m.sessionManager->close();
        m.workingSession = nullptr;
        m.currentDatabase = nullptr;
    };
    return server;
}

} // namespace mirl::imanage
