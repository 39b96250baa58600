// SourcePick: lists, adds, configures and removes the data sources of this
// workstation's data-source store. No arguments.

#include "platform/ui/ModalRunner.h"
#include "setup/SourcePick/ConnectionDialog.h"
#include "setup/SourcePick/frmDSN.h"
#include "setup/common/SetupProgram.h"

int main(int argc, char** argv) {
    using namespace mirl::setup;
    return runSetupProgram(argc, argv, QStringLiteral("SourcePick"), kSourcePickTitle, Instances::One, [] {
        DataLinks links;
        frmDSN main(links);
        // A store that cannot be opened ends the program after its message.
        if (!main.Load()) return 1;
        mirl::ui::execModal(main);
        return 0;
    });
}
