/*
 * Forwards the output commands' requests for modal windows, the DocuShare window, named commands
 * and the owner window to the main window's command interface, held by reference.
 */
#include "workspace/OutputView.h"

#include "windowhost/ChildHost.h"
#include "windowhost/MainCommands.h"

namespace mirl::workspace {

int OutputView::showMainModal(const QString& name, const std::function<void(QWidget*)>& prepare) {
    return main_.ShowModal(name, prepare);
}

void OutputView::showDocuShare() {
    main_.ShowDocuShare();
}

void OutputView::runMainCommand(const QString& name) {
    main_.RunCommand(name);
}

QWidget* OutputView::ownerWindow() {
    return main_.childHost().ownerWindow();
}

} // namespace mirl::workspace
