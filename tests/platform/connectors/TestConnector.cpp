// A connector that counts its start-ups and the objects it made; its objects
// show both counts as properties.

#include "platform/connectors/ConnectorPlugin.h"

namespace {

int startups = 0;
int made = 0;

class TestConnector : public QObject, public mirl::connectors::ConnectorPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirlConnectorPlugin_iid FILE "TestConnector.json")
    Q_INTERFACES(mirl::connectors::ConnectorPlugin)
public:
    void startup() override { ++startups; }
    QObject* create(const QString& className) override {
        if (className == QLatin1String("Mirl.Refused")) return nullptr;
        auto* o = new QObject;
        if (className == QLatin1String("Mirl.Counter")) {
            o->setProperty("startups", startups);
            o->setProperty("made", ++made);
        }
        return o;
    }
};

} // namespace

#include "TestConnector.moc"
