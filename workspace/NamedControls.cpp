/*
 * Makes the workspace's buttons and frames and finds its controls by name for the command-state
 * tables. index fills the name table, and every lookup depends on it, so it must run before the
 * first lookup. Each setter or getter casts the named object to the kinds it handles and throws
 * error 424 when the name is unknown or the kind is not handled. Toolbar buttons are reached by
 * index, and main-window rows through MainCommands.
 */
#include "workspace/NamedControls.h"

#include "platform/base/MirlError.h"
#include "windowhost/MainCommands.h"
#include "windowhost/MenuRows.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace mirl::workspace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& tip,
                        bool enabled) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setEnabled(enabled);
    // Without this, a button that gets focus in a dialog can become the one Enter presses. Only
    // setDefaultButton makes a button take Enter.
    b->setAutoDefault(false);
    return b;
}

QGroupBox* makeFrame(QWidget* parent, const char* name, const QString& caption) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    return f;
}

namespace {

// Never returns, so getters that end with it need no return value after the call.
[[noreturn]] void unknown(const QString& name) {
    throw MirlError(424, QStringLiteral("frmMainQV"), QStringLiteral("No control named %1.").arg(name));
}

} // namespace

void NamedControls::index(QWidget& window, const QList<QWidget*>& controls, const QList<QAction*>& toolbarButtons) {
    buttons_ = toolbarButtons;
    for (QAction* a : window.findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !buttons_.contains(a)) names_.insert(a->objectName(), a);
    // Actions with empty names and the toolbar buttons stay out of the table. Controls go in after
    // the actions, so a control with the same object name replaces the action.
    for (QWidget* w : controls)
        names_.insert(w->objectName(), w);
}

QObject* NamedControls::named(const QString& name) const {
    // An unknown name gives a default QPointer, and a destroyed object leaves its QPointer null,
    // so both come back as nullptr.
    return names_.value(name).data();
}

void NamedControls::focus(const QString& name) {
    auto* w = qobject_cast<QWidget*>(named(name));
    if (!w) unknown(name);
    w->setFocus();
}

void NamedControls::setEnabled(const QString& name, bool on) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o))
        a->setEnabled(on);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setEnabled(on);
    else
        unknown(name);
}

bool NamedControls::isEnabled(const QString& name) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
    unknown(name);
}

void NamedControls::setCaption(const QString& name, const QString& caption) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o))
        a->setText(caption);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(caption);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(caption);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(caption);
    else
        unknown(name);
}

QString NamedControls::caption(const QString& name) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    unknown(name);
}

void NamedControls::setChecked(const QString& name, bool on) {
    QObject* o = named(name);
    // Actions are checked through windowhost::setMark, while buttons use setChecked.
    if (auto* a = qobject_cast<QAction*>(o))
        windowhost::setMark(a, on);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setChecked(on);
    else
        unknown(name);
}

void NamedControls::setDefaultButton(const QString& name, bool on) {
    auto* b = qobject_cast<QPushButton*>(named(name));
    if (!b) unknown(name);
    b->setDefault(on);
}

void NamedControls::setButtonEnabled(int index, bool on) {
    // A null result means there is no toolbar button at that index, and the error names it as
    // Toolbar1(index).
    QAction* b = windowhost::toolbarButton(buttons_, index);
    if (!b) unknown(QStringLiteral("Toolbar1(%1)").arg(index));
    b->setEnabled(on);
}

void NamedControls::setMainEnabled(const QString& name, bool on) {
    QAction* a = main_.command(name);
    if (!a) unknown(name);
    a->setEnabled(on);
}

bool NamedControls::mainChecked(const QString& name) {
    QAction* a = main_.command(name);
    if (!a) unknown(name);
    return a->isChecked();
}

} // namespace mirl::workspace
