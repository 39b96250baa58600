/*
 * Builds the unattended mode's settings dialog from kColumns: each Frame becomes a group box with
 * one check box and one description box per custom field number, kept in chkCustom and
 * txtDescription at that number. Form_Load fills the location and descriptions from LinkSettings,
 * ticks a field exactly when it has a stored description, and lets chkCustom_Click set each box's
 * state. OK saves a fresh LinkSettings holding the location and only the ticked fields'
 * descriptions; Cancel rejects without saving. The browse button replaces the location with a
 * chosen folder that ends in "/".
 */
#include "imanage/frmiManageLinks.h"

#include "imanage/JobPoll.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::imanage {

namespace {

// One group box: its caption and the custom field numbers it holds, top to bottom.
struct Frame {
    const char* caption;
    std::initializer_list<int> fields;
};

// The frames in three columns, as the fields' kinds group them.
const std::initializer_list<std::initializer_list<Frame>> kColumns = {
    {{"Custom 1 and 29 Parent Child", {1, 29}},
     {"Custom 2 and 30 Parent Child", {2, 30}},
     {"Custom 13 to 16 Freeform Text:", {13, 14, 15, 16}}},
    {{"Custom 3 to 12 Lookups:", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
    {{"Custom 17 to 20 Numbers Only:", {17, 18, 19, 20}},
     {"Custom 21 to 24 Dates Only:", {21, 22, 23, 24}},
     {"Custom 25 to 28 Dates Only:", {25, 26, 27, 28}}},
};

} // namespace

frmiManageLinks::frmiManageLinks(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmiManageLinks"));
    fraiManageLinks = new QGroupBox(QStringLiteral("iManage Fields to Include:"), this);
    fraiManageLinks->setObjectName(QStringLiteral("fraiManageLinks"));

    auto* location = new QHBoxLayout;
    auto* lblLocation = new QLabel(QStringLiteral("Select the MFD Output Location:"), fraiManageLinks);
    txtMFDLocation = new QLineEdit(fraiManageLinks);
    txtMFDLocation->setObjectName(QStringLiteral("txtMFDLocation"));
    lblLocation->setBuddy(txtMFDLocation);
    cmdMDFBrowse = new QPushButton(QStringLiteral("..."), fraiManageLinks);
    cmdMDFBrowse->setObjectName(QStringLiteral("cmdMDFBrowse"));
    cmdMDFBrowse->setAutoDefault(false);
    location->addWidget(lblLocation);
    location->addWidget(txtMFDLocation, 1);
    location->addWidget(cmdMDFBrowse);
    connect(cmdMDFBrowse, &QPushButton::clicked, this, &frmiManageLinks::cmdMDFBrowse_Click);

    // Each description box is at least as wide as kDescriptionLength + 2 letters 'n' in the
    // dialog's font, so a description of full length fits.
    const int boxWidth = fontMetrics().horizontalAdvance(QString(kDescriptionLength + 2, QLatin1Char('n')));
    auto* columns = new QHBoxLayout;
    for (const auto& column : kColumns) {
        auto* stack = new QVBoxLayout;
        for (const Frame& f : column) {
            auto* frame = new QGroupBox(QLatin1String(f.caption), fraiManageLinks);
            auto* rows = new QGridLayout(frame);
            rows->setVerticalSpacing(2);
            int row = 0;
            // The lists of kColumns name 1 to 30 once each, so every slot from 1 to 30 gets one
            // pair; Form_Load relies on that when it visits them all.
            for (const int n : f.fields) {
                auto* chk = new QCheckBox(frame);
                chk->setObjectName(QStringLiteral("chkCustom%1").arg(n));
                auto* txt = new QLineEdit(frame);
                txt->setObjectName(QStringLiteral("txtDescription%1").arg(n));
                txt->setMaxLength(kDescriptionLength);
                txt->setMinimumWidth(boxWidth);
                rows->addWidget(chk, row, 0);
                rows->addWidget(txt, row, 1);
                ++row;
                chkCustom[n] = chk;
                txtDescription[n] = txt;
                // `n` is captured by value, so each check box acts on its own row.
                connect(chk, &QCheckBox::clicked, this, [this, n] { chkCustom_Click(n); });
            }
            stack->addWidget(frame);
        }
        stack->addStretch();
        columns->addLayout(stack);
    }

    // Both buttons go through cmdLinks_Click, index 0 for OK and 1 for Cancel, matching the order
    // of cmdLinks.
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdLinks_Click(0); }, [this] { cmdLinks_Click(1); },
        {.okName = QStringLiteral("cmdLinks0"), .cancelName = QStringLiteral("cmdLinks1")});
    cmdLinks[0] = okCancel.ok;
    cmdLinks[1] = okCancel.cancel;

    auto* inFrame = new QVBoxLayout(fraiManageLinks);
    inFrame->addLayout(location);
    inFrame->addLayout(columns);
    inFrame->addLayout(okCancel.row());
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(fraiManageLinks);
    // Runs after every widget exists, since it indexes all of them.
    Form_Load();
}

void frmiManageLinks::Form_Load() {
    setWindowTitle(regionText(36));
    const LinkSettings stored = LinkSettings::load();
    txtMFDLocation->setText(stored.mfdLocation);
    for (int n = 1; n <= kCustomFields; ++n) {
        chkCustom[n]->setText(QStringLiteral("Custom%1").arg(n));
        txtDescription[n]->setText(stored.descriptions[n]);
        // A field ticked with an empty description is saved empty and so comes back unticked next
        // time.
        chkCustom[n]->setChecked(!txtDescription[n]->text().isEmpty());
        // Sets the enabled state and colour; for an unticked field it also clears the box, which
        // is then already empty.
        chkCustom_Click(n);
    }
}

void frmiManageLinks::chkCustom_Click(int index) {
    QLineEdit* box = txtDescription[index];
    const bool on = chkCustom[index]->isChecked();
    box->setEnabled(on);
    QPalette p = box->palette();
    // A disabled box takes the dialog's Button colour as its background, an enabled one the Base
    // colour.
    p.setColor(QPalette::Base, palette().color(on ? QPalette::Base : QPalette::Button));
    box->setPalette(p);
    // Unticking drops the typed text, so ticking again starts from an empty box.
    if (!on) box->clear();
}

void frmiManageLinks::cmdLinks_Click(int index) {
    if (index != 0) {
        reject();
        return;
    }
    // Starts empty, so an unticked field has no description in what is saved rather than keeping
    // its stored one.
    LinkSettings edited;
    edited.mfdLocation = txtMFDLocation->text();
    // A field no longer included loses its stored description, so the
    // dialog does not show it ticked again.
    for (int n = 1; n <= kCustomFields; ++n)
        if (chkCustom[n]->isChecked()) edited.descriptions[n] = txtDescription[n]->text();
    windowhost::settle(edited.save());
    accept();
}

void frmiManageLinks::cmdMDFBrowse_Click() {
    QString path =
        ui::prompts().browseForFolder(QStringLiteral("Browse for location"), txtMFDLocation->text());
    // An empty path means the browse was cancelled; the location stays as it was.
    if (path.isEmpty()) return;
    // Kept in its own letter case: names on this system differ by case.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    txtMFDLocation->setText(path);
}

} // namespace mirl::imanage
