#pragma once
// The prompt service of the running program, on Qt Widgets.

#include "platform/ui/Prompt.h"

namespace mirl::ui {

class WidgetPrompt final : public PromptService {
public:
    int msgBox(const QString& text, int style, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText, bool* ok) override;
    QStringList openFiles(const FileDialogRequest& req) override;
    QString saveFile(const FileDialogRequest& req) override;
    QString browseForFolder(const QString& title, const QString& initialDir) override;
};

} // namespace mirl::ui
