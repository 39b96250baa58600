#pragma once
// What a connector plug-in offers the host: a start-up that runs once when the
// plug-in is loaded, and new objects of the classes it names.
//
// A connector is a Qt plug-in (mirl_connector in cmake/Mirl.cmake) whose
// class derives from QObject and ConnectorPlugin, with
//     Q_PLUGIN_METADATA(IID MirlConnectorPlugin_iid FILE "<name>.json")
//     Q_INTERFACES(mirl::connectors::ConnectorPlugin)
// and a metadata file naming its classes, which the host reads without
// loading the plug-in:
//     { "ClassNames": ["SP_DLL.SPClass"], "Library": "SP_DLL",
//       "Description": "...", "Version": "1.00" }
// Installing a connector is putting its file in a connector folder.

#include <QObject>
#include <QString>
#include <QtPlugin>

namespace mirl::connectors {

class ConnectorPlugin {
public:
    virtual ~ConnectorPlugin() = default;
    // The library's start-up, run once after it is loaded and before its
    // first object is made. It handles its own failures.
    virtual void startup() = 0;
    // A new object of `className` (as the metadata spells it), owned by the
    // caller; nullptr when the plug-in cannot make it.
    virtual QObject* create(const QString& className) = 0;
};

} // namespace mirl::connectors

#define MirlConnectorPlugin_iid "org.mirl.Mirl2004.ConnectorPlugin/1.0"
Q_DECLARE_INTERFACE(mirl::connectors::ConnectorPlugin, MirlConnectorPlugin_iid)
