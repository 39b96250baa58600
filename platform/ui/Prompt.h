#pragma once
// The one way every part of the suite asks the user something: message
// boxes, input boxes, file and folder pickers. Core code calls these free
// functions; the program installs the widgets implementation and tests
// install a scripted responder, so no test ever blocks on a modal loop.

#include <QString>
#include <QStringList>

namespace mirl::ui {

// Message-box style bits and answers, with the values the windows compare.
enum MsgStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};
enum MsgAnswer : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

inline int buttonsOf(int style) { return style & 0x0F; }
inline int iconOf(int style) { return style & 0x70; }

struct FileDialogRequest {
    QString title;
    QString filter;      // "TIFF files (*.tif *.tiff);;All files (*)"
    QString initialDir;
    QString fileName;    // proposed name for save dialogs
    bool multiSelect = false;
};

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

// The caption every box of the running program carries.
QString programTitle();
void setProgramTitle(const QString& title);

// Convenience forms.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = QString());
QString InputBox(const QString& prompt, const QString& title = QString(), const QString& defaultText = QString(),
                 bool* ok = nullptr);
// The folder picker over the whole file system, over the active window;
// "" when cancelled.
QString BrowseForFolder(const QString& title);

} // namespace mirl::ui
