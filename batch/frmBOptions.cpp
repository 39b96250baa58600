/*
 * Edits the Bates stamp options in a dialog: whether stamping is on, the corner, the digit count,
 * the letter prefix, the counter and the date/time suffix. Form_Load fills the controls from the
 * stored options and records the counter as shown; save compares the box with that record to
 * choose how the counter is written. The write runs under the Bates lock, and its result decides
 * whether the dialog closes, resets its counter, or reports a counter another station moved. An
 * event filter refills emptied boxes on focus loss and beeps at keys the validators refuse.
 */
#include "batch/frmBOptions.h"

#include "batch/BatesOptions.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <optional>

namespace mirl::batch {

// Form_Load comes last because it fills controls that buildControls makes.
frmBOptions::frmBOptions(core::Session& session, QWidget* parent) : QDialog(parent), s_(session) {
    setObjectName(QStringLiteral("frmBOptions"));
    setWindowTitle(QStringLiteral("Bates Stamp Options"));
    buildControls();
    layOut();
    // textEdited is not emitted by setText, so only the user's typing marks the counter edited,
    // never Form_Load or counterMoved filling it.
    connect(txtCounter, &QLineEdit::textEdited, this, [this] { counterEdited_ = true; });
    connect(reset_, &QPushButton::clicked, this, [this] { cmdBOptionsClick(3); });

    Form_Load();
}

void frmBOptions::buildControls() {
    chkEnable_ = new QCheckBox(QStringLiteral("Enable Stamping"), this);
    chkEnable_->setObjectName(QStringLiteral("chkBOptions_0"));
    Frame1 = new QGroupBox(QStringLiteral("Stamp Location:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Index i goes to row i % 2, column i / 2: Top Left (0,0), Bottom Left (1,0), Top Right (0,1),
    // Bottom Right (1,1); location() reports index + 1.
    const char* corners[] = {"Top Left", "Bottom Left", "Top Right", "Bottom Right"};
    auto* cornersGrid = new QGridLayout(Frame1);
    for (int i = 0; i < 4; ++i) {
        optLocation_[i] = new QRadioButton(QString::fromLatin1(corners[i]), Frame1);
        optLocation_[i]->setObjectName(QStringLiteral("optLocation_%1").arg(i));
        cornersGrid->addWidget(optLocation_[i], i % 2, i / 2);
    }
    // Top Left stays checked when the stored location is outside 1 to 4.
    optLocation_[0]->setChecked(true);
    const char* captions[] = {
        "Enter Number of Digits (5-9):", "Enter an Alpha Character Prefix (3 max):", "Current Counter:"};
    for (int i = 0; i < 3; ++i) {
        lblDigits_[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        lblDigits_[i]->setObjectName(QStringLiteral("lblDigits_%1").arg(i));
    }
    const auto box = [this](const char* name, int length, const char* pattern) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(length);
        // The filter also stops pasted text, not only typed keys.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), e));
        e->installEventFilter(this);
        return e;
    };
    // The pattern accepts empty so the box can be cleared while typing; losing focus puts "5"
    // back.
    txtDigits = box("txtDigits", 1, "[5-9]?");
    txtAlpha = box("txtAlpha", 3, "[A-Za-z]{0,3}");
    txtCounter = box("txtCounter", 9, "[0-9]{0,9}");
    for (int i = 0; i < 3; ++i)
        lblDigits_[i]->setBuddy(i == 0 ? txtDigits : i == 1 ? txtAlpha : txtCounter);
    chkDateTime_ = new QCheckBox(QStringLiteral("Append stamp with Date/Time?"), this);
    chkDateTime_->setObjectName(QStringLiteral("chkBOptions_1"));
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdBOptionsClick(0); }, [this] { cmdBOptionsClick(1); },
        {.okName = QStringLiteral("cmdBOptions_0"),
         .cancelName = QStringLiteral("cmdBOptions_1"),
         .defaultButton = ui::OkCancelOptions::Default::Cancel,
         .autoDefault = false});
    ok_ = okCancel.ok;
    cancel_ = okCancel.cancel;
    // Not auto-default, so focusing Reset never makes Enter press it.
    reset_ = new QPushButton(QStringLiteral("Reset to Zero"), this);
    reset_->setObjectName(QStringLiteral("cmdBOptions_3"));
    reset_->setAutoDefault(false);
}

// The settings on the left, the buttons on the right, and the tab order.
void frmBOptions::layOut() {
    auto* left = new QGridLayout;
    left->addWidget(chkEnable_, 0, 0, 1, 2);
    left->addWidget(Frame1, 1, 0, 1, 2);
    left->addWidget(lblDigits_[0], 2, 0);
    left->addWidget(txtDigits, 2, 1);
    left->addWidget(lblDigits_[1], 3, 0);
    left->addWidget(txtAlpha, 3, 1);
    left->addWidget(lblDigits_[2], 4, 0);
    left->addWidget(txtCounter, 4, 1);
    left->addWidget(chkDateTime_, 5, 0, 1, 2);
    left->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(buttons);
    // Wide enough for ten digits although the box holds one.
    txtDigits->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("9999999999")));

    // Tab order runs through the boxes and buttons, then the corners from Bottom Right back to Top
    // Left, then Reset, prefix and counter.
    setTabOrder(chkEnable_, txtDigits);
    setTabOrder(txtDigits, chkDateTime_);
    setTabOrder(chkDateTime_, ok_);
    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, optLocation_[3]);
    setTabOrder(optLocation_[3], optLocation_[2]);
    setTabOrder(optLocation_[2], optLocation_[1]);
    setTabOrder(optLocation_[1], optLocation_[0]);
    setTabOrder(optLocation_[0], reset_);
    setTabOrder(reset_, txtAlpha);
    setTabOrder(txtAlpha, txtCounter);
}

