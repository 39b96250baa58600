/*
 * Decides for each key pressed in a box whether the box gets it: keys that type nothing,
 * Backspace, control characters and the digits pass, and any other typed character is counted,
 * beeped at and swallowed.
 */
#include "workspace/DigitKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace mirl::workspace {

DigitKeys* DigitKeys::install(QLineEdit* box) {
    auto* f = new DigitKeys(box);
    box->installEventFilter(f);
    return f;
}

bool DigitKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Returning false hands the key on to the box; returning true, as below, stops it there.
    if (text.isEmpty() || key->key() == Qt::Key_Backspace) return false;
    const QChar c = text.at(0);
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false; // control keys: Enter, Esc, Tab
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return false;
    ++dropped_;
    QApplication::beep();
    return true;
}

} // namespace mirl::workspace
