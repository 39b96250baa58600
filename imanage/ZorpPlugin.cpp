// The Zorp connector plug-in: the library's start-up and its one class.

#include "imanage/ZorpClassStartup.h"
#include "imanage/ZorpConstants.h"
#include "platform/connectors/ConnectorPlugin.h"
#include "windowhost/Outcomes.h"

namespace mirl::imanage {

// The object the host loads through the plug-in metadata; it runs start-up and makes the library's
// one creatable class.
class ZorpPlugin : public QObject, public connectors::ConnectorPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirlConnectorPlugin_iid FILE "Zorp.json")
    Q_INTERFACES(mirl::connectors::ConnectorPlugin)
public:
    // Main's outcome is handed to settle when the host starts the plug-in.
    void startup() override { windowhost::settle(Main()); }
    QObject* create(const QString& className) override {
        // The class name is matched case-insensitively; any other name returns a null pointer.
        if (className.compare(QLatin1String("VedoDirudoz.ZorpClassStartup"), Qt::CaseInsensitive) == 0)
            return new ZorpClassStartup;
        return nullptr;
    }
};

} // namespace mirl::imanage

#include "ZorpPlugin.moc"
