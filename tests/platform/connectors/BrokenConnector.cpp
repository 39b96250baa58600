// A connector whose library needs a variable no library defines, as one
// built against another version would: loading it fails.

#include "platform/connectors/ConnectorPlugin.h"

extern "C" int mirl_test_missing_variable;

namespace {

class BrokenConnector : public QObject, public mirl::connectors::ConnectorPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirlConnectorPlugin_iid FILE "BrokenConnector.json")
    Q_INTERFACES(mirl::connectors::ConnectorPlugin)
public:
    void startup() override {}
    QObject* create(const QString&) override { return mirl_test_missing_variable ? new QObject : nullptr; }
};

} // namespace

#include "BrokenConnector.moc"