frmBOptions::~frmBOptions() = default;

// Counter and prefix are cleared first so a failed read leaves them empty, not stale.
void frmBOptions::Form_Load() {
    txtCounter->clear();
    txtAlpha->clear();
    try {
        const BatesOptions o = readBatesOptions(s_.link.sharedConn());
        // Kept before the check below so save can tell whether a counter was ever stored, even
        // when the row's enabled flag is neither "0" nor "1" and nothing else is shown.
        shownCounter_ = o.counter;
        if (o.enabled != QLatin1String("0") && o.enabled != QLatin1String("1")) return;
        txtDigits->setText(o.digits.isEmpty() ? QStringLiteral("5") : o.digits);
        chkEnable_->setChecked(o.enabled == QLatin1String("1"));
        chkDateTime_->setChecked(o.includeDateTime);
        if (o.location >= 1 && o.location <= 4) optLocation_[o.location - 1]->setChecked(true);
        txtAlpha->setText(o.prefix);
        txtCounter->setText(o.counterText.isEmpty() ? QStringLiteral("0") : o.counterText);
        // The loaded text is the baseline for deciding whether the user changed the counter.
        shownCounterText_ = txtCounter->text();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("frmBOptions"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

int frmBOptions::location() const {
    for (int i = 0; i < 4; ++i)
        if (optLocation_[i]->isChecked()) return i + 1;
    // Falls back to 1, Top Left, when no corner is checked.
    return 1;
}

// Empty digit and counter boxes are saved as "5" and "0".
void frmBOptions::save(bool resetCounter, std::function<void()> saved) {
    if (txtDigits->text().trimmed().isEmpty()) txtDigits->setText(QStringLiteral("5"));
    if (txtCounter->text().trimmed().isEmpty()) txtCounter->setText(QStringLiteral("0"));
    const QString counter = txtCounter->text().trimmed();
    // Reset wins; otherwise a counter typed to something other than the loaded text is Changed,
    // e.g. "120" typed over as "121"; typing "120" back gives Keep, or FirstSet when no counter
    // was stored.
    CounterWrite write = CounterWrite::Keep;
    if (resetCounter)
        write = CounterWrite::Reset;
    else if (counterEdited_ && counter != shownCounterText_)
        write = CounterWrite::Changed;
    else if (shownCounter_.toString().trimmed().isEmpty())
        write = CounterWrite::FirstSet;
    const BatesSettings settings{chkEnable_->isChecked(), txtDigits->text().trimmed().toInt(),
                                 chkDateTime_->isChecked(), location(), txtAlpha->text().trimmed()};
    struct Written {
        std::optional<QVariant> moved; // the counter another station moved meanwhile
        std::optional<MirlError> failed;
    };
    // The work runs under batesLock and catches every failure into Written, so the result step
    // reports it. shown is captured by value, so the store compares against the counter read at
    // load time.
    db::runLocked(
        s_.link.sharedConn(), batesLock(this),
        [this, settings, write, counter, shown = shownCounter_] {
            Written w;
            try {
                db::Connection& conn = s_.link.sharedConn();
                // A false return means the stored counter no longer matches; it is read again for
                // counterMoved to show.
                if (!saveBatesOptions(conn, settings, write, counter, shown)) w.moved = batesCounter(conn);
            } catch (...) {
                w.failed = currentError(QStringLiteral("frmBOptions"), QStringLiteral("Unknown failure"));
            }
            return w;
        },
        [this, saved](const Written& w) {
            // Only a clean save runs saved: accept() for OK, the counter reset for Reset.
            if (w.failed)
                return ui::showError(QStringLiteral("frmBOptions"), *w.failed,
                                     ui::ErrorForm::SourceNumberDescription);
            if (w.moved) return counterMoved(*w.moved);
            saved();
        },
        [](const MirlError& e) {
            // Left by the user: the dialog stays open with what it shows.
            if (e.number() != err::DialogCancelled)
                ui::showError(QStringLiteral("frmBOptions"), e, ui::ErrorForm::SourceNumberDescription);
        });
}

// The stored counter becomes the new baseline and the edited flag is cleared, so pressing OK again
// writes Keep unless the user changes the box.
void frmBOptions::counterMoved(const QVariant& now) {
    shownCounter_ = now;
    txtCounter->setText(now.toString().trimmed().isEmpty() ? QStringLiteral("0") : now.toString().trimmed());
    shownCounterText_ = txtCounter->text();
    counterEdited_ = false;
    ui::MsgBox(
        QStringLiteral("Another station has used Bates numbers since this window opened: the counter now "
                       "stands at ") +
            shownCounterText_ + QStringLiteral(". Nothing was saved. Check the counter and press OK again."),
        ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Bates Stamp Options"));
    txtCounter->setFocus();
    txtCounter->selectAll();
}

// Index 0 is OK, 1 Cancel, 3 Reset to Zero; index 2 and any other do nothing.
void frmBOptions::cmdBOptionsClick(int index) {
    try {
        switch (index) {
        case 0:
            save(false, [this] { accept(); });
            break;
        case 1:
            reject();
            break;
        case 3:
            // After a reset the baseline is "0" as well, so a following OK does not write the
            // counter as Changed.
            save(true, [this] {
                txtCounter->setText(QStringLiteral("0"));
                shownCounter_ = QStringLiteral("0");
                shownCounterText_ = txtCounter->text();
                counterEdited_ = false;
            });
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // The dialog stays open and usable.
        ui::showError(QStringLiteral("frmBOptions"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

// Empty digit and counter boxes get their defaults back when focus leaves them.
bool frmBOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtDigits && txtDigits->text().isEmpty()) txtDigits->setText(QStringLiteral("5"));
        if (watched == txtCounter && txtCounter->text().isEmpty()) txtCounter->setText(QStringLiteral("0"));
    } else if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // A printable key the box refuses beeps; Enter, Tab, backspace and
        // shortcuts (Ctrl+V: the validator checks what is pasted) go on.
        const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // The text the key would produce is built by replacing any selection or inserting at the
        // cursor, then checked. Typing "4" over a selected "7" in the digits box gives "4", which
        // [5-9]? refuses, so the key beeps and is swallowed.
        if (edit && !shortcut && typed.size() == 1 && typed.at(0).isPrint()) {
            QString next = edit->text();
            int at = edit->cursorPosition();
            if (edit->hasSelectedText()) {
                at = edit->selectionStart();
                next.remove(at, edit->selectedText().size());
            }
            next.insert(at, typed);
            int pos = 0;
            if (edit->validator()->validate(next, pos) == QValidator::Invalid ||
                next.size() > edit->maxLength()) {
                QApplication::beep();
                return true;
            }
        }
    }
    // Every other event goes on to QDialog's handling.
    return QDialog::eventFilter(watched, event);
}

} // namespace mirl::batch
