#pragma once
// The installation's archive folders as whoever installs the suite names
// them (the machine file), and archive-root rows as any database writer can
// forge them.

#include "platform/db/Connection.h"
#include "platform/settings/Registry.h"

#include <QString>
#include <QStringList>

namespace mirl::test {

inline void nameArchiveFolders(const QStringList& folders) {
    settings::Registry::set(settings::Hive::MachineFile,
                            QStringLiteral("Software\\Mirl 2004\\ArchiveSettings"),
                            QStringLiteral("ArchiveFolders"), folders.join(QStringLiteral(", ")));
}

// Straight into the table, past every check of the programs.
inline void forgeArchiveRoots(db::Connection& conn, const QStringList& roots) {
    for (const QString& root : roots)
        conn.exec(QStringLiteral("INSERT INTO tblArchRoot (ArchPath) VALUES (?)"), {root});
}

} // namespace mirl::test
