#include "workspace/OutputFiles.h"

#include "core/Link.h"
#include "core/records/FolderRecords.h"
#include "core/store/DocumentFiles.h"
#include "core/store/StoreCopies.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "workspace/DocumentGridModel.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace mirl::workspace {

namespace {

// A value of a body line, dates as the windows show them.
QString bodyText(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    return v.toString();
}

} // namespace

core::DocumentFile documentFile(core::Link& link, const core::FileTrees& trees, qint32 docID) {
    const std::optional<core::StoredFileRow> row = core::firstFileRow(link.sharedConn(), docID);
    if (!row || row->imagePath.isEmpty()) return {};
    return core::resolveDocumentFile(trees, *row);
}

QString leftOutLine(qint32 docID, const core::DocumentFile& file) {
    return core::leftOutLine(QStringLiteral("Document %1").arg(docID), file);
}

OpenedFolderFiles openFolderFiles(core::Link& link, qint32 mainID) {
    OpenedFolderFiles out;
    const core::FileTrees trees = core::fileTrees(link);
    for (const qint32 docID : core::folderDocumentIds(link.sharedConn(), mainID)) {
        core::DocumentFile file = documentFile(link, trees, docID);
        if (file.ok())
            out.files << std::move(file);
        else if (!file.refusal.isEmpty())
            out.leftOut << leftOutLine(docID, file);
    }
    return out;
}

QStringList copyFolderFiles(const QList<core::DocumentFile>& files, const QString& staging, const QString& source) {
    QStringList copies;
    for (const core::DocumentFile& file : files) {
        const QString copy =
            QStringLiteral("%1/File-%2.%3").arg(staging).arg(copies.size() + 1).arg(QFileInfo(file.path).suffix());
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) QFile::remove(copy);
        try {
            core::copyOpenedFile(file.fd(), file.path, copy);
        } catch (const MirlError& e) {
            throw MirlError(err::PathFileAccess, source,
                            QStringLiteral("Cannot copy %1 to %2: %3").arg(file.path, copy, e.description()));
        }
        copies << copy;
    }
    return copies;
}

QString folderValues(const db::Recordset& folder) {
    if (!folder.isOpen() || folder.bof() || folder.eof()) return {};
    QString text;
    for (int i = 1; i < folder.fieldCount(); ++i) {
        if (!text.isEmpty()) text += QLatin1Char('\r');
        text += folder.field(i).name + QStringLiteral(": ") + bodyText(folder.value(i));
    }
    return text;
}

QString documentValues(const DocumentGridModel& docs) {
    if (!docs.hasCurrentRow() || docs.value(0).toString().isEmpty()) return {};
    const int columns = docs.columnCount();
    const int from = columns < 15 ? 2 : 1;
    const int to = columns < 15 ? columns - 1 : 14;
    const int row = docs.currentRow();
    QString text;
    for (int c = from; c <= to; ++c)
        text += docs.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QStringLiteral(": ") +
                docs.data(docs.index(row, c), Qt::DisplayRole).toString() + QLatin1Char('\r');
    return text;
}

QString documentTitle(const DocumentGridModel& docs, int row) {
    if (row < 0 || row >= docs.rowCount()) return {};
    for (int c = 2; c < docs.columnCount(); ++c) {
        const QString value = docs.data(docs.index(row, c), Qt::DisplayRole).toString().trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString folderTitle(const db::Recordset& folder) {
    if (!folder.isOpen() || folder.bof() || folder.eof()) return {};
    for (int i = 1; i < folder.fieldCount(); ++i) {
        const QString value = bodyText(folder.value(i)).trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString safeFileName(const QString& title, const QString& fallback) {
    QString name;
    for (const QChar c : title) {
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
    name = name.simplified();
    // Dots at the start hide a file; at the end some systems drop them.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front() == QLatin1Char(' ')))
        name.remove(0, 1);
    if (name.size() > 100) name.truncate(100);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back() == QLatin1Char(' ')))
        name.chop(1);
    return name.isEmpty() ? fallback : name;
}

} // namespace mirl::workspace
