#include "workflow/frmAddressBook.h"

#include "platform/base/MirlError.h"
#include "platform/ui/ModalRunner.h"
#include "workflow/WorkflowClient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::workflow {

frmAddressBook::frmAddressBook(const AddressBook& book, const QString& title, QWidget* parent)
    : QDialog(parent), book_(book) {
    setObjectName(QStringLiteral("frmAddressBook"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const int em = fontMetrics().averageCharWidth();

    auto* outer = new QVBoxLayout(this);
    lstEntries = new QTreeWidget;
    lstEntries->setRootIsDecorated(false);
    lstEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstEntries->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("E-mail Address")});
    lstEntries->setColumnWidth(0, em * 28);
    lstEntries->setMinimumSize(em * 64, fontMetrics().height() * 14);
    for (const Recipient& r : book.entries()) {
        auto* item = new QTreeWidgetItem(lstEntries, {r.name, r.address});
        item->setToolTip(1, r.address);
    }
    outer->addWidget(lstEntries, 1);

    auto* toRow = new QHBoxLayout;
    cmdTo = new QPushButton(QStringLiteral("T&o ->"));
    txtTo = new QLineEdit;
    toRow->addWidget(cmdTo);
    toRow->addWidget(txtTo, 1);
    outer->addLayout(toRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOK = new QPushButton(QStringLiteral("OK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"));
    cmdOK->setDefault(true);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    outer->addLayout(buttons);

    connect(cmdTo, &QPushButton::clicked, this, [this] { cmdToClick(); });
    connect(lstEntries, &QTreeWidget::itemDoubleClicked, this, [this] { cmdToClick(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void frmAddressBook::cmdToClick() {
    QStringList names;
    const QString current = txtTo->text().trimmed();
    if (!current.isEmpty()) names << current;
    for (int i = 0; i < lstEntries->topLevelItemCount(); ++i)
        if (lstEntries->topLevelItem(i)->isSelected()) names << lstEntries->topLevelItem(i)->text(0);
    txtTo->setText(names.join(QStringLiteral("; ")));
}

PickedRecipients frmAddressBook::picked() const {
    PickedRecipients out;
    for (const QString& n : txtTo->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (n.trimmed().isEmpty()) continue;
        if (const auto r = book_.resolve(n)) {
            out.recipients << *r;
        } else {
            out.allResolved = false;
            out.recipients << Recipient{n.trimmed(), QString()};
        }
    }
    return out;
}

PickedRecipients frmAddressBook::pick(const AddressBook& book, const QString& title, QWidget* owner) {
    frmAddressBook dialog(book, title, owner);
    if (ui::execModal(dialog) != QDialog::Accepted)
        throw MirlError(err::UserCancel, QStringLiteral("AddressBook"),
                        QStringLiteral("The user cancelled."));
    return dialog.picked();
}

} // namespace mirl::workflow
