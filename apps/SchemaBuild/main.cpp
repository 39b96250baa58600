// SchemaBuild: makes the suite's tables in a database of a PostgreSQL server.
// No arguments.

#include "setup/SchemaBuild/frmDbUtility.h"
#include "setup/common/SetupProgram.h"

int main(int argc, char** argv) {
    using namespace mirl::setup;
    return runSetupProgram(argc, argv, QStringLiteral("SchemaBuild"), kSchemaBuildTitle, Instances::One, [] {
        frmDbUtility main;
        main.Load();
        main.exec();
        return 0;
    });
}
