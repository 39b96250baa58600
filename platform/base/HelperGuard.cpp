// Stands between the program and each helper it runs: the reaper of all the
// helper starts, gone with the program, with everything below it.

#include "platform/base/ChildSide.h"

int main(int argc, char** argv) {
    return mirl::childside::guardMain(argc, argv);
}
