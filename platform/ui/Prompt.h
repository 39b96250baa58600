#pragma once
#ifndef MIRL_SHOWS_BOXES
#error "a box header in a logic target: hand the box to the window in an outcome (core/Outcome.h)"
#endif
// The one way every window of the suite asks the user something: message
// boxes, input boxes, file and folder pickers. Windows call these free
// functions; the program installs the widgets implementation and tests
// install a scripted responder, so no test ever blocks on a modal loop.
// Only window targets, programs and tests link this half of the service
// (mirl_ui_boxes); logic describes its boxes with BoxStyle.h.

#include "platform/ui/BoxStyle.h"

#include <QString>
#include <QStringList>

namespace mirl::ui {

class PromptService {
public:
    virtual ~PromptService() = default;
    // Returns one of MsgAnswer.
    virtual int msgBox(const QString& text, int style, const QString& title) = 0;
    // Returns the typed text; *ok is false when the user cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                             bool* ok) = 0;
    // Empty list when cancelled.
    virtual QStringList openFiles(const FileDialogRequest& req) = 0;
    // Empty when cancelled.
    virtual QString saveFile(const FileDialogRequest& req) = 0;
    // Empty when cancelled.
    virtual QString browseForFolder(const QString& title, const QString& initialDir) = 0;
};

// The service in force; a headless fallback that answers Cancel/No is used
// until the program installs its own.
PromptService& prompts();
// Installs a service (not owned); nullptr restores the fallback. Returns the
// previous one.
PromptService* setPromptService(PromptService* service);

// Convenience forms.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = QString());
QString InputBox(const QString& prompt, const QString& title = QString(), const QString& defaultText = QString(),
                 bool* ok = nullptr);
// The folder picker over the whole file system, over the active window;
// "" when cancelled.
QString BrowseForFolder(const QString& title);

// The first step of every program that keeps files in the private
// temporary folder (folders::privateTemp): when that folder cannot be this
// account's own (another account made it first, say), the refusal that
// names it, its owner and what to do goes to standard error and into a box;
// false then, and the program ends.
bool privateTempReady();

} // namespace mirl::ui
