#include "search/Pattern.h"

#include "platform/db/CaseFold.h"
#include "platform/db/SqlDialect.h"

namespace mirl::search {

QChar foldCase(QChar c) {
    return c.isSurrogate() ? c : QChar(char16_t(db::foldCase(char32_t(c.unicode()))));
}

QList<PatternToken> parsePattern(const QString& pattern) {
    QList<PatternToken> tokens;
    const int n = int(pattern.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        PatternToken t;
        if (c == QLatin1Char('%')) {
            // Runs of "%" mean the same as one.
            if (!tokens.isEmpty() && tokens.last().kind == PatternToken::AnyRun) continue;
            t.kind = PatternToken::AnyRun;
        } else if (c == QLatin1Char('_')) {
            t.kind = PatternToken::AnyOne;
        } else if (c == QLatin1Char('[')) {
            int j = i + 1;
            const bool negated =
                j < n && (pattern.at(j) == QLatin1Char('!') || pattern.at(j) == QLatin1Char('^'));
            if (negated) ++j;
            const int close = int(pattern.indexOf(QLatin1Char(']'), j));
            if (close <= j) { // no "]" or an empty set: an ordinary "["
                t.ch = c;
            } else {
                t.kind = PatternToken::Set;
                t.negated = negated;
                for (int k = j; k < close; ++k) {
                    const QChar from = foldCase(pattern.at(k));
                    if (k + 2 < close && pattern.at(k + 1) == QLatin1Char('-')) {
                        const QChar to = foldCase(pattern.at(k + 2));
                        // A range written backwards means the same range.
                        t.ranges.append(from <= to ? qMakePair(from, to) : qMakePair(to, from));
                        k += 2;
                    } else {
                        t.ranges.append({from, from});
                    }
                }
                i = close;
            }
        } else {
            t.ch = foldCase(c);
        }
        tokens.append(t);
    }
    return tokens;
}

bool hasSet(const QList<PatternToken>& tokens) {
    for (const PatternToken& t : tokens)
        if (t.kind == PatternToken::Set) return true;
    return false;
}

namespace {

bool matchesOne(const PatternToken& t, QChar c) {
    switch (t.kind) {
    case PatternToken::AnyOne:
        return true;
    case PatternToken::Literal:
        return t.ch == c;
    case PatternToken::Set: {
        bool in = false;
        for (const auto& [from, to] : t.ranges)
            if (c >= from && c <= to) {
                in = true;
                break;
            }
        return in != t.negated;
    }
    case PatternToken::AnyRun:
        break;
    }
    return false;
}

} // namespace

bool likeMatches(const QString& value, const QString& pattern) {
    // Folded whole first: a letter beyond the first plane is two QChars.
    const QList<PatternToken> tokens = parsePattern(db::foldCase(pattern));
    const QString folded = db::foldCase(value);
    // Greedy match with one back-track point, enough for single-character tokens.
    qsizetype v = 0, t = 0, starT = -1, starV = 0;
    const qsizetype nv = folded.size(), nt = tokens.size();
    while (v < nv) {
        if (t < nt && tokens.at(t).kind == PatternToken::AnyRun) {
            starT = t++;
            starV = v;
        } else if (t < nt && matchesOne(tokens.at(t), folded.at(v))) {
            ++t;
            ++v;
        } else if (starT >= 0) {
            t = starT + 1;
            v = ++starV;
        } else {
            return false;
        }
    }
    while (t < nt && tokens.at(t).kind == PatternToken::AnyRun)
        ++t;
    return t == nt;
}

namespace {

// A set as GLOB reads it. GLOB takes a "-" between two members for a range
// (a lone "-" only first or last) and a "^" first for a negation, so the
// members go in an order where neither can happen: ranges, then ranges that
// start with "-" (after a range or first, where "-" stands for itself), then
// single characters, "^" after them and a lone "-" last.
QString globSet(const PatternToken& t) {
    const QChar dash = QLatin1Char('-'), caret = QLatin1Char('^');
    QList<QPair<QChar, QChar>> members;
    for (const auto& [from, to] : t.ranges) {
        // Unnegated, a range from "^" is "^" and the range after it.
        if (!t.negated && from == caret && to != caret) {
            members.append({caret, caret});
            members.append({QChar(caret.unicode() + 1), to});
        } else {
            members.append({from, to});
        }
    }
    QString ranges, dashRanges, singles;
    bool hasCaret = false, hasDash = false;
    for (const auto& [from, to] : members) {
        if (from != to) (from == dash ? dashRanges : ranges) += QString(from) + dash + to;
        else if (from == dash) hasDash = true;
        else if (from == caret) hasCaret = true;
        else singles += from;
    }
    QString body = ranges + dashRanges + singles;
    if (!t.negated && body.isEmpty() && hasCaret) {
        if (!hasDash) return QString(caret); // the set of "^" alone
        return QStringLiteral("[-^]");
    }
    if (hasCaret) body += caret;
    if (hasDash) body += dash;
    return QLatin1Char('[') + (t.negated ? QString(caret) : QString()) + body + QLatin1Char(']');
}

} // namespace

QString toSqliteGlob(const QList<PatternToken>& tokens) {
    QString out;
    for (const PatternToken& t : tokens) {
        switch (t.kind) {
        case PatternToken::AnyRun:
            out += QLatin1Char('*');
            break;
        case PatternToken::AnyOne:
            out += QLatin1Char('?');
            break;
        case PatternToken::Literal:
            // GLOB's own wildcards stand for themselves inside a set.
            if (t.ch == QLatin1Char('*') || t.ch == QLatin1Char('?') || t.ch == QLatin1Char('['))
                out += QLatin1Char('[') + t.ch + QLatin1Char(']');
            else
                out += t.ch;
            break;
        case PatternToken::Set:
            out += globSet(t);
            break;
        }
    }
    return out;
}

namespace {

// A character as a regular expression atom: punctuation escaped (a
// backslash before a non-alphanumeric character always means the character).
QString regexChar(QChar c) {
    const ushort u = c.unicode();
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u > 127;
    return plain ? QString(c) : QStringLiteral("\\") + c;
}

} // namespace

QString toPostgresRegex(const QList<PatternToken>& tokens) {
    QString out = QStringLiteral("^");
    for (const PatternToken& t : tokens) {
        switch (t.kind) {
        case PatternToken::AnyRun:
            out += QStringLiteral(".*");
            break;
        case PatternToken::AnyOne:
            out += QLatin1Char('.');
            break;
        case PatternToken::Literal:
            out += regexChar(t.ch);
            break;
        case PatternToken::Set:
            out += QLatin1Char('[');
            if (t.negated) out += QLatin1Char('^');
            for (const auto& [from, to] : t.ranges) {
                out += regexChar(from);
                if (to != from) out += QLatin1Char('-') + regexChar(to);
            }
            out += QLatin1Char(']');
            break;
        }
    }
    return out + QLatin1Char('$');
}

QString containsCondition(const db::SqlDialect& dialect, const QString& expr, const QString& value,
                          QVariantList& values) {
    const QString pattern = QLatin1Char('%') + value + QLatin1Char('%');
    const QList<PatternToken> tokens = parsePattern(pattern);
    const QString text = QStringLiteral("CAST(%1 AS TEXT)").arg(expr);
    if (dialect.isPostgres()) {
        if (hasSet(tokens)) {
            values << toPostgresRegex(tokens);
            return text + QStringLiteral(" ~* ?");
        }
        // No escape character: a backslash stands for itself.
        values << pattern;
        return text + QStringLiteral(" ILIKE ? ESCAPE ''");
    }
    // SQLite's lower() and LIKE fold ASCII letters only: both sides are
    // folded as the server folds them. LIKE has no escape character unless
    // one is named.
    if (hasSet(tokens)) {
        values << toSqliteGlob(tokens);
        return dialect.lowerCase(text) + QStringLiteral(" GLOB ") + dialect.lowerCase(QStringLiteral("?"));
    }
    values << pattern;
    return dialect.ciLike(text);
}

} // namespace mirl::search
