#pragma once
// The connector's one creatable class: RunSP opens the connector's own
// connection on the caller's database and shows the log-in dialog, and with
// it all the user's work with SharePoint, before it returns.

#include "platform/connectors/ConnectorClasses.h"

#include <QObject>

namespace mirl::sharepoint {

class SPClass : public QObject, public connectors::SPClass {
    Q_OBJECT
    Q_INTERFACES(mirl::connectors::SPClass)
public:
    using QObject::QObject;
    void RunSP(db::Connection& ConnectionSTR, const QString& ImgLoc) override;
};

} // namespace mirl::sharepoint
