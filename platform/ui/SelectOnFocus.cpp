/*
 * Installs event filters that the watched line edit owns: one selects all the text on focus-in,
 * and the other trims blanks on focus-out. Both return false, so the edit still handles every
 * event itself.
 */
#include "platform/ui/SelectOnFocus.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace mirl::ui {
namespace {

class SelectAllFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
                edit->selectAll();
                // A mouse click places the cursor after the focus arrives.
                QTimer::singleShot(0, edit, [edit] {
                    if (edit->hasFocus()) edit->selectAll();
                });
            }
        }
        return false;
    }
};

class TrimFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut)
            if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && edit->text() != edit->text().trimmed())
                edit->setText(edit->text().trimmed());
        return false;
    }
};

} // namespace

void trimOnFocusOut(QLineEdit* edit) { edit->installEventFilter(new TrimFilter(edit)); }

void selectAllOnFocus(QLineEdit* edit) { edit->installEventFilter(new SelectAllFilter(edit)); }

} // namespace mirl::ui
