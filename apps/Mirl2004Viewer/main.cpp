// The programs differ only in their edition.
#include "apps/RegisterAll.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    mirl::apps::registerAllWindows();
    return mirl::shell::runProgram(argc, argv, mirl::windowhost::Edition::MIRL_EDITION);
}
