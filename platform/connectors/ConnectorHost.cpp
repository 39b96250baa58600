/*
 * Finds connector plug-ins by the class names in their metadata, loads each file at most once, and
 * makes objects from it. CreateObject tries in-process factories first, then the class table
 * filled as plug-ins load, and scans the search folders only on a miss. find reads metadata
 * without loading; load loads the file, registers all its names and runs its start-up. Loaded
 * plug-ins are kept for the host's life.
 */
#include "platform/connectors/ConnectorHost.h"

#include "platform/base/Folders.h"
#include "platform/connectors/ConnectorPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPluginLoader>

#include <vector>

Q_LOGGING_CATEGORY(lcConnectors, "mirl.connectors")

namespace mirl::connectors {

namespace {

const QString kConnectorHostSource = QStringLiteral("ConnectorHost");

// Every failure to make an object goes out as 429 under the host's source tag.
MirlError cantCreate(const QString& className, const QString& why) {
    return MirlError(err::CantCreateObject, kConnectorHostSource,
                     QStringLiteral("Cannot create the object \"%1\": %2").arg(className, why));
}

QStringList classNamesOf(const QJsonObject& metaData) {
    // Plug-ins with any other interface name offer no classes, so find passes over them.
    if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(MirlConnectorPlugin_iid)) return {};
    QStringList names;
    const QJsonArray list =
        metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("ClassNames")).toArray();
    for (const QJsonValue& v : list)
        if (!v.toString().isEmpty()) names << v.toString();
    return names;
}

} // namespace

struct ConnectorHost::Impl {
    struct Loaded {
        std::unique_ptr<QPluginLoader> loader;
        ConnectorPlugin* plugin = nullptr;
    };
    // By canonical file path; never removed, never unloaded.
    std::vector<std::unique_ptr<Loaded>> loaded;
    // Keys are canonical paths, so one file reached through two folders or a link loads once.
    QHash<QString, Loaded*> byFile;
    // Lower-case class name -> the plug-in and the name as its metadata spells it.
    struct ClassEntry {
        Loaded* owner = nullptr;
        QString spelling;
    };
    QHash<QString, ClassEntry> byClass;
    QHash<QString, Factory> factories;

    // The first plug-in file of the search folders naming the class, and its spelling.
    bool find(const QStringList& folders, const QString& key, QString* file, QString* spelling) const {
        for (const QString& folder : folders) {
            QDir dir(folder);
            // Sorted by name, so among several files naming a class, the first by name in the
            // earliest folder wins.
            const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
            for (const QFileInfo& fi : entries) {
                if (!QLibrary::isLibrary(fi.fileName())) continue;
                // metaData() reads the embedded metadata without loading the library, so no
                // start-up runs during the search.
                const QStringList names = classNamesOf(QPluginLoader(fi.absoluteFilePath()).metaData());
                for (const QString& n : names) {
                    if (n.toLower() == key) {
                        *file = fi.canonicalFilePath();
                        *spelling = n;
                        return true;
                    }
                }
            }
        }
        return false;
    }

    Loaded& load(const QString& className, const QString& file) {
        // A file already loaded is returned as it is, with no second start-up.
        if (Loaded* l = byFile.value(file)) return *l;
        auto l = std::make_unique<Loaded>();
        l->loader = std::make_unique<QPluginLoader>(file);
        // Keeps the library mapped after the loader goes, so objects and module state outlive the
        // host.
        l->loader->setLoadHints(QLibrary::PreventUnloadHint);
        // instance() loads the library and makes its root object; it is null on failure, with the
        // reason in errorString().
        QObject* root = l->loader->instance();
        if (!root)
            throw cantCreate(className, QStringLiteral("the connector %1 could not be loaded (%2)")
                                            .arg(QFileInfo(file).fileName(), l->loader->errorString()));
        l->plugin = qobject_cast<ConnectorPlugin*>(root);
        if (!l->plugin)
            throw cantCreate(className,
                             QStringLiteral("%1 is not a connector").arg(QFileInfo(file).fileName()));
        qCInfo(lcConnectors) << "loaded" << file;
        Loaded* kept = l.get();
        // Registered only once both checks pass, so a file that failed is searched for and tried
        // again on the next request.
        loaded.push_back(std::move(l));
        byFile.insert(file, kept);
        for (const QString& n : classNamesOf(kept->loader->metaData()))
            byClass.insert(n.toLower(), ClassEntry{kept, n});
        try {
            // Runs after registration, once per file; exceptions not derived from std::exception
            // pass through to the caller.
            kept->plugin->startup();
        } catch (const std::exception& e) {
            // The library stays usable with what its start-up did.
            qCWarning(lcConnectors) << "start-up of" << file << "failed:" << e.what();
        }
        return *kept;
    }
};

