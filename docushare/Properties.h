#pragma once
// How local field values and the four DocuShare properties meet: the
// mapping of tblDocuShare (a field name to "1" Title, "2" Summary,
// "3" Keywords or "4" Description; folder and document fields share it by
// name), the properties a folder or document row sends, and the document
// field values a downloaded item gets.

#include "core/records/DocumentWriter.h"

#include <QHash>
#include <QList>
#include <QString>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::docushare {

struct PropTexts {
    QString title;    // PropTitle
    QString summary;  // PropSummary
    QString keywords; // PropKeywords
    QString desc;     // PropDesc
    // The text of a DSProp code; nullptr for any other code.
    QString* byCode(const QString& code);
};

// Field name (without case) -> DSProp code; the first row of a name counts.
class PropertyMap {
public:
    static PropertyMap load(db::Connection& conn);
    // "" when the field has no row.
    QString codeOf(const QString& fieldName) const { return codes_.value(fieldName.toUpper()); }

private:
    QHash<QString, QString> codes_;
};

// Adds the values of columns `first` to the last of the recordset's current
// row to the properties their fields map to: Null and empty values are
// skipped, a second value of one property follows the first after ", ".
void assembleProps(const db::Recordset& rs, int first, const PropertyMap& map, PropTexts& props);

// The user-defined document fields of new documents taken from server
// items, read once per drop: each field mapped to a property gets that
// property's text, typed as the column is; a field without a mapping is
// Null. A text longer than its text column is cut, and the cut text is what
// later fields mapped to the same property get. values() throws MirlError 13
// when a text does not fit a number or date column.
class DownloadFields {
public:
    DownloadFields(db::Connection& conn, PropertyMap map);
    QList<core::DocumentField> values(PropTexts& props) const;

private:
    struct Field {
        QString name;
        int type = 0; // db::type number of its column
        int size = 0; // its text column's length
    };
    QList<Field> fields_;
    PropertyMap map_;
};

// A server's file name made safe for a local folder: the part after the
// last "/" or "\", without control characters; "" when nothing usable is
// left ("." and ".." included).
QString localFileName(const QString& serverName);

// What a downloaded file is called: prefix "i" for the extension TIF or
// TIFF (any case), else "f"; the extension kept when it is plain letters
// and digits.
struct DownloadName {
    QString prefix;
    QString extension;
};
DownloadName downloadName(const QString& serverName);

} // namespace mirl::docushare
