#pragma once
// The workspace window's controls by name: its frames, buttons and menu rows
// as the command-state tables switch them (CommandSurface), with the main
// window's rows beside them. The window and its parts make their controls
// with the helpers below and the window lists them here once they are all
// made.

#include "workspace/CommandSurface.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QGroupBox;
class QObject;
class QPushButton;
class QWidget;

namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::workspace {

// A push button of the workspace: named, with its caption and tool tip, not
// pressed by Enter unless made the default.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& tip,
                        bool enabled = true);
// A frame with its caption.
QGroupBox* makeFrame(QWidget* parent, const char* name, const QString& caption);

class NamedControls final : public CommandSurface {
public:
    explicit NamedControls(windowhost::MainCommands& main) : main_(main) {}

    // Every named menu row of `window` but the toolbar buttons, and the
    // controls, by their object names; the toolbar buttons by index.
    void index(QWidget& window, const QList<QWidget*>& controls, const QList<QAction*>& toolbarButtons);
    // A control or row by name; nullptr when unknown.
    QObject* named(const QString& name) const;
    // Gives the keyboard to a control by its name.
    void focus(const QString& name);

    void setEnabled(const QString& name, bool on) override;
    bool isEnabled(const QString& name) override;
    void setCaption(const QString& name, const QString& caption) override;
    QString caption(const QString& name) override;
    void setChecked(const QString& name, bool on) override;
    void setDefaultButton(const QString& name, bool on) override;
    void setButtonEnabled(int index, bool on) override;
    void setMainEnabled(const QString& name, bool on) override;
    bool mainChecked(const QString& name) override;

private:
    windowhost::MainCommands& main_;
    QHash<QString, QPointer<QObject>> names_;
    QList<QAction*> buttons_;
};

} // namespace mirl::workspace
