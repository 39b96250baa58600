#pragma once
// "Bates Stamp Options": the settings of the site's Bates stamp and its
// counter, the one tblBates row. The row is made (stamping off) when the
// table is empty. Nothing is written until "OK" (saves and closes) or "Reset
// to Zero" (saves with the counter at 0 and stays open); "Cancel" is the
// default button.
//
// Other stations take numbers from the counter while the dialog is open, so
// "OK" writes the counter only when the user changed it, and then only if it
// still holds the value shown; a counter that moved meanwhile is shown anew
// and nothing is saved.

#include <QDialog>
#include <QVariant>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::core {
class Session;
}

namespace mirl::batch {

class frmBOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmBOptions(core::Session& session, QWidget* parent = nullptr);
    ~frmBOptions() override;

    QCheckBox* chkBOptions(int i) const { return i == 0 ? chkEnable_ : chkDateTime_; }
    QGroupBox* Frame1;
    QRadioButton* optLocation(int i) const { return optLocation_[i]; }
    QLineEdit* txtDigits;
    QLineEdit* txtAlpha;
    QLineEdit* txtCounter;
    // 0 "OK", 1 "Cancel", 3 "Reset to Zero"; there is no element 2.
    QPushButton* cmdBOptions(int i) const { return i == 0 ? ok_ : i == 1 ? cancel_ : i == 3 ? reset_ : nullptr; }

    // The corner chosen, 1 .. 4.
    int location() const;
    void cmdBOptionsClick(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void layOut();
    void Form_Load();
    // Saves once another station's change of the options is over (the
    // window shows the wait, which can be left); `saved` follows a save
    // that went through. When the counter moved meanwhile nothing is saved
    // and the user is told, with the counter as it stands (`now`).
    void save(bool resetCounter, std::function<void()> saved);
    void counterMoved(const QVariant& now);

    core::Session& s_;
    QCheckBox* chkEnable_;
    QCheckBox* chkDateTime_;
    QRadioButton* optLocation_[4];
    QLabel* lblDigits_[3];
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* reset_;
    // The counter as the row held it when shown (null: none), the text the
    // box showed then, and whether the user has typed in the box since.
    QVariant shownCounter_;
    QString shownCounterText_;
    bool counterEdited_ = false;
};

} // namespace mirl::batch
