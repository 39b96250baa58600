#pragma once
// What the two message windows share: the row of a message list and the
// workspace whose current document a saved message fills.

#include "platform/mail/ListText.h"

#include <QTreeWidgetItem>

#include <functional>

namespace mirl::core {
class WorkspaceView;
}
namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::workflow {

// A message list row: the date column orders by the date kept under
// `dateRole`, every other column by its text (case ignored).
class MessageListItem : public QTreeWidgetItem {
public:
    MessageListItem(int dateColumn, int dateRole) : dateColumn_(dateColumn), dateRole_(dateRole) {}
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    int dateColumn_;
    int dateRole_;
};

// What a list column is given of a sender, subject or date (ListText.h).
using mail::kListText;
using mail::listText;

// A message that could not be read for the list: its name column says so
// (kUnreadable), its subject column why, and every column's tool tip both
// (unreadableTip); its other columns show what is known.
inline constexpr char16_t kUnreadable[] = u"(cannot be listed)";
QString unreadableTip(const QString& why);

// The main window's workspace, looked up when a save needs it (none when it
// is not open).
std::function<core::WorkspaceView*()> workspaceOf(windowhost::MainCommands& main);

} // namespace mirl::workflow
