#pragma once
// The folders whose retention period has run out, as the purge window lists
// them. A folder's period runs from its tblRet DateCreated; it has run out on
// the day the period ends and every day after. Only folders whose rule is
// timed start ticked; event-based ones wait for the user.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::archive::retention {

struct DueFolder {
    qint32 mainID = 0;
    QString folType;
    QStringList values; // one per folder field, "" for Null
    bool timed = false;
};

struct DueFolders {
    QStringList fields; // the folder fields, in the order of their definitions
    QList<DueFolder> rows;
};

// The listing query's column list: the folder number, then every folder
// field, each quoted for the connection's dialect.
QString RetFolderFields(core::Link& link, QStringList* fieldNames = nullptr);

// Every folder whose period has run out on `today` (core::retentionRunOut),
// while its rule is in use. Throws MirlError.
DueFolders listDueFolders(core::Link& link, const QDate& today);

} // namespace mirl::archive::retention