ConnectorHost& ConnectorHost::global() {
    // Made on the first call and destroyed at exit.
    static ConnectorHost host;
    return host;
}

ConnectorHost::ConnectorHost() : d(std::make_unique<Impl>()) {}
// Destroying a loader does not unload its plug-in: objects may outlive the host.
ConnectorHost::~ConnectorHost() = default;

QStringList ConnectorHost::searchFolders() const {
    QStringList folders;
    const auto add = [&folders](const QString& f) {
        if (f.isEmpty()) return;
        // Relative entries resolve against the working directory, and cleaning makes "a/./b" and
        // "a/b" count as one folder.
        const QString clean = QDir::cleanPath(QDir(f).absolutePath());
        if (!folders.contains(clean)) folders << clean;
    };
    for (const QString& f :
         qEnvironmentVariable("MIRL_CONNECTOR_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        add(f);
    add(folders::programFolder() + QStringLiteral("/connectors"));
    // applicationDirPath needs an application object, so this folder is left out before one
    // exists.
    if (QCoreApplication::instance())
        add(QCoreApplication::applicationDirPath() + QStringLiteral("/connectors"));
    return folders;
}

std::unique_ptr<QObject> ConnectorHost::CreateObject(const QString& className) {
    // For example, " SP_DLL.SPClass " becomes "sp_dll.spclass", matching kSPClassName and the
    // metadata's "SP_DLL.SPClass".
    const QString key = className.trimmed().toLower();
    if (key.isEmpty()) throw cantCreate(className, QStringLiteral("no class name was given"));
    // Test factories win over any plug-in naming the same class.
    if (const auto f = d->factories.constFind(key); f != d->factories.constEnd()) {
        std::unique_ptr<QObject> o((*f)());
        if (!o) throw cantCreate(className, QStringLiteral("the class refused to make an object"));
        return o;
    }
    auto entry = d->byClass.constFind(key);
    if (entry == d->byClass.constEnd()) {
        QString file;
        QString spelling;
        // Only a name not yet in the table costs a folder scan; once its plug-in loads, all of
        // that plug-in's names are known.
        if (!d->find(searchFolders(), key, &file, &spelling)) {
            // The windows say only that a client is missing: say here where we looked.
            qCWarning(lcConnectors).noquote()
                << QStringLiteral("No connector library provides \"%1\"; looked in %2 (MIRL_CONNECTOR_PATH names "
                                  "more folders).")
                       .arg(className, searchFolders().join(QStringLiteral(", ")));
            throw cantCreate(className, QStringLiteral("no installed connector provides this class"));
        }
        d->load(className, file);
        // Looked up again among the names that load registered from the loaded file's own
        // metadata.
        entry = d->byClass.constFind(key);
        if (entry == d->byClass.constEnd()) // the file changed between the look and the load
            throw cantCreate(className, QStringLiteral("no installed connector provides this class"));
    }
    // The plug-in gets the name as its metadata spells it, not as the caller wrote it.
    std::unique_ptr<QObject> o(entry->owner->plugin->create(entry->spelling));
    if (!o) throw cantCreate(className, QStringLiteral("the connector refused to make an object"));
    return o;
}

MirlError ConnectorHost::noInterface(const QString& className, const QString& iid) {
    return MirlError(
        err::NoSuchMethod, kConnectorHostSource,
        QStringLiteral("Object \"%1\" doesn't support this property or method (%2)").arg(className, iid));
}

void ConnectorHost::setClassFactory(const QString& className, Factory factory) {
    // Normalised as in CreateObject, so names that differ in case or outer spaces share one
    // factory.
    const QString key = className.trimmed().toLower();
    if (factory)
        d->factories.insert(key, std::move(factory));
    else
        d->factories.remove(key);
}

QStringList ConnectorHost::loadedFiles() const {
    QStringList files;
    for (const auto& l : d->loaded)
        files << l->loader->fileName();
    return files;
}

} // namespace mirl::connectors
