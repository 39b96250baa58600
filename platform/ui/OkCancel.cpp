/*
 * Builds a dialog's OK and Cancel buttons and their right-aligned row; row() returns a layout
 * without a parent, which the caller must add.
 */
#include "platform/ui/OkCancel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace mirl::ui {

QHBoxLayout* OkCancel::row() const {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

OkCancel okCancelButtons(QDialog* dialog, std::function<void()> onOK, std::function<void()> onCancel,
                         const OkCancelOptions& options) {
    OkCancel b;
    b.ok = new QPushButton(options.okCaption, dialog);
    b.ok->setObjectName(options.okName);
    b.cancel = new QPushButton(options.cancelCaption, dialog);
    b.cancel->setObjectName(options.cancelName);
    // Turned off on both so that getting the focus never makes either button the default; the
    // defaultButton choice below then holds.
    if (!options.autoDefault) {
        b.ok->setAutoDefault(false);
        b.cancel->setAutoDefault(false);
    }
    if (options.defaultButton == OkCancelOptions::Default::Ok)
        b.ok->setDefault(true);
    else if (options.defaultButton == OkCancelOptions::Default::Cancel)
        b.cancel->setDefault(true);
    // The dialog is the context object, so these connections end when the dialog is destroyed.
    QObject::connect(b.ok, &QPushButton::clicked, dialog, std::move(onOK));
    if (onCancel)
        QObject::connect(b.cancel, &QPushButton::clicked, dialog, std::move(onCancel));
    else
        QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

} // namespace mirl::ui
