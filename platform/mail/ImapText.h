#pragma once
// What the IMAP readers share: how they fail and the small readings of an
// answer's text.

#include "platform/base/MirlError.h"
#include "platform/mail/MailStore.h"

#include <QByteArray>
#include <QString>

namespace mirl::mail::imaptext {

inline const QString kImapTextSource = QStringLiteral("ImapStore");

[[noreturn]] inline void failed(const QString& what) {
    throw MirlError(err::StoreFailure, kImapTextSource, what);
}

[[noreturn]] inline void malformed(const char* what) {
    failed(QStringLiteral("The mail server sent a malformed answer (%1).").arg(QLatin1String(what)));
}

inline QString tooDeeply() {
    return QStringLiteral("The mail server's answer is nested too deeply.");
}

inline QString megabytes(qint64 bytes) {
    return bytes >= (1 << 20) ? QStringLiteral("%1 MB").arg(bytes >> 20) : QStringLiteral("%1 bytes").arg(bytes);
}

// Blocks a literal is read in: large, so a big message takes few reads;
// lines are read ahead in smaller ones.
inline constexpr qint64 kBlock = 4 << 20;
inline constexpr qint64 kLineBlock = 16 << 10;

// The size written in "{digits}" (digits from `from` to `to`): leading
// zeros count for nothing; -1 past any size a limit allows.
inline qint64 literalSize(const QByteArray& s, qsizetype from, qsizetype to) {
    while (from < to && s[from] == '0')
        ++from;
    if (to - from > 18) return -1;
    qint64 n = 0;
    for (qsizetype i = from; i < to; ++i)
        n = n * 10 + (s[i] - '0');
    return n;
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first word of a response, upper case.
inline QByteArray firstWord(const QByteArray& text) {
    const qsizetype end = text.indexOf(' ');
    return (end < 0 ? text : text.left(end)).trimmed().toUpper();
}

} // namespace mirl::mail::imaptext
