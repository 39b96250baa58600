/*
 * Builds the texts and names the output commands use from the folder recordset and the document
 * grid. It produces message-body listings of a folder's or a document's fields, titles taken from
 * the first non-empty field, those titles turned into file names, and the folder, document and
 * file-row IDs the hand-offs take. bodyText formats each recordset value for folderValues and
 * folderTitle, and safeFileName cleans any title before it names a job, a file or a zip. The
 * recordsets and the grid come in by const reference.
 */
#include "workspace/OutputFiles.h"

#include "core/handoffs/Handoffs.h"
#include "core/store/DocumentFiles.h"
#include "platform/db/Recordset.h"
#include "workspace/DocumentGridModel.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>

namespace mirl::workspace {

namespace {

// A value of a body line, dates as the windows show them.
QString bodyText(const QVariant& v) {
    // A null value gives an empty string, so a blank field leaves only "<field>: " in the body
    // text.
    if (v.isNull()) return {};
    // Both date types are formatted month, day, then four-digit year, each part zero-padded; every
    // other type falls through to toString().
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    return v.toString();
}

} // namespace

bool hasCurrentRow(const db::Recordset& rs) {
    return rs.isOpen() && !rs.bof() && !rs.eof();
}

QString folderValues(const db::Recordset& folder) {
    if (!folder.isOpen() || folder.bof() || folder.eof()) return {};
    QString text;
    // Starts at 1, skipping field 0, which currentDocRows reads as mainID; a CR goes only between
    // lines, so three fields give two separators and no trailing one.
    for (int i = 1; i < folder.fieldCount(); ++i) {
        if (!text.isEmpty()) text += QLatin1Char('\r');
        text += folder.field(i).name + QStringLiteral(": ") + bodyText(folder.value(i));
    }
    return text;
}

QString documentValues(const DocumentGridModel& docs) {
    // A current row whose column 0 is empty also yields "", so a list row without an ID lists
    // nothing.
    if (!docs.hasCurrentRow() || docs.value(0).toString().isEmpty()) return {};
    const int columns = docs.columnCount();
    // Narrow grids skip columns 0 and 1 and run to the last column, so 10 columns give lines for
    // columns 2 to 9; from 15 columns on, columns 1 to 14 are used, so a 20-column grid drops
    // columns 15 to 19.
    const int from = columns < 15 ? 2 : 1;
    const int to = columns < 15 ? columns - 1 : 14;
    const int row = docs.currentRow();
    QString text;
    // Unlike folderValues, every line here ends in CR, the last one included.
    for (int c = from; c <= to; ++c)
        text += docs.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QStringLiteral(": ") +
                docs.data(docs.index(row, c), Qt::DisplayRole).toString() + QLatin1Char('\r');
    return text;
}

QString documentTitle(const DocumentGridModel& docs, int row) {
    if (row < 0 || row >= docs.rowCount()) return {};
    // Columns 0 and 1 are skipped, and a field holding only blanks counts as empty because of the
    // trim.
    for (int c = 2; c < docs.columnCount(); ++c) {
        const QString value = docs.data(docs.index(row, c), Qt::DisplayRole).toString().trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString folderTitle(const db::Recordset& folder) {
    if (!folder.isOpen() || folder.bof() || folder.eof()) return {};
    // Field 0 is skipped as in folderValues; values go through bodyText before the trim, so a date
    // field can be the title.
    for (int i = 1; i < folder.fieldCount(); ++i) {
        const QString value = bodyText(folder.value(i)).trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString safeFileName(const QString& title, const QString& fallback) {
    QString name;
    for (const QChar c : title) {
        // Separators become '-', any whitespace a plain space, and control, format and listed
        // characters '_'; e.g. "A/B: x?" becomes "A-B- x_".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            name += QLatin1Char('-'); // a date keeps its parts apart
        else if (c.isSpace())
            name += QLatin1Char(' ');
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                 QStringLiteral("*?\"<>|").contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    // simplified() collapses the runs of spaces the mapping can leave and trims both ends.
    name = name.simplified();
    // Dots at the start hide a file; at the end some systems drop them.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front() == QLatin1Char(' ')))
        name.remove(0, 1);
    // The cut at 100 UTF-16 units can split a surrogate pair, so a dangling high surrogate is
    // dropped next; trailing dots and blanks are stripped only after the cut because it can expose
    // new ones.
    if (name.size() > 100) name.truncate(100);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back() == QLatin1Char(' ')))
        name.chop(1);
    // A title such as "..." strips to nothing, and the fallback is returned.
    return name.isEmpty() ? fallback : name;
}

QString documentName(const DocumentGridModel& docs, const QString& file) {
    // The fallback is the file's name without its folder and last suffix, e.g. "/x/scan.tif" gives
    // "scan".
    return safeFileName(documentTitle(docs, docs.currentRow()), QFileInfo(file).completeBaseName());
}

core::CurrentDocRows currentDocRows(const db::Recordset& folder, const DocumentGridModel& docs,
                                    const db::Recordset& paths) {
    core::CurrentDocRows rows;
    // Each step returns early, so the struct is filled only as far as rows exist: no folder row
    // leaves every field at its default, and no list row leaves only mainID set.
    if (!hasCurrentRow(folder)) return rows;
    rows.mainID = folder.value(0).toInt();
    if (!docs.hasCurrentRow()) return rows;
    rows.docID = docs.value(0).toInt();
    // Paths and the archived flag come from the paths row only when it has a current row; docID is
    // set either way.
    if (hasCurrentRow(paths)) {
        const core::StoredFileRow file = core::storedFileRow(paths);
        rows.imagePath = file.imagePath;
        rows.archPath = file.archPath;
        rows.archived = file.archived;
    }
    return rows;
}

} // namespace mirl::workspace
