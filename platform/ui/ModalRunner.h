#pragma once
// Showing a dialog modally through one hook. Windows that a caller shows
// from inside another library (a connector's own dialogs) call execModal, so
// a test can play the user instead of blocking in the dialog's loop.

#include <functional>

class QDialog;

namespace mirl::ui {

// Plays the user: does with the shown dialog what the test needs and
// returns its result code, as QDialog::exec would.
using ModalHandler = std::function<int(QDialog&)>;

// Runs the handler in force, else the dialog's own modal loop.
int execModal(QDialog& dialog);
// Installs a handler (empty restores the dialog's own loop); returns the
// previous one.
ModalHandler setModalHandler(ModalHandler handler);

// Shows a dialog that answers with a value of its own (its answer(), read
// once the modal loop is over) and returns that answer.
template <class Dialog> auto askModal(Dialog& dialog) {
    execModal(dialog);
    return dialog.answer();
}

} // namespace mirl::ui
