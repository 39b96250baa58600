#pragma once
// What a message list is given of a sender, subject, date or name: no more
// than the widest column shows, ending in "…" when cut (a row's text is laid
// out whole on every repaint, however little of it shows). The mail reader's
// answer cuts attachment names and To addresses the same way.

#include <QString>

namespace mirl::mail {

constexpr qsizetype kListText = 512;
QString listText(const QString& text);
// A file name cut the same way, but its extension (a dot and up to 16
// letters or digits) kept after the "…": what a saved attachment is named by.
QString listFileName(const QString& name);

} // namespace mirl::mail
