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
    // A byte-order mark at the start is part of the name, and refuses it: a
    // decoder that drops it would list "\uFEFFadmin" as "admin".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = utf8.decode(raw);
    if (utf8.hasError() || !isAccountName(name)) return QString();
    return name;
}

QString plainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false; // a blank is owed before the next character kept
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        if (QChar::isNonCharacter(code) || QChar::isSurrogate(code)) {
            i += units - 1;
            continue;
        }
        const QChar::Category k = QChar::category(code);
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && code != U' ') out += QLatin1Char(' ');
        blank = false;
        out += QStringView(text).mid(i, units);
        i += units - 1;
    }
    return out;
}

} // namespace mirl::directory
