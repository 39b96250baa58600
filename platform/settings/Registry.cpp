#include "platform/settings/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <map>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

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

// Files opened by the Batch in force, by path; empty outside a batch. A
// batch belongs to the thread that made it: worker threads that read
// settings meanwhile use settings objects of their own (the settings library
// shares one file's pending values between them, safely).
struct OpenFile {
    std::unique_ptr<QSettings> settings;
    bool makePrivate = false;
};
thread_local int g_batchDepth = 0;
thread_local std::map<QString, OpenFile> g_open;

// Per-user files may hold a remembered password: owner only.
void makePrivate(const QString& file) {
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A private file is made owner-only before its first write: the settings
// library then writes each new version with the mode of the one it
// replaces, so the file is never readable by others, not even for a moment.
void createPrivate(const QString& file) {
    if (QFileInfo::exists(file)) return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

class Store {
public:
    Store(const QString& file, const QString& group, bool privateFile = false)
        : file_(file), private_(privateFile) {
        if (g_batchDepth > 0) {
            OpenFile& f = g_open[file];
            if (!f.settings) f.settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
            s_ = f.settings.get();
        } else {
            owned_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
            s_ = owned_.get();
        }
        if (!group.isEmpty()) s_->beginGroup(group);
        grouped_ = !group.isEmpty();
    }
    ~Store() {
        if (grouped_) s_->endGroup();
    }
    bool has(const QString& name) { return !storedName(*s_, name).isEmpty(); }
    QString get(const QString& name) {
        const QString k = storedName(*s_, name);
        if (k.isEmpty()) return QString();
        // A hand-written value with unquoted commas reads as a list; every
        // setting is text.
        const QVariant v = s_->value(k);
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString();
    }
    bool set(const QString& name, const QString& value) {
        const QString k = storedName(*s_, name);
        s_->setValue(k.isEmpty() ? name : k, value);
        if (owned_) {
            if (private_) createPrivate(file_);
            s_->sync();
            // Every save writes a new file, so the mode is set each time.
            if (private_) makePrivate(file_);
            return s_->status() == QSettings::NoError;
        }
        if (private_) g_open[file_].makePrivate = true;
        return true; // written when the batch ends
    }
    void remove(const QString& name) {
        const QString k = storedName(*s_, name);
        if (!k.isEmpty()) {
            s_->remove(k);
            if (owned_) s_->sync();
        }
    }
    QStringList names() { return s_->childKeys(); }

private:
    QString file_;
    bool private_ = false;
    bool grouped_ = false;
    std::unique_ptr<QSettings> owned_;
    QSettings* s_ = nullptr;
};

bool canWrite(const QString& file) {
    QFileInfo fi(file);
    if (fi.exists()) return fi.isWritable();
    QDir dir = fi.absoluteDir();
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) return false;
    return QFileInfo(dir.absolutePath()).isWritable();
}

// A file on disk, or one a running batch has yet to write.
bool fileKnown(const QString& path) { return g_open.count(path) > 0 || QFileInfo::exists(path); }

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
        if (fileKnown(ov)) {
            Store o(ov, k.group);
            if (o.has(name)) return o.get(name);
        }
    }
    Store s(fileFor(hive, keyPath), k.group);
    return s.has(name) ? s.get(name) : def;
}

bool Registry::exists(Hive hive, const QString& keyPath, const QString& name) {
    const KeyParts k = split(keyPath);
    if (hive == Hive::LocalMachine && fileKnown(overlayFile(k)) && Store(overlayFile(k), k.group).has(name))
        return true;
    return Store(fileFor(hive, keyPath), k.group).has(name);
}

bool Registry::set(Hive hive, const QString& keyPath, const QString& name, const QString& value) {
    const KeyParts k = split(keyPath);
    const QString file = fileFor(hive, keyPath);
    if (hive != Hive::LocalMachine) {
        if (!canWrite(file)) {
            qCWarning(lcSettings) << "cannot write" << file;
            return false;
        }
        return Store(file, k.group, hive == Hive::CurrentUser).set(name, value);
    }
    if (canWrite(file) && Store(file, k.group).set(name, value)) {
        // A value written to the machine file now wins over an older overlay.
        const QString ov = overlayFile(k);
        if (fileKnown(ov)) Store(ov, k.group).remove(name);
        return true;
    }
    const QString ov = overlayFile(k);
    if (!canWrite(ov)) {
        qCWarning(lcSettings) << "cannot write" << file << "nor its overlay" << ov;
        return false;
    }
    return Store(ov, k.group, true).set(name, value);
}

void Registry::remove(Hive hive, const QString& keyPath, const QString& name) {
    const KeyParts k = split(keyPath);
    if (hive == Hive::LocalMachine) {
        const QString ov = overlayFile(k);
        if (fileKnown(ov)) Store(ov, k.group).remove(name);
    }
    const QString file = fileFor(hive, keyPath);
    if (fileKnown(file) && canWrite(file)) Store(file, k.group).remove(name);
}

QStringList Registry::valueNames(Hive hive, const QString& keyPath) {
    const KeyParts k = split(keyPath);
    QStringList names = Store(fileFor(hive, keyPath), k.group).names();
    if (hive == Hive::LocalMachine && fileKnown(overlayFile(k))) {
        for (const QString& n : Store(overlayFile(k), k.group).names()) {
            bool dup = false;
            for (const QString& m : names) dup = dup || m.compare(n, Qt::CaseInsensitive) == 0;
            if (!dup) names << n;
        }
    }
    return names;
}

Registry::Batch::Batch() { ++g_batchDepth; }

Registry::Batch::~Batch() {
    if (--g_batchDepth > 0) return;
    for (auto& [file, f] : g_open) {
        if (f.makePrivate) createPrivate(file);
        f.settings->sync();
        if (f.settings->status() != QSettings::NoError) qCWarning(lcSettings) << "cannot write" << file;
        if (f.makePrivate && QFileInfo::exists(file)) makePrivate(file);
    }
    g_open.clear();
}

} // namespace mirl::settings
