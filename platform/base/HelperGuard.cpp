// Stands between the program and each helper it runs, with its watch: the
// reapers of all the helper starts, gone with the program, with everything
// below them.

#include "platform/base/ChildSide.h"

int main(int argc, char** argv) {
    return mirl::childside::guardMain(argc, argv);
}
