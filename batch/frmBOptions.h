#pragma once
// "Bates Stamp Options": the settings of the site's Bates stamp and its
// counter, the one tblBates row. The row is made (stamping off) when the
// table is empty. Nothing is written until "OK" (saves and closes) or "Reset
// to Zero" (saves with the counter at 0 and stays open); "Cancel" is the
// default button.

#include <QDialog>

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
    QLabel* lblDigits(int i) const { return lblDigits_[i]; }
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
    void Form_Load();
    void save(bool resetCounter);

    core::Session& s_;
    QCheckBox* chkEnable_;
    QCheckBox* chkDateTime_;
    QRadioButton* optLocation_[4];
    QLabel* lblDigits_[3];
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* reset_;
};

} // namespace mirl::batch
