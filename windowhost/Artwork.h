#pragma once
// The product picture of the splash and about windows and the toolbar
// images, drawn at run time so that the program ships no image files.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace mirl::windowhost {

// The product picture at the given size, with the program title on it.
QPixmap productPicture(int width, int height, const QString& title);

// Image of a toolbar button by its key: the main window's ("AddFolder",
// "Select", "Search", "DocuShare", "SharePoint2"), the document workspace's
// ("Print", "Annotate", "RotateLeft", ... "MirlVault") and "Calendar".
QIcon toolbarIcon(const QString& key);

} // namespace mirl::windowhost
