#include "docushare/Transfers.h"

#include "docushare/Log.h"

namespace mirl::docushare {

void Transfers::ListView1_OLEDragDrop() {
    notBuilt("ListView1_OLEDragDrop");
}

void Transfers::MirlTV_OLEDragDrop(QTreeWidgetItem*) {
    notBuilt("MirlTV_OLEDragDrop");
}

} // namespace mirl::docushare
