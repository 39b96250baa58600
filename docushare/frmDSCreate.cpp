/*
 * Builds the "Create DocuShare Collection" dialog and runs its Create button. The constructor lays
 * out four length-limited line edits, which are trimmed whenever they lose focus, and Create is
 * enabled only while the title is non-empty. cmdCreate_Click gathers the four entries into
 * Properties and passes them, with CollNum, to newCollection on the dialog's PeerTask. The
 * callback settles the outcome, accepts the dialog on success and, if the browser window is
 * loaded, relists its current node. done cancels the task and clears the busy cursor before the
 * dialog closes.
 */
#include "docushare/frmDSCreate.h"

#include "core/Session.h"
#include "docushare/Collections.h"
#include "docushare/ServerKeys.h"
#include "docushare/frmDocuShare.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::docushare {

// task_ is a child of the dialog, so Qt deletes it along with the dialog.
frmDSCreate::frmDSCreate(windowhost::WindowContext& ctx, QWidget* parent)
    : QDialog(parent), s_(ctx.session), main_(ctx.main),
      task_(new ui::PeerTask(this, QStringLiteral("DSServer"), err::InvalidProcedureCall)) {
    setObjectName(QStringLiteral("frmDSCreate"));
    setWindowTitle(QStringLiteral("Create DocuShare Collection"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Each row gives the member to fill, its object name, its label and its maximum length; the
    // array order sets the grid row.
    const struct {
        QLineEdit** box;
        const char* name;
        const char* label;
        int max;
    } rows[] = {{&txtTitle, "txtTitle", "Title:*", 50},
                {&txtSummary, "txtSummary", "Summary:", 50},
                {&txtDesc, "txtDesc", "Description:", 100},
                {&txtKeywords, "txtKeywords", "Keywords", 50}};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        Label1[i] = new QLabel(QString::fromLatin1(rows[i].label), this);
        QLineEdit* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(rows[i].name));
        e->setMaxLength(rows[i].max);
        e->setMinimumWidth(280);
        ui::selectAllOnFocus(e);
        // The filter trims this box's text whenever it loses focus.
        e->installEventFilter(this);
        *rows[i].box = e;
        grid->addWidget(Label1[i], i, 0);
        grid->addWidget(e, i, 1);
    }
    cmdCreate = new QPushButton(QStringLiteral("Create"), this);
    cmdCreate->setObjectName(QStringLiteral("cmdCreate"));
    cmdCreate->setDefault(true);
    // The title starts empty, so Create starts disabled; the textChanged connection below turns it
    // on.
    cmdCreate->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCreate);
    auto* layout = new QGridLayout(this);
    layout->addLayout(grid, 0, 0);
    layout->addLayout(buttons, 1, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(txtTitle, txtSummary);
    setTabOrder(txtSummary, txtDesc);
    setTabOrder(txtDesc, txtKeywords);
    setTabOrder(txtKeywords, cmdCreate);

    connect(txtTitle, &QLineEdit::textChanged, this,
            [this](const QString& text) { cmdCreate->setEnabled(!text.isEmpty()); });
    connect(cmdCreate, &QPushButton::clicked, this, &frmDSCreate::cmdCreate_Click);
    // A cancelled run must undo the disabling done by cmdCreate_Click, so the button again follows
    // the title.
    connect(task_, &ui::PeerTask::cancelled, this, [this] { cmdCreate->setEnabled(!txtTitle->text().isEmpty()); });
}

// Trims any watched line edit on focus-out, then always hands the event on so normal focus
// handling still happens.
bool frmDSCreate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        if (auto* e = qobject_cast<QLineEdit*>(watched)) e->setText(e->text().trimmed());
    return QDialog::eventFilter(watched, event);
}

void frmDSCreate::cmdCreate_Click() {
    // A second click while a request is pending is ignored.
    if (task_->running()) return;
    const Properties props{txtTitle->text(), txtSummary->text(), txtDesc->text(), txtKeywords->text()};
    core::Outcome started = newCollection(s_, *task_, CollNum, props, [this](core::Outcome o) {
        ui::setBusy(false);
        cmdCreate->setEnabled(!txtTitle->text().isEmpty());
        // settle shows the outcome's boxes and returns its kind; only Done counts as made, and
        // only then is the dialog accepted.
        const bool made = windowhost::settle(std::move(o)) == core::Outcome::Kind::Done;
        // Null when the browser window isn't loaded, in which case nothing is relisted.
        auto* browser = qobject_cast<frmDocuShare*>(main_.loadedWindow(QStringLiteral("frmDocuShare")));
        if (made) accept();
        // The tree shows what the server holds now, also after a failure.
        if (browser)
            if (QTreeWidgetItem* node = browser->DSBrowserTV->currentItem())
                browser->DisplaySubCollections(GetDSHandle(frmDocuShare::keyOf(node)));
    });
    // If the request never started, its boxes are shown now and the button and cursor are left
    // unchanged.
    if (!started.isDone()) {
        windowhost::settle(std::move(started));
        return;
    }
    // Only a request that started disables Create and shows the hourglass; the callback or a
    // cancel undoes this.
    cmdCreate->setEnabled(false);
    ui::setBusy(true);
}

// Every close path (accept, reject, the title-bar button) ends here, so a pending request is
// cancelled and the cursor is restored.
void frmDSCreate::done(int result) {
    task_->cancel();
    ui::setBusy(false);
    QDialog::done(result);
}

} // namespace mirl::docushare
