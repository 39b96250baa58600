/*
 * Cuts a text longer than kListText to its start, an ellipsis and a tail; a file name's tail is
 * its extension.
 */
#include "platform/mail/ListText.h"

namespace mirl::mail {

namespace {

QString cutWithTail(const QString& text, const QString& tail) {
    // With the tail ".pdf", 512 - 1 - 4 keeps 507 characters, so the result is 512 long.
    qsizetype keep = kListText - 1 - tail.size();
    if (text.at(keep - 1).isHighSurrogate()) --keep; // never half a character
    return text.left(keep) + QChar(0x2026) + tail;
}

} // namespace

QString listText(const QString& text) {
    return text.size() <= kListText ? text : cutWithTail(text, QString());
}

QString listFileName(const QString& name) {
    if (name.size() <= kListText) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot >= 0 && name.size() - dot <= 17 ? name.mid(dot) : QString();
    // Any character after the dot that is not a letter or digit drops the extension.
    for (qsizetype i = 1; i < extension.size(); ++i)
        if (!extension.at(i).isLetterOrNumber()) extension.clear();
    return cutWithTail(name, extension);
}

} // namespace mirl::mail
