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
                         const QString& okCaption, const QString& cancelCaption) {
    OkCancel b;
    b.ok = new QPushButton(okCaption, dialog);
    b.ok->setObjectName(QStringLiteral("cmdOK"));
    b.ok->setDefault(true);
    b.cancel = new QPushButton(cancelCaption, dialog);
    b.cancel->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(b.ok, &QPushButton::clicked, dialog, std::move(onOK));
    if (onCancel)
        QObject::connect(b.cancel, &QPushButton::clicked, dialog, std::move(onCancel));
    else
        QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

} // namespace mirl::ui
