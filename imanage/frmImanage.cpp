#include "imanage/frmImanage.h"

#include "imanage/ZorpConstants.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace mirl::imanage {

frmImanage::frmImanage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmImanage"));
    setWindowTitle(QStringLiteral("Upload"));
    cmdICancel = new QPushButton(QStringLiteral("Close"), this);
    cmdICancel->setObjectName(QStringLiteral("cmdICancel"));
    connect(cmdICancel, &QPushButton::clicked, this, &frmImanage::cmdICancel_Click);
    auto* layout = new QHBoxLayout(this);
    layout->addStretch();
    layout->addWidget(cmdICancel);
    layout->setAlignment(cmdICancel, Qt::AlignBottom);
    resize(746, 452); // the window's client area of 11190 x 6780 twips
    Form_Load();
}

void frmImanage::Form_Load() {
    // The design's caption is replaced by the string table's.
    setWindowTitle(regionString(116));
}

void frmImanage::cmdICancel_Click() {
    SaveIManageSettings();
    reject();
}

} // namespace mirl::imanage
