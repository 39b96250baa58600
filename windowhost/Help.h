#pragma once
// The program's help: HTML pages below the program folder, opened in the
// user's browser.

#include <QString>

namespace mirl::windowhost {

// The help file of the running program; empty until the start-up sets it.
QString HelpFile();
void setHelpFile(const QString& path);
// <program folder>/Help/Mirl2004.html
QString defaultHelpFile();

// Opens the help file at its default topic. A missing file or a desktop
// that cannot open it is reported in a message box.
void ShowHelpFile();

} // namespace mirl::windowhost
