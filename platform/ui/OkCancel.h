#pragma once
// The OK and Cancel pair a dialog ends with: two push buttons named cmdOK and
// cmdCancel, OK the default button (Enter presses it), OK running the
// window's own step and Cancel rejecting the dialog as Escape does, unless
// the window gives Cancel a step of its own. The window places the buttons;
// row() is the usual place, a row aligned right.

#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace mirl::ui {

struct OkCancel {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;

    // A new row: a stretch, then OK and Cancel.
    QHBoxLayout* row() const;
};

// Both buttons, made in this order (so the tab order is OK, Cancel) as
// children of `dialog`.
OkCancel okCancelButtons(QDialog* dialog, std::function<void()> onOK, std::function<void()> onCancel = {},
                         const QString& okCaption = QStringLiteral("OK"),
                         const QString& cancelCaption = QStringLiteral("Cancel"));

} // namespace mirl::ui
