#pragma once
// The small modal calendar ("Expiration Date") through which the folder
// record, the document form, the indexing station and the Archive window pick
// an expiry date. One click on a day chooses it and closes the window; the
// window has no buttons, so closing it any other way is a cancel, which it
// asks to confirm.
//
// The caller sets the session's DialogMode first. In the label modes
// ("FOLDER", "DOC", "INDEX", "FROMCAL", "TOCAL", "ARCHIVE") the chosen date
// goes, as text, into the label the caller hands over; in "EXTENDALL" it
// becomes the expiry date of every tblArch row of the folders ticked in the
// Archive window. Any other mode writes nothing.

#include <QDate>
#include <QDialog>
#include <QList>

#include <optional>

class QCalendarWidget;
class QLabel;

namespace mirl::core {
class Session;
}

namespace mirl::archive {

// What the "EXTENDALL" mode reads of the Archive window.
class ExtendTarget {
public:
    virtual ~ExtendTarget() = default;
    // The list's filter: 1 all expired folders, 2 one expiry date, 3 a range.
    virtual int OptSel() const = 0;
    // The caption of the filter's expiry date (filter 2).
    virtual QString filterDate() const = 0;
    // The folder numbers of the ticked rows, in list order.
    virtual QList<qint32> tickedFolders() const = 0;
};

class frmCalendar : public QDialog {
    Q_OBJECT
public:
    // `target` receives the date in the label modes; `extend` is the Archive
    // window in the mode "EXTENDALL". Either may be null where the mode does
    // not use it.
    frmCalendar(core::Session& s, QLabel* target, ExtendTarget* extend = nullptr, QWidget* parent = nullptr);

    QCalendarWidget* Calendar1;

    // A day was clicked since the window loaded.
    bool datePicked() const { return picked_; }
    // The day the calendar holds, or none after its selection was cleared.
    std::optional<QDate> value() const { return value_; }

    // The calendar's events: a click on a day chooses it and closes the
    // window; the Enter key closes it without choosing.
    void Calendar1Click(const QDate& day);
    void Calendar1KeyPress(int keyAscii);

    // Set the chosen date on every tblArch row of the ticked folders (one
    // statement per folder; the caller's transaction holds them together).
    // The two database kinds take the same bound statement.
    void UpdateAcc();
    void UpdateSQL();

    // A date as the labels and messages show it.
    static QString dateText(const QDate& day);

    // The close box and Escape run the closing step, which may keep the
    // window open.
    void reject() override;

private:
    // Runs the closing step; true when the window may close. `wrote` tells
    // whether a label or tblArch received the date.
    bool closingStep(bool& wrote);
    bool extendAll(const QDate& chosen, bool& wrote);
    void tryClose();
    void clearSelection();
    void showSelection(bool on);
    void setExpiry();

    core::Session& s_;
    QLabel* target_;
    ExtendTarget* extend_;
    bool picked_ = false;
    bool closed_ = false;
    std::optional<QDate> value_;
    QDate chosen_;
};

} // namespace mirl::archive
