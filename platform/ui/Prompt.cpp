/*
 * Keeps the installed PromptService in one global pointer and falls back to a headless responder
 * that logs each box and gives the most cautious answer. Every free function here goes through
 * prompts(), and MsgBox and InputBox use the program title when no title is given.
 */
#include "platform/ui/Prompt.h"

#include "platform/base/Folders.h"

#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcPrompt, "mirl.ui.prompt")

namespace mirl::ui {
namespace {

// Used when no window system is set up (command-line tools, early start-up):
// logs the box and takes the safe answer.
class HeadlessPrompt final : public PromptService {
public:
    int msgBox(const QString& text, int style, const QString& title) override {
        qCWarning(lcPrompt) << "message box without a window system:" << title << text;
        // Chooses by the style's button set: OK only answers OK, Yes/No answers No,
        // Abort/Retry/Ignore answers Abort, and every other set answers Cancel.
        switch (buttonsOf(style)) {
        case vbOKOnly: return vbOK;
        case vbYesNo: return vbNo;
        case vbAbortRetryIgnore: return vbAbort;
        default: return vbCancel;
        }
    }
    QString inputBox(const QString&, const QString&, const QString&, bool* ok) override {
        if (ok) *ok = false;
        return {};
    }
    QStringList openFiles(const FileDialogRequest&) override { return {}; }
    QString saveFile(const FileDialogRequest&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
};

HeadlessPrompt g_headless;
PromptService* g_service = nullptr;

} // namespace

PromptService& prompts() { return g_service ? *g_service : g_headless; }

PromptService* setPromptService(PromptService* service) {
    PromptService* old = g_service;
    g_service = service;
    return old;
}

int MsgBox(const QString& text, int style, const QString& title) {
    return prompts().msgBox(text, style, title.isEmpty() ? programTitle() : title);
}

bool privateTempReady() {
    const QString refusal = folders::privateTempRefusal();
    if (refusal.isEmpty()) return true;
    // Said where a start from a terminal or a log sees it too.
    std::fprintf(stderr, "%s\n", refusal.toLocal8Bit().constData());
    std::fflush(stderr);
    MsgBox(refusal, vbOKOnly | vbCritical);
    return false;
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText, bool* ok) {
    // A caller that passes no ok flag still gives the service somewhere to write, so an
    // implementation can always write through it.
    bool dummy = false;
    return prompts().inputBox(prompt, title.isEmpty() ? programTitle() : title, defaultText, ok ? ok : &dummy);
}

QString BrowseForFolder(const QString& title) {
    // No starting folder is passed; the service decides where the picker opens.
    return prompts().browseForFolder(title, QString());
}

} // namespace mirl::ui
