#include "platform/directory/AccountName.h"

#include <QStringDecoder>

namespace mirl::directory {

bool isAccountName(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return false;
    return true;
}

QString accountNameOf(const QByteArray& raw) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(raw);
    if (utf8.hasError() || !isAccountName(name)) return QString();
    return name;
}

} // namespace mirl::directory
