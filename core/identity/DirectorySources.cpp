/*
 * Reads and writes the per-machine settings of the directory sources and builds the directory that
 * account lookups go through. directorySources parses the comma-separated Sources list and each
 * label's subkey into DirectorySource values, taking the bind password only from the current
 * user's settings and deciphering it. saveDirectorySources writes those values back inside one
 * registry batch. SourceDirectory turns each source into an LDAP or name-service backend and
 * routes each lookup by label. activeDirectory prefers a directory that was installed, and
 * otherwise builds a new SourceDirectory from the current settings each time it is called.
 */
#include "core/identity/DirectorySources.h"

#include "cipher/PassPhrase.h"
#include "core/Log.h"
#include "core/settings/AppSettings.h"
#include "platform/base/SecretInput.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/directory/NssDirectory.h"
#include "platform/settings/Registry.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>

namespace mirl::core {
namespace {

using settings::Hive;
using settings::Registry;

QString rootKey() {
    return SettingsRoot(QLatin1String(kFullEditionTitle)) + QStringLiteral("\\Directory");
}

QString sourceKey(const QString& label) {
    return rootKey() + QLatin1Char('\\') + label;
}

// Reads one machine-wide value of a source; the bind password is read apart from these, from the
// current user's settings.
QString get(const QString& label, const char* name) {
    return Registry::get(Hive::LocalMachine, sourceKey(label), QLatin1String(name));
}

// The configured sources behind the one directory interface.
class SourceDirectory final : public directory::Directory {
public:
    // Builds one backend per source, in the order directorySources gives. An LDAP config keeps the
    // filter and name attribute LdapConfig starts with when the settings leave those empty.
    SourceDirectory() {
        for (const DirectorySource& s : directorySources()) {
            if (s.kind == DirectorySource::Kind::Ldap) {
                directory::LdapConfig c;
                c.uri = s.uri;
                c.baseDN = s.baseDN;
                c.bindDN = s.bindDN;
                c.bindPassword = s.bindPassword;
                if (!s.filter.isEmpty()) c.filter = s.filter;
                if (!s.nameAttribute.isEmpty()) c.nameAttribute = s.nameAttribute;
                backends_.append({s.label, std::make_shared<directory::LdapDirectory>(c)});
            } else {
                backends_.append({s.label, std::make_shared<directory::NssDirectory>()});
            }
        }
    }

    // A domain that matches a label, in any case, goes to that source, and a name-service source
    // gets an empty domain. Any other domain goes to nss_ with the domain unchanged, so
    // findUser("corp", "jdoe") with no "corp" label asks the name service for corp's jdoe.
    directory::Lookup findUser(const QString& domain, const QString& user) const override {
        if (const directory::Directory* d = backend(domain)) {
            // A named source is searched as it is, without a domain.
            const bool nss = dynamic_cast<const directory::NssDirectory*>(d) != nullptr;
            return d->findUser(nss ? QString() : domain, user);
        }
        return nss_.findUser(domain, user);
    }

    // Never empty, since directorySources adds the default source when the settings list none.
    QStringList domains() const override {
        QStringList out;
        for (const auto& b : backends_)
            out << b.label;
        return out;
    }

    // Unlike findUser, an unknown label is not passed to the name service: the caller gets a
    // Listing whose status is NotFound.
    directory::Listing listUsers(const QString& domain) const override {
        if (const directory::Directory* d = backend(domain)) return d->listUsers(domain);
        directory::Listing l;
        l.status = directory::Lookup::NotFound;
        return l;
    }

private:
    // The first label that matches case-insensitively wins. nullptr marks a domain that is no
    // configured label.
    const directory::Directory* backend(const QString& label) const {
        for (const auto& b : backends_)
            if (b.label.compare(label, Qt::CaseInsensitive) == 0) return b.directory.get();
        return nullptr;
    }

