#pragma once
// The key filter of the page and zoom boxes: Backspace and the digits 0 to 9
// pass; any other character is dropped with a beep. Keys that type nothing
// (arrows, Enter, Tab) are left to the box and its dialog.

#include <QObject>

class QLineEdit;

namespace mirl::workspace {

class DigitKeys : public QObject {
    Q_OBJECT
public:
    // Filters the box's keys; the filter belongs to the box.
    static DigitKeys* install(QLineEdit* box);
    // Characters dropped so far.
    int dropped() const { return dropped_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    int dropped_ = 0;
};

} // namespace mirl::workspace
