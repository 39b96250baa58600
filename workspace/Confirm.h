#pragma once
// Which pages "Delete Page..." deletes: the current page, the whole file or
// a range. answer() gives the option chosen, with the range, when OK closed
// the dialog; closed any other way, or still open, the answer is Cancel, so
// no option merely clicked is acted on.

#include "workspace/PageDeletion.h"

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::workspace {

class DigitKeys;

class Confirm : public QDialog {
    Q_OBJECT
public:
    // `pageCount`: the page count of the workspace's viewer.
    explicit Confirm(int pageCount, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QRadioButton* Option1(int index) const { return options_.at(index); }
    QLineEdit* Text1;
    QLabel* Label1;
    QLineEdit* Text2;
    QPushButton* Command1;
    QPushButton* Command2;

    void Option1Click(int index);
    void Command1Click();
    void Command2Click();
    // Characters the two page boxes dropped.
    int droppedKeys() const;

    PageRange answer() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBoxes(bool on);

    int pageCount_;
    std::array<QRadioButton*, 3> options_{};
    // The option chosen (set by a click at once) and the range.
    PageRange chosen_;
    DigitKeys* keys1_ = nullptr;
    DigitKeys* keys2_ = nullptr;
};

// Centres a dialog on its screen.
void centreOnScreen(QWidget* dialog);

} // namespace mirl::workspace