    struct Backend {
        QString label;
        std::shared_ptr<directory::Directory> directory;
    };
    // Shared pointers hold the backends so that Backend entries can be copied inside the QList.
    QList<Backend> backends_;
    // The fallback used by findUser for domains that are no label.
    directory::NssDirectory nss_;
};

} // namespace

// Writes only to the current user's settings, enciphered. The return value is Registry::set's, so
// the command can report a failed write.
bool storeBindPassword(const QString& label, const QString& password) {
    return Registry::set(Hive::CurrentUser, sourceKey(label), QStringLiteral("BindPassword"),
                         cipher::encipherStored(password));
}

// Exit codes: 2 when no LDAP source carries the label, 1 when no password is given or the write
// fails, 0 when the password is stored. The label is argv[2] only when there are exactly three
// arguments. Otherwise it is empty, matches no source and ends in code 2.
int storeBindPasswordCommand(int argc, char** argv) {
    std::optional<QCoreApplication> app;
    // A QCoreApplication is created only when none runs yet, and it is destroyed when the function
    // returns.
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    QTextStream err(stderr);
    const QString label = argc == 3 ? QString::fromLocal8Bit(argv[2]).trimmed() : QString();
    const QList<DirectorySource> sources = directorySources();
    const auto source = std::find_if(sources.begin(), sources.end(), [&](const DirectorySource& s) {
        return s.kind == DirectorySource::Kind::Ldap && s.label.compare(label, Qt::CaseInsensitive) == 0;
    });
    if (source == sources.end()) {
        QStringList ldap;
        for (const DirectorySource& s : sources)
            if (s.kind == DirectorySource::Kind::Ldap) ldap << s.label;
        err << "No LDAP directory source is labelled \"" << label << "\"; the machine's settings list "
            << (ldap.isEmpty() ? QStringLiteral("none") : ldap.join(QStringLiteral(", "))) << "." << Qt::endl;
        return 2;
    }
    const QString password = secret::readLine(QStringLiteral("Bind password of %1: ").arg(source->label));
    if (password.isEmpty()) {
        err << "No password given; nothing stored." << Qt::endl;
        return 1;
    }
    // The file is worked out before the write, so that both the failure message and the success
    // message can name it.
    const QString file = Registry::fileFor(Hive::CurrentUser, sourceKey(source->label));
    if (!storeBindPassword(source->label, password)) {
        err << "Cannot write " << file << "." << Qt::endl;
        return 1;
    }
    err << "The bind password of " << source->label << " is stored enciphered in " << file
        << ", for this account only." << Qt::endl;
    return 0;
}

// Labels are split on commas and trimmed, and empty parts are dropped, so "corp, ,local" gives
// corp then local. Kind is LDAP only for the value "LDAP" in any case; any other or missing value
// means NSS.
QList<DirectorySource> directorySources() {
    const QString list = Registry::get(Hive::LocalMachine, rootKey(), QStringLiteral("Sources"));
    QList<DirectorySource> out;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString label = part.trimmed();
        if (label.isEmpty()) continue;
        DirectorySource s;
        s.label = label;
        s.kind = get(label, "Kind").compare(QLatin1String("LDAP"), Qt::CaseInsensitive) == 0
                     ? DirectorySource::Kind::Ldap
                     : DirectorySource::Kind::Nss;
        s.uri = get(label, "URI");
        s.baseDN = get(label, "BaseDN");
        s.bindDN = get(label, "BindDN");
        // A machine-wide password is only warned about and is never read into the source.
        if (Registry::exists(Hive::LocalMachine, sourceKey(label), QStringLiteral("BindPassword")))
            qCWarning(lcCore) << "ignoring the machine-wide bind password of directory source" << label
                              << "(every local account can read it): save it again as the account that uses it";
        const QString password = Registry::get(Hive::CurrentUser, sourceKey(label), QStringLiteral("BindPassword"));
        // An empty per-user value leaves the password empty without deciphering, which the header
        // describes as an anonymous bind.
        s.bindPassword = password.isEmpty() ? QString() : cipher::decipherStored(password);
        s.filter = get(label, "Filter");
        s.nameAttribute = get(label, "NameAttribute");
        out << s;
    }
    if (out.isEmpty()) {
        DirectorySource local;
        local.label = QLatin1String(kDefaultSourceLabel);
        out << local;
    }
    return out;
}

// An NSS source gets only its Kind written, so its other values stay as they were. For an LDAP
// source, any machine-wide BindPassword is removed, and the per-user one is replaced, or removed
// when the password is empty. Subkeys of labels dropped from the list are left in place; only the
// Sources value stops listing them. A label given twice is written twice, and the later values
// stay.
void saveDirectorySources(const QList<DirectorySource>& sources) {
    const Registry::Batch batch;
    QStringList labels;
    for (const DirectorySource& s : sources) {
        labels << s.label;
        const QString key = sourceKey(s.label);
        const bool ldap = s.kind == DirectorySource::Kind::Ldap;
        Registry::set(Hive::LocalMachine, key, QStringLiteral("Kind"), ldap ? QStringLiteral("LDAP") : QStringLiteral("NSS"));
        if (!ldap) continue;
        Registry::set(Hive::LocalMachine, key, QStringLiteral("URI"), s.uri);
        Registry::set(Hive::LocalMachine, key, QStringLiteral("BaseDN"), s.baseDN);
        Registry::set(Hive::LocalMachine, key, QStringLiteral("BindDN"), s.bindDN);
        Registry::remove(Hive::LocalMachine, key, QStringLiteral("BindPassword"));
        if (s.bindPassword.isEmpty())
            Registry::remove(Hive::CurrentUser, key, QStringLiteral("BindPassword"));
        else
            Registry::set(Hive::CurrentUser, key, QStringLiteral("BindPassword"), cipher::encipherStored(s.bindPassword));
        Registry::set(Hive::LocalMachine, key, QStringLiteral("Filter"), s.filter);
        Registry::set(Hive::LocalMachine, key, QStringLiteral("NameAttribute"), s.nameAttribute);
    }
    Registry::set(Hive::LocalMachine, rootKey(), QStringLiteral("Sources"), labels.join(QLatin1Char(',')));
}

// An installed directory is wrapped with a deleter that does nothing, so the shared pointer never
// deletes it.
std::shared_ptr<const directory::Directory> activeDirectory() {
    if (const directory::Directory* d = directory::installedDirectory())
        return std::shared_ptr<const directory::Directory>(d, [](const directory::Directory*) {});
    return std::make_shared<SourceDirectory>();
}

} // namespace mirl::core
