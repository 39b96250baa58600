/*
 * Builds the folder and document column lists from the definition tables and shapes values for
 * display. It also gives the small query texts the windows share: the folder row query, the
 * archived-folder test and the type names. buildList does the list work for all four list forms:
 * it reads the definitions in ID order, quotes each name through the connection's dialect and
 * joins the names using a ListForm. The Link overloads read through the link's shared connection,
 * and the Connection overloads through the connection they are given.
 */
#include "core/fields/FieldLists.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/store/Bates.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/ui/Hourglass.h"

#include <QDateTime>
#include <QLocale>

namespace mirl::core {

namespace {

struct ListForm {
    // With a single definition, the list is this opening text followed by the one quoted name. The
    // separator is then never used.
    const char* opening;   // before the first field name
    const char* separator; // before each further field name
};

QString buildList(db::Connection& conn, bool folder, const ListForm& form) {
    const QString sql =
        folder ? QStringLiteral("select fieldname, fieldtype, fieldsize from tblFolderDefinitions "
                                "order by FolderDefinitionsID")
               : QStringLiteral("select fieldname, fieldtype, fieldsize from tblDocDefinitions "
                                "order by DocDefinitionsID");
    db::Recordset rs = conn.query(sql);
    QString list;
    for (int row = 0; row < rs.recordCount(); ++row) {
        // Only the first column, the field name, is used; the query's type and size columns are
        // read but ignored here.
        const QString field = conn.dialect().quoteField(rs.valueAt(row, 0).toString());
        list += QLatin1String(list.isEmpty() ? form.opening : form.separator) + field;
    }
    return list;
}

} // namespace

QString listValueText(const QVariant& v) {
    if (v.isNull()) return {};
    const QLocale loc = QLocale::system();
    // Only the date and date-time types get special text; any other type, numbers included, gives
    // QVariant's own toString.
    if (v.typeId() == QMetaType::QDate) return loc.toString(v.toDate(), QLocale::ShortFormat);
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        // A date-time at exactly midnight is shown as the date alone, in the short form. Any other
        // time goes through batesDateTime.
        return dt.time() == QTime(0, 0) ? loc.toString(dt.date(), QLocale::ShortFormat) : batesDateTime(dt);
    }
    return v.toString();
}

QString archivedFolderTest(const QString& mainIdColumn) {
    // mainIdColumn is pasted into the text as it is, so it must be a column expression in scope of
    // the outer query.
    return QStringLiteral("EXISTS (SELECT 1 FROM tblArch WHERE tblArch.MainID = %1 AND tblArch.Arch = 1)")
        .arg(mainIdColumn);
}

QString folderEntryText(const db::Recordset& rs, int row) {
    return fieldsText(rs, row, 1);
}

QString fieldsText(const db::Recordset& rs, int row, int firstColumn) {
    QStringList parts;
    for (int col = firstColumn; col < rs.fieldCount(); ++col)
        parts << rs.field(col).name + QStringLiteral(":=") + listValueText(rs.valueAt(row, col));
    return parts.join(QStringLiteral(" ^ "));
}

QString GetFolderFieldList(Link& link) {
    return GetFolderFieldList(link.sharedConn());
}

QString GetFolderFieldList(db::Connection& conn) {
    return buildList(conn, true, {"MainID, ", " , "});
}

QString folderRowQuery(Link& link) {
    return folderRowQuery(GetFolderFieldList(link));
}

QString folderRowQuery(const QString& list) {
    // The list already begins with MainID when it is not empty. Either way the query has exactly
    // one parameter, the folder number.
    return list.isEmpty() ? QStringLiteral("select * from tblmain where mainid=?")
                          : QStringLiteral("select ") + list + QStringLiteral(" from tblMain where mainid=?");
}

QString GetFolderFieldListAliased(Link& link) {
    return buildList(link.sharedConn(), true, {"f.MainID, f.", " , f."});
}

QString GetDocFieldList(Link& link) {
    return GetDocFieldList(link.sharedConn());
}

QString GetDocFieldList(db::Connection& conn) {
    return buildList(conn, false, {"DocID,MainID, ", " , "});
}

QString GetDocFieldListAliased(Link& link) {
    return buildList(link.sharedConn(), false, {"d.DocID,d.MainID,d.", " ,d."});
}

// Several numbers share one name, for example 8, 129 and 200 to 203 are all "Text". fieldKind
// depends on these exact names, so renaming "Text", "Integer" or "Date/Time" would change the
// kinds.
QString GetFieldTypeName(int typeNumber) {
    switch (typeNumber) {
    case 0:
        return QStringLiteral("Empty");
    case 2:
    case 18:
        return QStringLiteral("Small Integer");
    case 3:
    case 19:
        return QStringLiteral("Integer");
    case 4:
        return QStringLiteral("Single");
    case 5:
    case 14:
        return QStringLiteral("Float");
    case 6:
        return QStringLiteral("Currency");
    case 7:
    case 133:
    case 134:
    case 135:
        return QStringLiteral("Date/Time");
    case 8:
    case 129:
    case 130:
    case 200:
    case 201:
    case 202:
    case 203:
        return QStringLiteral("Text");
    case 9:
        return QStringLiteral("IDispatch");
    case 10:
        return QStringLiteral("Error");
    case 11:
        return QStringLiteral("Boolean");
    case 12:
        return QStringLiteral("Variant");
    case 16:
        return QStringLiteral("Tiny Integer");
    case 17:
        // The name the windows have always shown for this type.
        return QStringLiteral("Timy Integer");
    case 20:
    case 21:
        return QStringLiteral("Big Integer");
    case 72:
        return QStringLiteral("GUID");
    case 128:
    case 204:
    case 205:
        return QStringLiteral("Binary");
    case 131:
    case 139:
        return QStringLiteral("Long");
    case 132:
        return QStringLiteral("UserDefined");
    default:
        return QStringLiteral("Unknown");
    }
}

Result<bool> ColEmpty(Link& link) {
    // The busy cursor lasts for the call and is undone on both the normal and the failing path.
    ui::Hourglass busy;
    try {
        db::Connection& conn = link.sharedConn();
        // Columns are counted, not rows: an empty table with fields is not empty.
        const db::Recordset rs =
            conn.query(QStringLiteral("select * from tblMain") + conn.dialect().limit(1));
        // Fewer than two columns means tblMain has no column besides MainID.
        return {rs.fieldCount() < 2, {}};
    } catch (const std::exception& e) {
        // Any std::exception is turned into a failed Outcome tagged "ColEmpty", with false as the
        // value.
        return {false, Outcome::failed(QStringLiteral("ColEmpty"), e)};
    }
}

QString GetDBName(const QString& connectionString) {
    const db::ConnectionString cs(connectionString);
    // When a string names both, "Initial Catalog" wins over "Database".
    if (cs.has(QStringLiteral("Initial Catalog"))) return cs.value(QStringLiteral("Initial Catalog"));
    return cs.value(QStringLiteral("Database"));
}

} // namespace mirl::core
