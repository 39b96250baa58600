/*
 * Reads the user's Mail settings group to build a mail namespace from an IMAP store and a Maildir
 * store, and writes the IMAP password back enciphered. openMailNamespace uses a replacement
 * factory when one is set and otherwise calls fromSettings, which throws when neither store is
 * configured. A command-line entry reads a password from the terminal, stores it and reports the
 * outcome on stderr.
 */
#include "workflow/MailAccounts.h"

#include "cipher/PassPhrase.h"
#include "core/identity/Identity.h"
#include "platform/base/MirlError.h"
#include "platform/base/SecretInput.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/MaildirStore.h"
#include "platform/settings/Registry.h"
#include "workflow/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <optional>


namespace mirl::workflow {

namespace {

const QString kMailKey = QStringLiteral("Software\\Mirl 2004\\Mail");

// Holds the replacement set by setMailNamespaceFactory; a function-local static, so it exists
// before first use, and it stays empty until set.
std::function<mail::MailNamespace()>& factory() {
    static std::function<mail::MailNamespace()> f;
    return f;
}

QString setting(const QString& name, const QString& def = {}) {
    return settings::Registry::get(settings::Hive::CurrentUser, kMailKey, name, def);
}

mail::MailNamespace fromSettings() {
    QList<std::shared_ptr<mail::MailStore>> stores;
    // The namespace's user is the system user name unless an IMAP user is set.
    QString user = core::GetWinUserName();
    const QString server = setting(QStringLiteral("ImapServer")).trimmed();
    if (!server.isEmpty()) {
        mail::ImapAccount a;
        // The host is whatever precedes the first colon; the port, if any, follows it.
        a.host = server.section(QLatin1Char(':'), 0, 0);
        const QString security = setting(QStringLiteral("ImapSecurity")).trimmed().toLower();
        // Any other value, including an empty one, leaves the account's own default security.
        if (security == QLatin1String("tls")) a.security = mail::ImapAccount::Security::Tls;
        else if (security == QLatin1String("none")) a.security = mail::ImapAccount::Security::None;
        // A missing or unparsable port reads as 0 and falls back: "host" alone gives 993 with tls,
        // otherwise 143.
        const uint port = server.section(QLatin1Char(':'), 1).toUInt();
        a.port = quint16(port ? port : (a.security == mail::ImapAccount::Security::Tls ? 993 : 143));
        a.user = setting(QStringLiteral("ImapUser"));
        a.password = cipher::decipherStored(setting(QStringLiteral("ImapPassword")));
        if (!a.user.isEmpty()) user = a.user;
        stores << std::make_shared<mail::ImapStore>(a);
    }
    QString maildir = setting(QStringLiteral("MaildirPath"));
    const QString home = QDir::homePath() + QStringLiteral("/Maildir");
    // With no setting, ~/Maildir is used only when its cur folder exists.
    if (maildir.isEmpty() && QFileInfo(home + QStringLiteral("/cur")).isDir()) maildir = home;
    if (!maildir.isEmpty())
        stores << std::make_shared<mail::MaildirStore>(
            maildir, setting(QStringLiteral("MaildirName"), QStringLiteral("Personal Folders")));
    // Logs the settings file and the folder that were looked at before throwing, since the windows
    // report only a missing client.
    if (stores.isEmpty()) {
        // The windows show only that the mail client is missing: say here what is.
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("No mail store is set up: the settings MaildirPath and ImapServer of group [Mail] "
                              "in %1 are empty, and %2 is no Maildir (it has no \"cur\" folder).")
                   .arg(mailSettingsFile(), home);
        throw MirlError(mirl::err::CantCreateObject, QStringLiteral("MailAccounts"),
                        QStringLiteral("No mail store is set up."));
    }
    return mail::MailNamespace(user, stores);
}

} // namespace

QString addressBookPath() {
    return setting(QStringLiteral("AddressBook"), QDir::homePath() + QStringLiteral("/contacts.vcf")).trimmed();
}

mail::MailNamespace openMailNamespace() {
    // A set factory is called on every call and bypasses the settings entirely.
    if (factory()) return factory()();
    return fromSettings();
}

void setMailNamespaceFactory(std::function<mail::MailNamespace()> f) {
    factory() = std::move(f);
}

QString mailSettingsFile() {
    return settings::Registry::fileFor(settings::Hive::CurrentUser, kMailKey);
}

bool storeImapPassword(const QString& password) {
    return settings::Registry::set(settings::Hive::CurrentUser, kMailKey, QStringLiteral("ImapPassword"),
                                   cipher::encipherStored(password));
}

int storeImapPasswordCommand(int argc, char** argv) {
    std::optional<QCoreApplication> app;
    // Creates an application only when none exists; the optional destroys it on return.
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    QTextStream err(stderr);
    const QString password = secret::readLine(QStringLiteral("IMAP password: "));
    // Empty input stores nothing and exits with 1.
    if (password.isEmpty()) {
        err << "No password given; nothing stored." << Qt::endl;
        return 1;
    }
    if (!storeImapPassword(password)) {
        err << "Cannot write " << mailSettingsFile() << "." << Qt::endl;
        return 1;
    }
    err << "The IMAP password is stored enciphered as ImapPassword in group [Mail] of " << mailSettingsFile()
        << "." << Qt::endl;
    return 0;
}

} // namespace mirl::workflow
