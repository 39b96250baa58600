#include "platform/directory/AccountName.h"

#include <QList>
#include <QStringDecoder>
#include <QStringView>

namespace mirl::directory {

namespace {

bool refusedInName(char32_t c) {
    if (QChar::isNonCharacter(c) || QChar::isSurrogate(c) || c == QChar::ReplacementCharacter) return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isAccountName(const QString& name) {
    // A character takes one or two UTF-16 units.
    if (name.isEmpty() || name.size() > 2 * qsizetype(kMaxAccountName)) return false;
    int count = 0;
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (++count > kMaxAccountName || refusedInName(c)) return false;
    }
    return true;
}

QString accountNameOf(const QByteArray& raw) {
    // Longer bytes hold more characters than a name may have.
    if (raw.size() > qsizetype(kMaxAccountName) * 4) return QString();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(raw);
    if (utf8.hasError() || !isAccountName(name)) return QString();
    return name;
}

QString plainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false; // a blank is owed before the next character kept
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (QChar::isNonCharacter(c) || QChar::isSurrogate(c)) continue;
        const QChar::Category k = QChar::category(c);
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && c != U' ') out += QLatin1Char(' ');
        blank = false;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace mirl::directory
