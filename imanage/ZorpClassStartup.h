#pragma once
// The connector's one creatable class: RunZorp shows a new upload dialog for
// the file the main program hands over.

#include "platform/connectors/ConnectorClasses.h"

#include <QObject>

namespace mirl::imanage {

class ZorpClassStartup : public QObject, public connectors::ZorpClassStartup {
    Q_OBJECT
    Q_INTERFACES(mirl::connectors::ZorpClassStartup)
public:
    using QObject::QObject;
    QVariant RunZorp(const QString& FilePath) override;
};

} // namespace mirl::imanage
