/*
 * Carries out the upload dialog's server work on the module's shared state. cmdLogin sets the
 * session and the remembered credentials, cmbiDatabase_Click picks the current database, and the
 * other calls read from it. cmdLogin, cmbiDatabase_Click, databaseView and subFolders catch any
 * failure and rebuild it through currentError. They return it as a failed outcome with a box,
 * alongside whatever result was gathered. The class follow-ups and currentDatabase let their
 * MirlError through to the caller.
 */
#include "imanage/ServerBrowser.h"

#include "imanage/DialogRules.h"
#include "imanage/ZorpConstants.h"
#include "imserver/SessionManagers.h"
#include "platform/base/MirlError.h"
#include "platform/imanage/ImObjects.h"

namespace mirl::imanage {
namespace {

QString browserTitle() {
    return QLatin1String(kLibraryTitle);
}

// The failure being handled, inside a catch block.
MirlError serverBrowserFailure() {
    return currentError(browserTitle(), QStringLiteral("Unknown error"));
}

core::Outcome told(const MirlError& e, const QString& text, int style) {
    return core::Outcome::failed(e, {text, style, browserTitle()});
}

// A number as the window's number-to-text conversion writes it: a blank
// before a number that is not negative.
QString numberWithSign(long n) {
    // Example: 5 gives " 5" and -5 gives "-5", so the subFolders box reads "Error:  5 occurred"
    // with two blanks.
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

// The custom rows `required` names.
QList<int> requiredRows(const RequiredFields& required) {
    QList<int> rows;
    // Scans every custom row from kRowCustom1 to kRowCustom30 in order, keeping those whose
    // profile attribute the class marks as required.
    for (int r = kRowCustom1; r <= kRowCustom30; ++r)
        if (required.isRequired(profileRows()[r].attribute)) rows << r;
    return rows;
}

} // namespace

core::Result<ServerBrowser::Login> ServerBrowser::cmdLogin(const QString& server, const QString& user,
                                                           const QString& password, bool trusted) {
    ZorpModule& m = module();
    Login out;
    core::Outcome tell;
    try {
        // The current database and working session are cleared first, so after a failed log-in the
        // dialog works on neither.
        m.currentDatabase.reset();
        m.workingSession.reset();
        m.iServer = server;
        m.iUserID = user;
        m.iPassword = password;
        if (!m.sessionManager) m.sessionManager = newSessionManager();
        Sessions& sessions = m.sessionManager->sessions();
        if (const int earlier = sessions.indexOf(m.iServer); earlier > 0) sessions.remove(earlier);
        // The session just added is the one the dialog works on, whatever
        // other servers' sessions came before it.
        std::shared_ptr<Session> added = sessions.add(m.iServer);
        if (trusted) {
            // iType records the choice (0 trusted, 1 user and password), as LoginToServer reads it
            // when polling logs in again.
            m.iType = 0;
            added->trustedLogin();
            tell.add(core::Outcome::stopped(
                {QStringLiteral("Trusted Login to Server Successful !"), ui::vbInformation, browserTitle()}));
        } else {
            m.iType = 1;
            added->login(m.iUserID, m.iPassword);
        }
        m.workingSession = added;
        // A session that is not connected after the log-in still counts as ok, with an empty
        // database list.
        if (added->connected())
            for (const auto& db : added->databases())
                out.databases << db->name();
        out.ok = true;
        return {out, std::move(tell)};
    } catch (...) {
        const MirlError e = serverBrowserFailure();
        // A CantCreateObject failure gets only the installation box: any box gathered so far is
        // dropped and failure stays empty, so the caption tells nothing.
        if (e.number() == err::CantCreateObject)
            return {out,
                    told(e,
                         QStringLiteral("iManage DeskSite Client needs to be installed on this workstation."),
                         ui::vbExclamation)};
        out.failure = e.description();
        return {out, std::move(tell).endWith(told(e, numberDescription(e), ui::vbCritical))};
    }
}

core::Result<bool> ServerBrowser::cmbiDatabase_Click(int index) {
    ZorpModule& m = module();
    try {
        if (!m.workingSession) return {false, {}};
        // QList::value gives a null pointer for an index outside the list, such as -1, which the
        // next check turns into a BadPosition box; the current database then stays null.
        m.currentDatabase = m.workingSession->databases().value(index);
        if (!m.currentDatabase)
            throw MirlError(imerr::BadPosition, browserTitle(),
                            QStringLiteral("No database at that position"));
        return {true, {}};
    } catch (...) {
        const MirlError e = serverBrowserFailure();
        return {false, told(e, numberDescription(e), ui::vbOKOnly)};
    }
}

core::Result<ServerBrowser::DatabaseView> ServerBrowser::databaseView() {
    const ZorpModule& m = module();
    DatabaseView view;
    try {
        // Reads the chosen database directly rather than through currentDatabase, so a database
        // must have been chosen first.
        for (const auto& folder : m.currentDatabase->topFolder()->subFolders())
            view.folders.append({folder->objectId(), folder->name()});
        const auto type = m.currentDatabase->documentTypeFromPath(m.UploadFilePath);
        // fileType is set only here, so it stays unset when reading the folders failed, and
        // becomes "" when the database has no type for the file.
        view.fileType = type ? type->name : QString();
        for (const FieldInfo& field : m.currentDatabase->fieldList()) {
            // Fields with no profile row (a negative row) are left out; each kept caption gains a
            // colon, so "Matter" becomes "Matter:".
            const int row = rowOfFieldId(field.id);
            if (row >= 0) view.labels.append({row, field.displayName + QLatin1Char(':')});
        }
        return {view, {}};
    } catch (...) {
        const MirlError e = serverBrowserFailure();
        return {view, told(e, numberDescription(e), ui::vbOKOnly)};
    }
}

core::Result<std::optional<QList<ServerBrowser::Folder>>> ServerBrowser::subFolders(const QString& objectId) {
    try {
        const ZorpModule& m = module();
        if (!m.sessionManager)
            throw MirlError(imerr::NotConnected, browserTitle(), QStringLiteral("Not logged in"));
        QList<Folder> out;
        for (const auto& sub : m.sessionManager->objectById(objectId)->subFolders())
            out.append({sub->objectId(), sub->name()});
        return {out, {}};
    } catch (...) {
        const MirlError e = serverBrowserFailure();
        // nullopt marks the failure, while an empty list is a folder with no subfolders.
        return {std::nullopt, told(e,
                                   QStringLiteral("Enumerate Folders Error: %1 occurred. Description: %2")
                                       .arg(numberWithSign(e.number()), e.description()),
                                   ui::vbOKOnly)};
    }
}

ServerBrowser::Required ServerBrowser::classFollowUp(const QString& classText) {
    Required out;
    const auto classes = currentDatabase()->searchClasses(classText);
    // When no class matches the text, both fields stay unset and the dialog keeps its rows as they
    // are; with several matches the first is used.
    if (classes.isEmpty()) return out;
    const auto& cls = classes.first();
    out.subClass = cls->subclassRequired();
    const RequiredFields required = cls->requiredFields();
    if (required.count() > 0) out.customRows = requiredRows(required);
    return out;
}

ServerBrowser::Required ServerBrowser::subClassFollowUp(const QString& classText,
                                                        const QString& subClassText) {
    Required out;
    const auto classes = currentDatabase()->searchClasses(classText);
    // Unlike classFollowUp, the class text must match exactly one class.
    if (classes.size() != 1) return out;
    const auto subclasses = classes.first()->searchSubclasses(subClassText);
    if (subclasses.isEmpty()) return out;
    const RequiredFields required = subclasses.first()->requiredFields();
    if (required.count() > 0) out.customRows = requiredRows(required);
    return out;
}

std::shared_ptr<Database> ServerBrowser::currentDatabase() {
    const ZorpModule& m = module();
    // The fallback to the first database is not stored, so every call without a chosen database
    // asks the session again.
    if (m.currentDatabase) return m.currentDatabase;
    if (!m.workingSession)
        throw MirlError(imerr::NotConnected, browserTitle(), QStringLiteral("Not logged in"));
    const auto databases = m.workingSession->databases();
    if (databases.isEmpty())
        throw MirlError(imerr::ObjectNotFound, browserTitle(),
                        QStringLiteral("The server offers no database"));
    return databases.first();
}

QStringList ServerBrowser::DisplayDocClasses(Database& db) {
    QStringList names;
    for (const auto& c : db.searchClasses({}))
        names << c->name();
    return names;
}

QString ServerBrowser::DisplayDocTypes(const QList<DocumentType>& types) {
    QStringList entries;
    for (const DocumentType& t : types)
        entries << QStringLiteral("%1 (*.%2)|*.%2").arg(t.description, t.extension);
    return entries.join(QLatin1Char('|'));
}

QString ServerBrowser::GetCustomValue(const QVariant& value) {
    return value.isNull() || !value.isValid() ? QString() : value.toString();
}

} // namespace mirl::imanage
