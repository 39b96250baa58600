/*
 * Runs the administration program; runAdmin's result is the exit code.
 */
#include "admin/AdminProgram.h"

int main(int argc, char** argv) {
    return mirl::admin::runAdmin(argc, argv);
}
