#pragma once
// The installation's batch folders as whoever installs the suite names them
// (the machine file).

#include "platform/settings/Registry.h"

#include <QString>
#include <QStringList>

namespace mirl::test {

inline void nameBatchFolders(const QStringList& folders) {
    settings::Registry::set(settings::Hive::MachineFile, QStringLiteral("Software\\Mirl 2004\\BatchSettings"),
                            QStringLiteral("BatchFolders"), folders.join(QStringLiteral(", ")));
}

} // namespace mirl::test
