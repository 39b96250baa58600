/*
 * Sorts message list rows, words an unlisted message's tip, and finds the workspace on demand.
 */
#include "workflow/MessageList.h"

#include "core/viewer/WorkspaceView.h"
#include "windowhost/MainCommands.h"

#include <QDateTime>
#include <QTreeWidget>

namespace mirl::workflow {

bool MessageListItem::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    // Dates compare as QDateTime values, so sorting is chronological rather than by the shown
    // text.
    if (column == dateColumn_)
        return data(dateColumn_, dateRole_).toDateTime() < other.data(dateColumn_, dateRole_).toDateTime();
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
}

QString unreadableTip(const QString& why) {
    return listText(QStringLiteral("This message cannot be listed: ") + why);
}

std::function<core::WorkspaceView*()> workspaceOf(windowhost::MainCommands& main) {
    // Captures main by reference, so main must outlive the function; returns null when the loaded
    // window is not a WorkspaceView.
    return [&main]() -> core::WorkspaceView* {
        return dynamic_cast<core::WorkspaceView*>(main.loadedWindow(QStringLiteral("frmMainQV")));
    };
}

} // namespace mirl::workflow
