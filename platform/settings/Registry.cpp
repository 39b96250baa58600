#include "platform/settings/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSettings, "mirl.settings")

namespace mirl::settings {
namespace {

struct KeyParts {
    QString title;
    QString group;
};

// "Software\Mirl 2004\DataSettings" -> {"Mirl 2004", "DataSettings"}.
KeyParts split(const QString& keyPath) {
    QString p = keyPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    KeyParts k;
    if (!parts.isEmpty()) k.title = parts.takeFirst();
    if (k.title.isEmpty()) k.title = QStringLiteral("Mirl");
    k.group = parts.join(QLatin1Char('/'));
    return k;
}

QString safeFileName(const QString& title) {
    QString t = title;
    t.replace(QLatin1Char('/'), QLatin1Char('_'));
    return t + QStringLiteral(".ini");
}

// The stored spelling of a value name, found without case.
QString storedName(QSettings& s, const QString& name) {
    const QStringList keys = s.childKeys();
    for (const QString& k : keys)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return k;
    return {};
}

class Store {
public:
    Store(const QString& file, const QString& group) : s_(file, QSettings::IniFormat) {
        if (!group.isEmpty()) s_.beginGroup(group);
    }
    bool has(const QString& name) { return !storedName(s_, name).isEmpty(); }
    QString get(const QString& name) {
        const QString k = storedName(s_, name);
        return k.isEmpty() ? QString() : s_.value(k).toString();
    }
    bool set(const QString& name, const QString& value) {
        const QString k = storedName(s_, name);
        s_.setValue(k.isEmpty() ? name : k, value);
        s_.sync();
        return s_.status() == QSettings::NoError;
    }
    void remove(const QString& name) {
        const QString k = storedName(s_, name);
        if (!k.isEmpty()) {
            s_.remove(k);
            s_.sync();
        }
    }
    QStringList names() { return s_.childKeys(); }

private:
    QSettings s_;
};

bool canWrite(const QString& file) {
    QFileInfo fi(file);
    if (fi.exists()) return fi.isWritable();
    QDir dir = fi.absoluteDir();
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) return false;
    return QFileInfo(dir.absolutePath()).isWritable();
}

// Per-user files may hold a remembered password: owner only.
void makePrivate(const QString& file) {
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString overlayFile(const KeyParts& k) { return Registry::overlayDir() + QLatin1Char('/') + safeFileName(k.title); }

} // namespace

QString Registry::userDir() {
    const QString env = qEnvironmentVariable("MIRL_USER_CONFIG_DIR");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Mirl");
}

QString Registry::machineDir() {
    const QString env = qEnvironmentVariable("MIRL_MACHINE_CONFIG_DIR");
    if (!env.isEmpty()) return env;
    return QStringLiteral("/etc/xdg/Mirl");
}

QString Registry::overlayDir() { return userDir() + QStringLiteral("/machine-overlay"); }

QString Registry::fileFor(Hive hive, const QString& keyPath) {
    const KeyParts k = split(keyPath);
    return (hive == Hive::CurrentUser ? userDir() : machineDir()) + QLatin1Char('/') + safeFileName(k.title);
}

QString Registry::get(Hive hive, const QString& keyPath, const QString& name, const QString& def) {
    const KeyParts k = split(keyPath);
    if (hive == Hive::LocalMachine) {
        const QString ov = overlayFile(k);
        if (QFileInfo::exists(ov)) {
            Store o(ov, k.group);
            if (o.has(name)) return o.get(name);
        }
    }
    Store s(fileFor(hive, keyPath), k.group);
    return s.has(name) ? s.get(name) : def;
}

bool Registry::exists(Hive hive, const QString& keyPath, const QString& name) {
    const KeyParts k = split(keyPath);
    if (hive == Hive::LocalMachine && QFileInfo::exists(overlayFile(k)) && Store(overlayFile(k), k.group).has(name))
        return true;
    return Store(fileFor(hive, keyPath), k.group).has(name);
}

bool Registry::set(Hive hive, const QString& keyPath, const QString& name, const QString& value) {
    const KeyParts k = split(keyPath);
    const QString file = fileFor(hive, keyPath);
    if (hive == Hive::CurrentUser) {
        if (!canWrite(file)) {
            qCWarning(lcSettings) << "cannot write" << file;
            return false;
        }
        const bool fresh = !QFileInfo::exists(file);
        const bool ok = Store(file, k.group).set(name, value);
        if (fresh) makePrivate(file);
        return ok;
    }
    if (canWrite(file) && Store(file, k.group).set(name, value)) {
        // A value written to the machine file now wins over an older overlay.
        const QString ov = overlayFile(k);
        if (QFileInfo::exists(ov)) Store(ov, k.group).remove(name);
        return true;
    }
    const QString ov = overlayFile(k);
    if (!canWrite(ov)) {
        qCWarning(lcSettings) << "cannot write" << file << "nor its overlay" << ov;
        return false;
    }
    const bool fresh = !QFileInfo::exists(ov);
    const bool ok = Store(ov, k.group).set(name, value);
    if (fresh) makePrivate(ov);
    return ok;
}

void Registry::remove(Hive hive, const QString& keyPath, const QString& name) {
    const KeyParts k = split(keyPath);
    if (hive == Hive::LocalMachine) {
        const QString ov = overlayFile(k);
        if (QFileInfo::exists(ov)) Store(ov, k.group).remove(name);
    }
    const QString file = fileFor(hive, keyPath);
    if (QFileInfo::exists(file) && canWrite(file)) Store(file, k.group).remove(name);
}

QStringList Registry::valueNames(Hive hive, const QString& keyPath) {
    const KeyParts k = split(keyPath);
    QStringList names = Store(fileFor(hive, keyPath), k.group).names();
    if (hive == Hive::LocalMachine && QFileInfo::exists(overlayFile(k))) {
        for (const QString& n : Store(overlayFile(k), k.group).names()) {
            bool dup = false;
            for (const QString& m : names) dup = dup || m.compare(n, Qt::CaseInsensitive) == 0;
            if (!dup) names << n;
        }
    }
    return names;
}

} // namespace mirl::settings
