/*
 * Implements the entry-box helpers: a key filter object attached to a line edit, a background set
 * through the palette and remembered in a dynamic property, and trailing-slash rules for addresses
 * and paths.
 */
#include "docushare/EntryRules.h"

#include "platform/ui/PlainAddress.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace mirl::docushare {

namespace {

// Parented to the edit it watches, so it is deleted with it; events other than key presses get the
// default handling.
class DigitFilter final : public QObject {
public:
    DigitFilter(QObject* parent, bool beep) : QObject(parent), beep_(beep) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys that type nothing (arrows, Delete), Backspace, and the keys
        // the dialog itself takes (Enter, Tab, Escape) pass.
        if (text.isEmpty()) return false;
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        default:
            break;
        }
        // A single character from 0 to 9 passes; anything else, including several characters from
        // one key, is swallowed.
        if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) return false;
        if (beep_) QApplication::beep();
        return true;
    }

private:
    bool beep_;
};

} // namespace

void digitsOnly(QLineEdit* edit, bool beep) {
    edit->installEventFilter(new DigitFilter(edit, beep));
}

void setBackground(QLineEdit* edit, QPalette::ColorRole role) {
    QPalette p = edit->palette();
    const QBrush brush = QApplication::palette().brush(QPalette::Active, role);
    // The same brush goes to all three colour groups, so the box looks alike whether focused,
    // unfocused or disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setBrush(g, QPalette::Base, brush);
    edit->setPalette(p);
    // The role is kept as a property so that backgroundOf can read it back; a box never set
    // reports Base.
    edit->setProperty("mirlBackground", int(role));
}

QPalette::ColorRole backgroundOf(const QLineEdit* edit) {
    const QVariant v = edit->property("mirlBackground");
    return v.isValid() ? QPalette::ColorRole(v.toInt()) : QPalette::Base;
}

QString withSlash(const QString& address) {
    const QString a = address.trimmed();
    if (a.isEmpty() || a.endsWith(QLatin1Char('/'))) return a;
    return a + QLatin1Char('/');
}

QString withFolderSeparator(const QString& path) {
    // Unlike withSlash, the path is not trimmed: "C:/data " becomes "C:/data /", and "   " is
    // returned unchanged.
    if (path.trimmed().isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

bool confirmUnprotectedAddress(const QString& address) {
    return ui::confirmUnprotectedAddress(address, QStringLiteral("DocuShare"));
}

} // namespace mirl::docushare
