#pragma once
// The folder and document rows the export windows read: the folders they
// list to choose from, and the column shapes the disc's database is checked
// against. `list` is the site's folder field list (MainID first); an empty
// list reads every column. Every value is bound; failures throw MirlError.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace mirl::core {
class Link;
}

namespace mirl::archive {

struct ExportFolderRows {
    QStringList names;          // the columns after MainID
    QStringList keys;           // each row's MainID, as text
    QList<QVariantList> values; // each row's columns after MainID
};
// Every folder by number, or only folder `mainID`.
ExportFolderRows exportFolderRows(core::Link& link, const QString& list,
                                  std::optional<qint32> mainID = std::nullopt);

// The columns a folder row is read with (MainID first).
QStringList exportFolderColumns(core::Link& link, const QString& list);
// The columns a document row is read with: the site's document field list.
QStringList exportDocumentColumns(core::Link& link);

} // namespace mirl::archive
