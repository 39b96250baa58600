/*
 * Asks for up to two new passwords, each typed twice: one group for the administrator and one for
 * the database login. A group is shown, checked and read only when its account name is non-empty.
 * cmdOKClick accepts only when every shown group has a non-empty password equal to its
 * confirmation, and adminPassword and loginPassword then return what was typed.
 */
#include "setup/SchemaBuild/frmPasswords.h"

#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::setup {
namespace {

// Password echo hides the typed characters.
QLineEdit* passwordBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setEchoMode(QLineEdit::Password);
    return box;
}

// Each group is a form: a wrapped explanation spanning the row, then the password and confirmation
// rows.
QGroupBox* group(QWidget* parent, const QString& title, const QString& text, QLineEdit* pwd, QLineEdit* confirm) {
    auto* box = new QGroupBox(title, parent);
    auto* form = new QFormLayout(box);
    auto* explain = new QLabel(text, box);
    explain->setWordWrap(true);
    form->addRow(explain);
    form->addRow(QStringLiteral("Password:"), pwd);
    form->addRow(QStringLiteral("Confirm password:"), confirm);
    return box;
}

} // namespace

frmPasswords::frmPasswords(const QString& adminName, const QString& loginName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), adminName_(adminName), loginName_(loginName) {
    setObjectName(QStringLiteral("frmPasswords"));
    setWindowTitle(QStringLiteral("Passwords"));
    txtAdminPwd = passwordBox(this, "txtAdminPwd");
    txtAdminConfirm = passwordBox(this, "txtAdminConfirm");
    txtLoginPwd = passwordBox(this, "txtLoginPwd");
    txtLoginConfirm = passwordBox(this, "txtLoginConfirm");
    fraAdmin = group(this, QStringLiteral("Administrator"),
                     QStringLiteral("The first administrator of the new tables logs in to Mirl 2004 as \"%1\". "
                                    "Choose the password.")
                         .arg(adminName),
                     txtAdminPwd, txtAdminConfirm);
    fraLogin = group(this, QStringLiteral("Database login"),
                     QStringLiteral("The programs connect to the database as the login \"%1\", which is made "
                                    "now. Choose its password; the data sources of the workstations give it.")
                         .arg(loginName),
                     txtLoginPwd, txtLoginConfirm);
    // A group with an empty account name stays hidden.
    fraAdmin->setVisible(!adminName.isEmpty());
    fraLogin->setVisible(!loginName.isEmpty());

    // Only OK gets a handler here, cmdOKClick, which checks the fields before accepting.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); });
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraAdmin);
    layout->addWidget(fraLogin);
    layout->addLayout(okCancel.row());
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
}

QString frmPasswords::adminPassword() const {
    // With no admin name, the result is empty even if the hidden field holds text.
    return adminName_.isEmpty() ? QString() : txtAdminPwd->text();
}

QString frmPasswords::loginPassword() const {
    return loginName_.isEmpty() ? QString() : txtLoginPwd->text();
}

void frmPasswords::cmdOKClick() {
    // Each shown account contributes one pair, with the message for its missing password.
    struct Pair {
        QLineEdit* pwd;
        QLineEdit* confirm;
        QString missing;
    };
    QList<Pair> pairs;
    if (!adminName_.isEmpty())
        pairs.append({txtAdminPwd, txtAdminConfirm, QStringLiteral("Please enter the administrator's password.")});
    if (!loginName_.isEmpty())
        pairs.append({txtLoginPwd, txtLoginConfirm,
                      QStringLiteral("Please enter the password of the login \"%1\".").arg(loginName_)});
    // Pairs are checked admin first; the first problem found stops the check. For example "abc"
    // against "abd" gives the differ message.
    for (const Pair& p : pairs) {
        QString problem;
        if (p.pwd->text().isEmpty())
            problem = p.missing;
        else if (p.pwd->text() != p.confirm->text())
            problem = QStringLiteral("The two passwords differ. Please type them again.");
        if (problem.isEmpty()) continue;
        ui::MsgBox(problem, ui::vbOKOnly | ui::vbExclamation);
        // The confirmation is cleared and the password selected, so both are typed again.
        p.confirm->clear();
        p.pwd->setFocus();
        p.pwd->selectAll();
        return;
    }
    // Reached only when no shown pair had a problem.
    accept();
}

} // namespace mirl::setup
