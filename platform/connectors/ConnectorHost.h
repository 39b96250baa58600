#pragma once
// Creating connector objects by class name, as the programs create the
// outside-system connectors.
//
// The host looks for connector plug-ins (ConnectorPlugin.h) in, in order:
// each folder of MIRL_CONNECTOR_PATH (":"-separated, for tests and
// development), "connectors" in the program folder (MIRL_HOME), and
// "connectors" beside the running program. A class name matches the names
// in a plug-in's metadata without regard to case. A plug-in is loaded the
// first time one of its classes is asked for, its start-up runs then, and it
// stays loaded until the process ends, so its module state outlives every
// object. A class that no plug-in names, or whose plug-in cannot be loaded,
// gives error 429; an object without the interface asked for gives 438.

#include "platform/base/MirlError.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirl::connectors {

namespace err {
constexpr long CantCreateObject = mirl::err::CantCreateObject; // 429
constexpr long NoSuchMethod = 438;
} // namespace err

// An object made by the host, seen through one of its interfaces.
template <class I> class ConnectorObject {
public:
    ConnectorObject(std::unique_ptr<QObject> object, I* iface) : object_(std::move(object)), iface_(iface) {}
    I* operator->() const { return iface_; }
    I& operator*() const { return *iface_; }
    QObject* object() const { return object_.get(); }

private:
    std::unique_ptr<QObject> object_;
    I* iface_;
};

class ConnectorHost {
public:
    // The one host of the process.
    static ConnectorHost& global();

    ConnectorHost();
    ~ConnectorHost();
    ConnectorHost(const ConnectorHost&) = delete;
    ConnectorHost& operator=(const ConnectorHost&) = delete;

    // The folders searched, in order, without repeats.
    QStringList searchFolders() const;

    // A new object of the class, owned by the caller. Throws MirlError 429.
    std::unique_ptr<QObject> CreateObject(const QString& className);

    // CreateObject, seen through interface I (declared with
    // Q_DECLARE_INTERFACE). Throws 429, or 438 when the object lacks I.
    template <class I> ConnectorObject<I> create(const QString& className) {
        std::unique_ptr<QObject> o = CreateObject(className);
        I* i = qobject_cast<I*>(o.get());
        if (!i) throw noInterface(className, QLatin1String(qobject_interface_iid<I*>()));
        return ConnectorObject<I>(std::move(o), i);
    }

    // A class made in this process instead of by a plug-in, matched first
    // and without case; for tests of the callers. An empty factory removes it.
    using Factory = std::function<QObject*()>;
    void setClassFactory(const QString& className, Factory factory);

    // The plug-in files loaded so far.
    QStringList loadedFiles() const;

private:
    static MirlError noInterface(const QString& className, const QString& iid);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mirl::connectors
