#include "platform/ui/ModalRunner.h"

#include <QDialog>

namespace mirl::ui {
namespace {
ModalHandler& current() {
    static ModalHandler h;
    return h;
}
} // namespace

int execModal(QDialog& dialog) {
    // A copy: the handler may install another one while it runs.
    const ModalHandler h = current();
    return h ? h(dialog) : dialog.exec();
}

ModalHandler setModalHandler(ModalHandler handler) {
    ModalHandler previous = std::move(current());
    current() = std::move(handler);
    return previous;
}

} // namespace mirl::ui
