#include "workspace/DocumentCommands.h"
#include "workspace/Log.h"

namespace mirl::workspace {

void DocumentCommands::AddRec() {
    notBuilt("AddRec");
}

void DocumentCommands::AddNewDoc() {
    notBuilt("AddNewDoc");
}

void DocumentCommands::DelRec() {
    notBuilt("DelRec");
}

void DocumentCommands::DelCurVer() {
    notBuilt("DelCurVer");
}

void DocumentCommands::LoadDocFields() {
    notBuilt("LoadDocFields");
}

void DocumentCommands::cmdUpdateRecClick() {
    notBuilt("cmdUpdateRecClick");
}

void DocumentCommands::cmdDeleteRecClick() {
    notBuilt("cmdDeleteRecClick");
}

void DocumentCommands::mnuNewVerClick() {
    notBuilt("mnuNewVerClick");
}

void DocumentCommands::cmdFindClick() {
    notBuilt("cmdFindClick");
}

} // namespace mirl::workspace
