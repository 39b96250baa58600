/*
 * Reads the metadata section of a device job template into six name/value slots.
 * readJobTemplateFile checks the file and decodes it from Windows-1252. parseJobTemplate then
 * finds each "[description xrx_dscrpt_metadata]" header and each entry's start marker, and reads
 * keyword lines until the entry ends, as entryOf and endsEntry decide.
 */
#include "imanage/JobTemplate.h"

#include "cipher/Cp1252.h"
#include "platform/base/MirlError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace mirl::imanage {

namespace {

const QString kJobTemplateSource = QStringLiteral("ReadJobTemplate");

bool sameText(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The entry (1..6) whose start marker `t` (trimmed, upper case) is; 0 when none.
int entryOf(const QString& t) {
    // Example: "ENTRY_3{", "FIELD_2{" and "3{" all give 3, since field markers count from 0 and
    // entries from 1.
    for (int k = 1; k <= 6; ++k) {
        const QString n = QString::number(k);
        if (t == QStringLiteral("ENTRY_") + n + QLatin1Char('{') ||
            t == QStringLiteral("FIELD_") + QString::number(k - 1) + QLatin1Char('{') ||
            t == n + QLatin1Char('{'))
            return k;
    }
    return 0;
}

bool endsEntry(int k, const QString& t) {
    // An entry ends at "END" or at the next entry's start marker; entry 6 ends only at "END".
    return t == QLatin1String("END") || (k < 6 && entryOf(t) == k + 1);
}

// The quoted text of `KEY = "text";`, upper case: after "=" skip the blank
// and the opening quote, drop the closing quote and ";". Nothing when the
// line has no "=" or is too short for that.
bool keywordText(const QString& line, QString& out) {
    const QString t = line.trimmed().toUpper();
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    // Example: `MetaDataValue = "ABC";` in upper case puts "=" at 14, so the text starts at 17 and
    // runs 22 - 17 - 2 = 3 characters: "ABC".
    const qsizetype start = eq + 3;
    const qsizetype length = t.size() - start - 2;
    if (length < 0)
        return false;
    out = t.mid(start, length);
    return true;
}

} // namespace

void parseJobTemplate(const QString& text, JobMetaData& meta) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the break after the last line starts no line
    const qsizetype n = lines.size();

    qsizetype i = 0;
    while (i < n) {
        // The header must match the whole untrimmed line, ignoring case.
        if (!sameText(lines[i++], "[description xrx_dscrpt_metadata]"))
            continue;
        qsizetype cur = i;
        while (cur < n && !sameText(lines[cur], "end")) {
            const int k = entryOf(lines[cur].trimmed().toUpper());
            if (k == 0) { // not part of any entry
                ++cur;
                continue;
            }
            QString def;
            QString& name = meta.MetaDataNames[k - 1];
            QString& value = meta.MetaDataValues[k - 1];
            // The start line is read too. The next entry's marker stays at cur, so the loop above
            // handles it.
            while (cur < n && !endsEntry(k, lines[cur].trimmed().toUpper())) {
                const QString& line = lines[cur];
                QString got;
                if (line.contains(QLatin1String("MetaDataFieldName"), Qt::CaseInsensitive) &&
                    keywordText(line, got))
                    name = got;
                if (line.contains(QLatin1String("MetaDataValue"), Qt::CaseInsensitive) &&
                    keywordText(line, got))
                    value = got;
                if (line.contains(QLatin1String("MetaDataDefault"), Qt::CaseInsensitive) &&
                    keywordText(line, got))
                    def = got;
                ++cur;
            }
            // The default fills the slot only when its value is still empty after the entry.
            if (value.isEmpty() && !def.isEmpty())
                value = def;
        }
        // When the section runs to the end of the text, cur is n and i passes n, which ends the
        // loop.
        i = cur + 1; // past the "end"
    }
}

void readJobTemplateFile(const QString& path, JobMetaData& meta) {
    const QFileInfo info(path);
    if (!info.exists())
        throw MirlError(err::FileNotFound, kJobTemplateSource,
                        QStringLiteral("Job template not found: %1").arg(path));
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw MirlError(err::PathFileAccess, kJobTemplateSource,
                        QStringLiteral("Job template cannot be read: %1").arg(path));
    // Reading one byte past the limit tells an oversize file from one of exactly the limit,
    // without reading it all.
    const QByteArray bytes = file.read(kMaxJobTemplateBytes + 1);
    if (bytes.size() > kMaxJobTemplateBytes)
        throw MirlError(
            err::PathFileAccess, kJobTemplateSource,
            QStringLiteral("Job template is larger than %1 bytes: %2").arg(kMaxJobTemplateBytes).arg(path));
    if (bytes.contains('\0'))
        throw MirlError(err::PathFileAccess, kJobTemplateSource,
                        QStringLiteral("Job template is not a text file: %1").arg(path));
    // Every check comes before this call, so a refused file leaves meta untouched.
    parseJobTemplate(cipher::fromCp1252(bytes), meta);
}

} // namespace mirl::imanage
