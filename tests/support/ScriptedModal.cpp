/*
 * Replaces the modal handler, for as long as it lives, so that each dialog shown is matched
 * against the front of a queue of scripted steps. run takes the next step and checks the dialog's
 * object name or class name against it. It then schedules the step on a zero-delay timer, so the
 * step acts inside the dialog's own exec loop and must close it. Unexpected, mismatched or unused
 * dialogs add a test failure instead of aborting the test.
 */
#include "tests/support/ScriptedModal.h"

#include "platform/ui/ModalRunner.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace mirl::test {

ScriptedModal::ScriptedModal() {
    // The handler installed before is kept so the destructor can put it back.
    previous_ = ui::setModalHandler([this](QDialog& d) { return run(d); });
}

ScriptedModal::~ScriptedModal() {
    ui::setModalHandler(previous_);
    if (!steps_.empty())
        ADD_FAILURE() << steps_.size()
                      << " scripted dialog(s) never shown; first: " << steps_.front().name.toStdString();
}

ScriptedModal& ScriptedModal::then(const QString& name, Step step) {
    steps_.push_back({name, std::move(step)});
    return *this;
}

int ScriptedModal::run(QDialog& dialog) {
    ++shown_;
    const QString cls = QString::fromLatin1(dialog.metaObject()->className());
    const QString name = dialog.objectName();
    if (steps_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << cls.toStdString() << " \""
                      << dialog.windowTitle().toStdString() << "\"";
        return QDialog::Rejected;
    }
    Entry e = std::move(steps_.front());
    steps_.pop_front();
    // A name matches the object name, the full class name, or the last part of a namespaced class,
    // so "Confirm" matches a class "ui::Confirm".
    if (!e.name.isEmpty() && e.name != name && e.name != cls &&
        !cls.endsWith(QStringLiteral("::") + e.name)) {
        ADD_FAILURE() << "expected dialog " << e.name.toStdString() << " but " << cls.toStdString() << " \""
                      << dialog.windowTitle().toStdString() << "\" was shown";
        return QDialog::Rejected;
    }
    // The dialog's own loop runs (modality, default button, Escape); the step
    // acts from inside it.
    QPointer<QDialog> d(&dialog);
    // QPointer guards against the dialog being deleted before the timer fires or during the step
    // itself.
    QTimer::singleShot(0, &dialog, [d, step = std::move(e.step), cls] {
        if (!d) return;
        step(*d);
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the step left dialog " << cls.toStdString() << " open";
            d->reject();
        }
    });
    return dialog.exec();
}

} // namespace mirl::test
