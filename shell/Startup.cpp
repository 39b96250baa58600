#include "shell/Startup.h"

#include "core/store/ImageStore.h"
#include "core/Session.h"
#include "core/pages/WorkingCopies.h"
#include "platform/base/Folders.h"
#include "platform/imaging/OutputFile.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/Help.h"
#include "windowhost/Log.h"
#include "windowhost/Services.h"
#include "platform/instance/SingleInstance.h"
#include "windowhost/Outcomes.h"

#include <QFileInfo>

namespace mirl::shell {
namespace {
// The start-up error that ends the program without a message.
constexpr long kSilentEnd = 40002;
} // namespace

QString viewerSetupProgram() {
    return folders::programFolder() + QStringLiteral("/client/viewersetup");
}

QString viewerSetupMarker() {
    return settings::Registry::machineDir() + QStringLiteral("/MirlVwInst.txt");
}

QStringList viewerSetupArguments() {
    return {QStringLiteral("/s"), QStringLiteral("/v\"/qn\"")};
}

bool Main(core::Session& s, SingleInstance& instance, const std::function<void()>& showSplash) {
    try {
        // Its working files, and the instance's socket where the session has
        // no folder for it, are kept in the private temporary folder: one
        // another account made first ends the start, in words.
        if (!ui::privateTempReady()) {
            windowhost::services().endProgram(1);
            return false;
        }

        // One instance per program, user and desktop session.
        if (instance.claim() == SingleInstance::Claim::Running) {
            ActivatePrevInstance(instance);
            return false;
        }

        // The viewer's client set-up, silently, until its marker exists.
        if (windowhost::isViewer() && !QFileInfo::exists(viewerSetupMarker())) {
            const QString setup = viewerSetupProgram();
            if (QFileInfo(setup).isFile() &&
                !windowhost::services().startDetached(setup, viewerSetupArguments()))
                throw MirlError(QFileInfo(setup).isExecutable() ? err::InvalidProcedureCall
                                                                : err::PermissionDenied,
                                QStringLiteral("Main"), QStringLiteral("Cannot start %1").arg(setup));
        }

        // Values that start empty.
        s.handover.CurrentMainID = 0;
        s.handover.CurrentDocID = 0;
        s.rights.ReLogin = false;
        s.handover.IdleState.LastX = 0;
        s.handover.IdleState.LastY = 0;

        // The work folder; without it the program ends after the box.
        s.link.WorkTempPath = folders::privateTempSub(QStringLiteral("MirlTemp"));
        // Files left by an earlier run go; the folder stays.
        windowhost::settle(core::DeleteFiles(s.link.WorkTempPath));
        // Working copies a crashed run left behind, and the working folders
        // of runs that were killed.
        core::CleanWorkingCopies(s.link);
        folders::removeStaleWorkFolders();
        // Temporary files of saves that runs killed halfway left beside
        // their page files (never one a running program writes).
        imaging::OutputFile::removeAbandonedOfEndedRuns();

        // Both editions share the help pages.
        windowhost::setHelpFile(windowhost::defaultHelpFile());

        // The first Open-file dialog of the run, and no forced settings panel.
        s.handover.FirstFileDialog = true;
        s.rights.ForceAdminPanel = false;

        // The splash, which shows the main window when it closes.
        if (showSplash) showSplash();
        return true;
    } catch (...) {
        const MirlError e = windowhost::currentError();
        if (e.number() != kSilentEnd)
            ui::MsgBox(QStringLiteral("%1 %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
        windowhost::services().endProgram(1);
        return false;
    }
}

void ActivatePrevInstance(SingleInstance& instance) {
    if (!instance.handOver()) qCWarning(lcShell) << "the running instance could not be told to show itself";
    windowhost::services().endProgram(0);
}

void CheckTempFolder(core::Link& link) {
    try {
        link.SystemTempPath = folders::privateTemp();
    } catch (const MirlError& e) {
        qCWarning(lcShell) << e.description();
        link.SystemTempPath.clear();
    }
    if (link.SystemTempPath.isEmpty()) {
        ui::MsgBox(QStringLiteral("Please create a Temp environment variable."),
                   ui::vbOKOnly | ui::vbExclamation);
        windowhost::services().endProgram(1);
    }
}

} // namespace mirl::shell
