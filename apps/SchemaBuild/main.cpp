// SchemaBuild: makes the suite's tables in a database of a PostgreSQL server.
// No arguments.

#include "platform/ui/ModalRunner.h"
#include "setup/SchemaBuild/frmDbUtility.h"
#include "setup/common/SetupProgram.h"

int main(int argc, char** argv) {
    using namespace mirl::setup;
    return runSetupProgram(argc, argv, QStringLiteral("SchemaBuild"), kSchemaBuildTitle, Instances::One, [] {
        frmDbUtility main;
        main.Load();
        mirl::ui::execModal(main);
        return 0;
    });
}
