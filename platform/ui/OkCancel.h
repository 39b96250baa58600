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

// What differs between windows: captions, the buttons' names, which one
// Enter presses, and whether a button that gets the focus takes over Enter.
struct OkCancelOptions {
    enum class Default { Ok, Cancel, None };

    QString okCaption = QStringLiteral("OK");
    QString cancelCaption = QStringLiteral("Cancel");
    QString okName = QStringLiteral("cmdOK");
    QString cancelName = QStringLiteral("cmdCancel");
    // None: the dialog's own rule (the first push button after the focus).
    Default defaultButton = Default::Ok;
    // false: neither button becomes the default by getting the focus, so a
    // window that moves its default later keeps Enter where it put it.
    bool autoDefault = true;
};

// Both buttons, made in this order (so the tab order is OK, Cancel) as
// children of `dialog`.
OkCancel okCancelButtons(QDialog* dialog, std::function<void()> onOK, std::function<void()> onCancel = {},
                         const OkCancelOptions& options = {});

} // namespace mirl::ui
