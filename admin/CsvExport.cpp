/*
 * Writes quoted CSV rows through a QSaveFile, so the target file changes only when commit
 * succeeds.
 */
#include "admin/CsvExport.h"

#include "platform/base/MirlError.h"

namespace mirl::admin {

// Each quote is doubled and the whole value is wrapped in quotes: a"b becomes "a""b".
QString csvField(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

CsvFile::CsvFile(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::WriteOnly))
        throw MirlError(err::PermissionDenied, QStringLiteral("Mirl"),
                        QStringLiteral("Cannot write %1: %2").arg(path, file_.errorString()));
}

void CsvFile::writeRow(const QStringList& values) {
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString& v : values)
        quoted << csvField(v);
    // Rows are written as UTF-8 and ended with CR LF.
    file_.write(quoted.join(QLatin1Char(',')).toUtf8() + "\r\n");
}

void CsvFile::commit() {
    if (!file_.commit())
        throw MirlError(err::PathFileAccess, QStringLiteral("Mirl"),
                        QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
}

// After cancelWriting, commit writes nothing and returns false, which is ignored here, so the
// target keeps its old contents.
void CsvFile::cancel() {
    file_.cancelWriting();
    file_.commit();
}

} // namespace mirl::admin
