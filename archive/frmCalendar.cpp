/*
 * Implements the modal expiry-date picker. A click on a day records it and tries to close the
 * window, while Enter, a double click, Escape and the close box only try to close it. Every close
 * attempt goes through tryClose, which runs closingStep: that step reads the session's DialogMode
 * to decide whether to write the date into the target label, extend the ticked folders through the
 * ExtendTarget, or keep the window open. Days chosen with the keyboard update value_ without
 * closing and without counting as a pick.
 */
#include "archive/frmCalendar.h"

#include "archive/ArchiveRun.h"
#include "core/Session.h"
#include "core/fields/Validators.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QVBoxLayout>

namespace mirl::archive {

namespace {

// Used by the label modes' past-due question and by the EXTENDALL check, which appends a full
// stop.
const QString kPastDue =
    QStringLiteral("The selected archive date is already past due. Do you want to select a different date?");

// The modes whose label receives the date after the past-due question.
bool asksPastDue(const QString& mode) {
    // "ARCHIVE" is not in this set: closingStep handles it earlier and writes the date without
    // asking about past dates.
    for (const char* m : {"FOLDER", "DOC", "INDEX", "FROMCAL", "TOCAL"})
        if (mode == QLatin1String(m)) return true;
    return false;
}

// True only when the user answers Yes in a Yes/No box that shows the given icon.
bool yes(const QString& text, int icon) {
    return ui::MsgBox(text, ui::vbYesNo | icon) == ui::vbYes;
}

} // namespace

frmCalendar::frmCalendar(core::Session& s, QLabel* target, ExtendTarget* extend, QWidget* parent)
    : QDialog(parent), s_(s), target_(target), extend_(extend) {
    setObjectName(QStringLiteral("frmCalendar"));
    setWindowTitle(QStringLiteral("Expiration Date"));
    setModal(true);
    Calendar1 = new QCalendarWidget(this);
    Calendar1->setObjectName(QStringLiteral("Calendar1"));
    Calendar1->setGridVisible(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Calendar1);
    // Fixes the window at the layout's preferred size once the calendar has been added.
    setFixedSize(sizeHint());

    // Loading: nothing chosen yet, today selected.
    Calendar1->setSelectedDate(QDate::currentDate());
    // value_ starts as today, but picked_ stays false, so closing without a click still leads to
    // the cancel question.
    value_ = Calendar1->selectedDate();

    connect(Calendar1, &QCalendarWidget::clicked, this, [this](QDate day) { Calendar1Click(day); });
    // Enter (or a double click, which comes after the click that closed it).
    connect(Calendar1, &QCalendarWidget::activated, this, [this](QDate) { Calendar1KeyPress(13); });
    // Days chosen with the keyboard become the value without closing.
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, [this] {
        // picked_ is not set here, so a keyboard-only choice followed by Enter still counts as "no
        // date selected".
        value_ = Calendar1->selectedDate();
        showSelection(true);
    });
}

QString frmCalendar::dateText(const QDate& day) {
    return archive::dateText(day);
}

void frmCalendar::Calendar1Click(const QDate& day) {
    // Stops a click that arrives after the window has closed from setting the date again.
    if (closed_) return;
    picked_ = true;
    value_ = day;
    showSelection(true);
    tryClose();
}

void frmCalendar::Calendar1KeyPress(int keyAscii) {
    // Only Enter (13) acts; every other key is ignored.
    if (keyAscii == 13) tryClose();
}

void frmCalendar::reject() {
    tryClose();
}

void frmCalendar::tryClose() {
    // Makes closing happen at most once; the activated signal of a double click arrives after the
    // first click has already closed the window.
    if (closed_) return;
    bool wrote = false;
    if (!closingStep(wrote)) return;
    closed_ = true;
    // The result is Accepted only when a label or tblArch received the date; a confirmed cancel
    // ends as Rejected.
    QDialog::done(wrote ? Accepted : Rejected);
}

