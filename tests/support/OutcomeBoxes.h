#pragma once
// What an outcome would show, for tests of logic without a window.

#include "core/Outcome.h"

#include <QStringList>

namespace mirl::test {

// Each box of an outcome as "title|style|text", then its open question as
// "?title|style|text".
inline QStringList outcomeBoxes(const core::Outcome& o) {
    QStringList out;
    for (const core::Outcome::Report& r : o.reports())
        out << QStringLiteral("%1|%2|%3").arg(r.box.title).arg(r.box.style).arg(r.box.text);
    if (o.asks() && !o.asksNothing())
        out << QStringLiteral("?%1|%2|%3").arg(o.question().title).arg(o.question().style).arg(o.question().text);
    return out;
}

} // namespace mirl::test
