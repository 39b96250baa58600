#pragma once
// What a box is made of, for code that describes a box without showing it:
// the style bits and answer codes of the prompt service, a box's text,
// style and caption, the wording of an error's box, the request of a file
// dialog and the program's title. Logic includes this and nothing that
// shows a box (Prompt.h, ErrorBox.h): it hands its boxes to the window in
// an outcome (core/Outcome.h), and the window shows them.

#include "platform/base/MirlError.h"

#include <QString>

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

// A box as the procedure words it: its text, style bits (buttons, icon,
// default button) and caption ("" for the program's title).
struct Box {
    Box(QString text = {}, int style = 0, QString title = {})
        : text(std::move(text)), style(style), title(std::move(title)) {}
    QString text;
    int style;
    QString title;
};

// How an operation's handler words a failure: "<tag>: <number> - <text>",
// or with the source first.
enum class ErrorForm { NumberDescription, SourceNumberDescription };
// tag is the procedure's name without the colon ("UpdateHist").
QString errorText(const QString& tag, const MirlError& e, ErrorForm form = ErrorForm::NumberDescription);

struct FileDialogRequest {
    QString title;
    QString filter;      // "TIFF files (*.tif *.tiff);;All files (*)"
    QString initialDir;
    QString fileName;    // proposed name for save dialogs
    bool multiSelect = false;
};

// The caption every box of the running program carries.
QString programTitle();
void setProgramTitle(const QString& title);

} // namespace mirl::ui
