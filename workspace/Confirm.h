#pragma once
// Which pages "Delete Page..." deletes: the current page, the whole file or
// a range. The answer goes into the session's PageRangeChoice ("CURRENT",
// "ALL", "RANGE" or "CANCEL"), PageRangeFrom and PageRangeTo when OK closes
// the dialog; closed any other way, or still open, the answer is "CANCEL",
// so no earlier answer and no option merely clicked is acted on.

#include <QDialog>

#include <QString>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::core {
class Session;
}

namespace mirl::workspace {

class DigitKeys;

class Confirm : public QDialog {
    Q_OBJECT
public:
    // `pageCount`: the page count of the workspace's viewer.
    Confirm(core::Session& s, int pageCount, QWidget* parent = nullptr);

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

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBoxes(bool on);

    core::Session& s_;
    int pageCount_;
    std::array<QRadioButton*, 3> options_{};
    // The option chosen (set by a click at once) and the range.
    QString choice_ = QStringLiteral("CANCEL");
    qint32 from_ = 0;
    qint32 to_ = 0;
    DigitKeys* keys1_ = nullptr;
    DigitKeys* keys2_ = nullptr;
};

// Centres a dialog on its screen.
void centreOnScreen(QWidget* dialog);

} // namespace mirl::workspace
