/*
 * Keeps the help file's path in a file-level variable and opens the file through the desktop's
 * default program.
 */
#include "shell/Help.h"

#include "platform/base/Folders.h"
#include "platform/ui/Prompt.h"
#include "shell/Services.h"

#include <QFileInfo>
#include <QUrl>

namespace mirl::shell {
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
    // An unset path, a path that does not exist and a path naming a folder all bring up the
    // missing-file box. An unset path is shown as "(none)".
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ui::MsgBox(QStringLiteral("The help file %1 is missing.")
                       .arg(file.isEmpty() ? QStringLiteral("(none)") : file),
                   ui::vbOKOnly | ui::vbExclamation);
        return;
    }
    if (!services().openUrl(QUrl::fromLocalFile(file)))
        ui::MsgBox(QStringLiteral("No program on this desktop could open the help file %1.").arg(file),
                   ui::vbOKOnly | ui::vbExclamation);
}

} // namespace mirl::shell
