/*
 * Shows a modal list of values for the profile field named in module().ChoiceField and reports the
 * pick through module().ChoiceValue. The constructor lays out the widgets and then runs Form_Load,
 * which clears ChoiceValue, fetches entries and descriptions through ChoiceList::of and fills the
 * list. A single click shows an entry's description. A double click or Select stores the text and
 * closes the dialog.
 */
#include "imanage/frmChoice.h"

#include "imanage/DialogRules.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmImanage.h"
#include "windowhost/Outcomes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mirl::imanage {

frmChoice::frmChoice(frmImanage& owner) : QDialog(&owner) {
    setObjectName(QStringLiteral("frmChoice"));
    setWindowTitle(QStringLiteral("Select a value"));
    lblChoiceDesc = new QLabel(this);
    lblChoiceDesc->setObjectName(QStringLiteral("lblChoiceDesc"));
    lblChoiceDesc->setWordWrap(true);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblChoiceDesc, 0, 0, 1, 2);
    grid->addWidget(List1, 1, 0, 3, 1);
    for (int i = 0; i < 2; ++i) {
        cmdChoice[i] = new QPushButton(this);
        cmdChoice[i]->setObjectName(QStringLiteral("cmdChoice_%1").arg(i));
        cmdChoice[i]->setAutoDefault(false);
        grid->addWidget(cmdChoice[i], 1 + i, 1);
        connect(cmdChoice[i], &QPushButton::clicked, this, [this, i] { cmdChoice_Click(i); });
    }
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    connect(List1, &QListWidget::itemClicked, this, &frmChoice::List1_Click);
    connect(List1, &QListWidget::itemDoubleClicked, this, &frmChoice::List1_DblClick);
    setTabOrder(List1, cmdChoice[0]);
    setTabOrder(cmdChoice[0], cmdChoice[1]);
    resize(290, 237); // 4335 x 3555 twips
    Form_Load(owner);
}

void frmChoice::Form_Load(frmImanage& owner) {
    ZorpModule& m = module();
    // Any way of closing other than a pick leaves the choice empty.
    m.ChoiceValue.clear();
    // With iRegion 100, offsets 109, 110 and 111 give table entries 209, 210 and 211.
    setWindowTitle(regionString(109));
    cmdChoice[0]->setText(regionString(110));
    cmdChoice[1]->setText(regionString(111));
    lblChoiceDesc->clear();
    const core::Result<ChoiceList> list = ChoiceList::of(m.ChoiceField, owner.txtiClass->text());
    // On failure the outcome is shown and the list stays empty.
    if (windowhost::settle(list.outcome) != core::Outcome::Kind::Done) return;
    List1->addItems(list.value.entries);
    ValueDescriptions = list.value.descriptions;
}

void frmChoice::List1_Click(QListWidgetItem* item) {
    if (!item || entryWithoutDescription(item->text())) return;
    // Descriptions are matched by row; value() gives an empty text for a row that has none.
    lblChoiceDesc->setText(ValueDescriptions.value(List1->row(item)));
}

void frmChoice::List1_DblClick(QListWidgetItem* item) {
    if (item) pick(item->text());
}

void frmChoice::cmdChoice_Click(int index) {
    if (index == 0) {
        const QListWidgetItem* item = List1->currentItem();
        // With no selected item the pick is empty, which closes the dialog as a cancel.
        pick(item && item->isSelected() ? item->text() : QString());
        return;
    }
    module().ChoiceValue.clear();
    reject();
}

void frmChoice::pick(const QString& value) {
    // Set before the dialog closes, so the caller can read it after the dialog ends.
    module().ChoiceValue = value;
    if (value.isEmpty())
        reject();
    else
        accept();
}

} // namespace mirl::imanage