bool frmCalendar::closingStep(bool& wrote) {
    wrote = false;
    // With no click, Yes confirms the cancel and closes without writing; No clears the marked day
    // and keeps the window open.
    if (!picked_) {
        if (yes(QStringLiteral("You haven't select an archive date. Are you sure you want to cancel?"),
                ui::vbQuestion))
            return true;
        clearSelection();
        return false;
    }
    const QString mode = s_.handover.DialogMode;
    if (mode == QLatin1String("ARCHIVE")) {
        if (value_ && target_) {
            target_->setText(dateText(*value_));
            wrote = true;
        }
        return true;
    }
    if (mode == QLatin1String("EXTENDALL")) {
        if (!value_) return true;
        return extendAll(*value_, wrote);
    }
    if (asksPastDue(mode)) {
        if (!value_) return true;
        // A day before today with a Yes answer keeps the window open for another pick; a No answer
        // writes the past date anyway.
        if (*value_ < QDate::currentDate() && yes(kPastDue, ui::vbQuestion)) return false;
        if (target_) {
            target_->setText(dateText(*value_));
            wrote = true;
        }
    }
    // Any mode not handled above closes the window without writing.
    return true;
}

bool frmCalendar::extendAll(const QDate& chosen, bool& wrote) {
    // Filter 2 means the list shows a single expiry date, and the new date must come after it.
    if (extend_ && extend_->OptSel() == 2) {
        // The new date must come after the date the list was filtered by.
        const QString caption = extend_->filterDate();
        // If the caption does not parse as a date, this check is skipped and the confirmation
        // question comes next.
        const std::optional<QDateTime> filter = core::DateFromText(caption.trimmed());
        if (filter && filter->date() >= chosen)
            return !yes(QStringLiteral("The extend date must be greater than ") + caption +
                            QStringLiteral(". Do you want to select a different date?."),
                        ui::vbInformation);
    } else if (chosen <= QDate::currentDate()) {
        // For the other filters, today itself counts as past due, whereas the label modes accept
        // today.
        return !yes(kPastDue + QStringLiteral("."), ui::vbQuestion);
    }
    // A No answer closes the window with nothing written.
    if (!yes(QStringLiteral("All selected document archive dates will be set to ") + dateText(chosen) +
                 QStringLiteral(". Are you sure?"),
             ui::vbQuestion))
        return true;

    // chosen_ carries the date to setExpiry, which takes no arguments.
    chosen_ = chosen;
    // Both branches run the same setExpiry; the database kind only decides the name shown in the
    // error box.
    const bool access = s_.link.sharedConn().dialect().isSQLite();
    try {
        if (access)
            UpdateAcc();
        else
            UpdateSQL();
        // wrote becomes true only if the update did not throw; after a failure the window still
        // closes.
        wrote = true;
    } catch (const std::exception& e) {
        // Rolled back: no folder keeps a half-extended date.
        ui::showError(access ? QStringLiteral("UpdateAcc") : QStringLiteral("UpdateSQL"), e);
    }
    return true;
}

void frmCalendar::UpdateAcc() {
    setExpiry();
}

void frmCalendar::UpdateSQL() {
    setExpiry();
}

void frmCalendar::setExpiry() {
    // With no ExtendTarget, nothing is written even though the confirmation was answered Yes.
    if (!extend_) return;
    setFolderExpiry(s_.link, extend_->tickedFolders(), chosen_);
}

void frmCalendar::clearSelection() {
    value_.reset();
    showSelection(false);
}

void frmCalendar::showSelection(bool on) {
    // The month view always marks a day; a cleared value shows none marked.
    QPalette pal = Calendar1->palette();
    // The colours come from the dialog's own palette, so switching the marking back on restores
    // the normal highlight.
    const QPalette base = palette();
    // When off, the highlight takes the background colour, so the selected day looks unmarked.
    pal.setColor(QPalette::Highlight, on ? base.color(QPalette::Highlight) : base.color(QPalette::Base));
    pal.setColor(QPalette::HighlightedText,
                 on ? base.color(QPalette::HighlightedText) : base.color(QPalette::Text));
    Calendar1->setPalette(pal);
}

} // namespace mirl::archive
