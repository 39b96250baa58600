#pragma once
// The console's 16 x 16 pictures and the log-in dialog's picture, drawn at
// run time so that the program ships no image files.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace mirl::admin {

// By key: "StarYellow", "Auth", "User", "UserDisabled", "Group", "FolEnable",
// "FolDisable", "Time", "TimeX", "FolTime". An unknown key gives no icon.
QIcon adminIcon(const QString& key);

// The picture in the log-in dialog's upper left.
QPixmap loginPicture(int width, int height);

} // namespace mirl::admin
