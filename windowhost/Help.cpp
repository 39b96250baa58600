/*
 * Keeps the help file's path in one variable of this file and opens that file in the desktop's
 * browser through xdg-open. The start-up sets the path with setHelpFile, usually to what
 * defaultHelpFile builds; defaultHelpFile only builds the path and sets nothing. Until a path is
 * set, ShowHelpFile only reports the file as missing.
 */
#include "windowhost/Help.h"

#include "platform/base/DesktopHelper.h"
#include "platform/base/Folders.h"
#include "platform/ui/Prompt.h"

#include <QFileInfo>

namespace mirl::windowhost {
namespace {
QString g_helpFile;
}

QString HelpFile() {
    return g_helpFile;
}
void setHelpFile(const QString& path) {
    g_helpFile = path;
}

QString defaultHelpFile() {
    return folders::programFolder() + QStringLiteral("/Help/Mirl2004.html");
}

void ShowHelpFile() {
    const QString file = g_helpFile;
    // An empty path is reported as "(none)". A path that names a folder or nothing fails isFile
    // and is reported the same way.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ui::MsgBox(QStringLiteral("The help file %1 is missing.")
                       .arg(file.isEmpty() ? QStringLiteral("(none)") : file),
                   ui::vbOKOnly | ui::vbExclamation);
        return;
    }
    // xdg-open starts whether or not a program is set up for the file: its
    // end says whether the page was shown.
    const auto cannot = [file](const QString& reason) {
        ui::MsgBox(QStringLiteral("The help file %1 could not be shown: %2.").arg(file, reason),
                   ui::vbOKOnly | ui::vbExclamation);
    };
    // Two failures reach `cannot`: a false return when xdg-open did not start at all, and the
    // callback, which turns the helper's failed end into a reason.
    if (!desktop::startHelper(QStringLiteral("xdg-open"), {QFileInfo(file).absoluteFilePath()},
                              [cannot](const desktop::HelperFailure& f) { cannot(desktop::helperReason(f)); }))
        cannot(QStringLiteral("xdg-open could not be started"));
}

} // namespace mirl::windowhost
