/*
 * Maps custom field numbers to profile attribute numbers, turns security codes into names and
 * parses them back from a name or a single letter, and applies the search rule as a
 * case-insensitive prefix match.
 */
#include "platform/imanage/ImObjects.h"

namespace mirl::imanage {

int attr::custom(int n) {
    // Custom fields 1 to 12 map to 25 to 36; for example 3 gives 24 + 3 = 27, while 13 falls
    // through to 0.
    if (n >= 1 && n <= 12)
        return 24 + n;
    if (n == 29)
        return Custom29;
    if (n == 30)
        return Custom30;
    return 0;
}

QString security::name(int code) {
    switch (code) {
    case Inherit:
        return QStringLiteral("Inherit");
    case Public:
        return QStringLiteral("Public");
    case View:
        return QStringLiteral("View");
    case Private:
        return QStringLiteral("Private");
    default:
        return {};
    }
}

int security::fromText(const QString& text) {
    const QString t = text.trimmed();
    for (int code : {Inherit, Public, View, Private}) {
        // A one-letter text matches when its upper case equals the code read as a character, so
        // "x" gives Private (88).
        if (t.compare(name(code), Qt::CaseInsensitive) == 0 ||
            (t.size() == 1 && t.at(0).toUpper() == QChar(code)))
            return code;
    }
    return 0;
}

bool matchesPattern(const QString& name, const QString& pattern) {
    return name.startsWith(pattern, Qt::CaseInsensitive);
}

} // namespace mirl::imanage
