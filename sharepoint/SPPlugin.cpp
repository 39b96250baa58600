// The MirlSP connector plug-in: its one class. The library's start-up does
// nothing.

#include "platform/connectors/ConnectorPlugin.h"
#include "sharepoint/SPClass.h"

namespace mirl::sharepoint {

class SPPlugin : public QObject, public connectors::ConnectorPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirlConnectorPlugin_iid FILE "MirlSP.json")
    Q_INTERFACES(mirl::connectors::ConnectorPlugin)
public:
    void startup() override {}
    QObject* create(const QString& className) override {
        if (className.compare(QLatin1String("SP_DLL.SPClass"), Qt::CaseInsensitive) == 0) return new SPClass;
        return nullptr;
    }
};

} // namespace mirl::sharepoint

#include "SPPlugin.moc"
