#include "workflow/MailAccounts.h"

#include "cipher/PassPhrase.h"
#include "core/Identity.h"
#include "platform/base/MirlError.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/MaildirStore.h"
#include "platform/settings/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace mirl::workflow {

namespace {

std::function<mail::MailNamespace()>& factory() {
    static std::function<mail::MailNamespace()> f;
    return f;
}

QString setting(const QString& name, const QString& def = {}) {
    return settings::Registry::get(settings::Hive::CurrentUser, QStringLiteral("Software\\Mirl 2004\\Mail"),
                                   name, def);
}

mail::MailNamespace fromSettings() {
    QList<std::shared_ptr<mail::MailStore>> stores;
    QString user = core::GetWinUserName();
    const QString server = setting(QStringLiteral("ImapServer")).trimmed();
    if (!server.isEmpty()) {
        mail::ImapAccount a;
        a.host = server.section(QLatin1Char(':'), 0, 0);
        const QString security = setting(QStringLiteral("ImapSecurity")).trimmed().toLower();
        if (security == QLatin1String("tls")) a.security = mail::ImapAccount::Security::Tls;
        else if (security == QLatin1String("none")) a.security = mail::ImapAccount::Security::None;
        const uint port = server.section(QLatin1Char(':'), 1).toUInt();
        a.port = quint16(port ? port : (a.security == mail::ImapAccount::Security::Tls ? 993 : 143));
        a.user = setting(QStringLiteral("ImapUser"));
        a.password = cipher::decipherStored(setting(QStringLiteral("ImapPassword")));
        if (!a.user.isEmpty()) user = a.user;
        stores << std::make_shared<mail::ImapStore>(a);
    }
    QString maildir = setting(QStringLiteral("MaildirPath"));
    if (maildir.isEmpty()) {
        const QString home = QDir::homePath() + QStringLiteral("/Maildir");
        if (QFileInfo(home + QStringLiteral("/cur")).isDir()) maildir = home;
    }
    if (!maildir.isEmpty())
        stores << std::make_shared<mail::MaildirStore>(
            maildir, setting(QStringLiteral("MaildirName"), QStringLiteral("Personal Folders")));
    if (stores.isEmpty())
        throw MirlError(mirl::err::CantCreateObject, QStringLiteral("MailAccounts"),
                        QStringLiteral("No mail store is set up."));
    return mail::MailNamespace(user, stores);
}

} // namespace

QString addressBookPath() {
    return setting(QStringLiteral("AddressBook"), QDir::homePath() + QStringLiteral("/contacts.vcf")).trimmed();
}

mail::MailNamespace openMailNamespace() {
    if (factory()) return factory()();
    return fromSettings();
}

void setMailNamespaceFactory(std::function<mail::MailNamespace()> f) {
    factory() = std::move(f);
}

} // namespace mirl::workflow
