#include "admin/frmAccessLog.h"

#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/OkCancel.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::admin {
namespace {

// Where each switch stands in the frame (row, column), in table order.
constexpr int kPlace[accesslog::kSwitchCount][2] = {
    {-1, -1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}, {2, 2}, {3, 0}, {3, 1}, {1, 2}, {2, 1},
};

} // namespace

frmAccessLog::frmAccessLog(AdminSession& session, frmManager* console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), console_(console) {
    setObjectName(QStringLiteral("frmAccessLog"));
    setWindowTitle(QStringLiteral("Access Logging"));

    Frame1 = new QGroupBox(QStringLiteral("Options:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(Frame1);
    for (int i = 0; i < accesslog::kSwitchCount; ++i) {
        const accesslog::SwitchDef& d = accesslog::switchTable()[i];
        chk[i] = new QCheckBox(QString::fromLatin1(d.caption), i == 0 ? static_cast<QWidget*>(this) : Frame1);
        chk[i]->setObjectName(QString::fromLatin1(d.box));
        if (i == 0) continue;
        // A stored 2 shows as a greyed check; the user sets only on and off.
        chk[i]->setTristate(false);
        chk[i]->setEnabled(false);
        grid->addWidget(chk[i], kPlace[i][0], kPlace[i][1]);
    }
    chkLogging = chk[0];

    // Neither button answers Enter.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { UpdateLog(); }, {},
                                                      {.okCaption = QStringLiteral("&OK"),
                                                       .cancelCaption = QStringLiteral("&Cancel"),
                                                       .defaultButton = ui::OkCancelOptions::Default::None,
                                                       .autoDefault = false});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chkLogging);
    layout->addWidget(Frame1);
    layout->addLayout(okCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The switches in writing order, then the buttons; "MirlVault" last.
    QList<QWidget*> order{chkLogging, chk[1], chk[2], chk[3], chk[4], chk[5], chk[10],
                          chk[6],     chk[7], chk[8], chk[9], cmdOK,  cmdCancel, chk[11]};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(chkLogging, &QCheckBox::toggled, this, [this] { loggingClicked(); });
}

void frmAccessLog::showSwitches(const std::optional<accesslog::Values>& values) {
    // A row whose master switch is not on shows the design state.
    if (!values || (*values)[0] != 1) return;
    chkLogging->setChecked(true);
    for (int i = 1; i < accesslog::kSwitchCount; ++i) {
        const int v = (*values)[i];
        if (v == 2) chk[i]->setTristate(true);
        chk[i]->setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        chk[i]->setEnabled(true);
    }
}

void frmAccessLog::loggingClicked() {
    if (chkLogging->isChecked()) {
        EnableAll();
    } else {
        ClearAll();
        DisableAll();
    }
}

void frmAccessLog::ClearAll() {
    for (int i = 1; i < accesslog::kSwitchCount; ++i)
        chk[i]->setCheckState(Qt::Unchecked);
}

void frmAccessLog::EnableAll() {
    for (int i = 1; i < accesslog::kSwitchCount; ++i)
        chk[i]->setEnabled(true);
}

void frmAccessLog::DisableAll() {
    for (int i = 1; i < accesslog::kSwitchCount; ++i)
        chk[i]->setEnabled(false);
}

void frmAccessLog::UpdateLog() {
    accesslog::Values v{};
    for (int i = 0; i < accesslog::kSwitchCount; ++i)
        v[i] = chk[i]->checkState() == Qt::Checked ? 1 : chk[i]->checkState() == Qt::PartiallyChecked ? 2 : 0;
    // Saved once another station's change of the switches is over: the
    // dialog shows the wait, which can be left.
    db::runLocked(
        s_.link.sharedConn(), accesslog::switchesLock(this),
        [this, v] { return accesslog::UpdateLog(s_.link, v); },
        [this](const core::Outcome& told) {
            if (windowhost::settle(told) != core::Outcome::Kind::Done) return;
            if (console_) console_->RefreshList(QString());
            accept();
        },
        [](const MirlError& e) {
            // Left by the user: the switches stay as they were, to save again.
            if (e.number() != err::DialogCancelled) windowhost::settle(accesslog::UpdateLogFailed(e));
        });
}

} // namespace mirl::admin
