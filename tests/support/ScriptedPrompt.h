#pragma once
// A prompt service for tests: answers boxes from a queue, records every box,
// and fails the running test when a box appears that nobody expected.

#include "platform/ui/Prompt.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace mirl::test {

struct RecordedBox {
    QString kind;  // "msgbox", "input", "open", "save", "folder"
    QString text;
    QString title;
    int style = 0;
    int answer = 0; // what a message box answered
};

class ScriptedPrompt final : public ui::PromptService {
public:
    ScriptedPrompt();   // installs itself
    ~ScriptedPrompt() override; // restores the previous service; unused answers fail the test

    // Queue answers, in the order the boxes will appear. `expect`, when given,
    // must be contained in the box's text. `whileShown` runs while the box is
    // on screen, to look at what the windows show behind it.
    ScriptedPrompt& answer(int msgAnswer, const QString& expect = {}, std::function<void()> whileShown = {});
    ScriptedPrompt& answerInput(const QString& text, bool ok = true);
    ScriptedPrompt& answerOpen(const QStringList& files, std::function<void()> whileShown = {});
    ScriptedPrompt& answerSave(const QString& file);
    ScriptedPrompt& answerFolder(const QString& folder);
    // Message boxes that find no answer queued are answered `msgAnswer`
    // (and recorded) instead of failing the test: for a run whose boxes
    // depend on how a race went, which the test then reads from boxes().
    ScriptedPrompt& answerUnqueued(int msgAnswer);

    const QList<RecordedBox>& boxes() const { return boxes_; }
    QStringList texts() const;
    bool pending() const { return !queue_.empty(); }

    int msgBox(const QString& text, int style, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText, bool* ok) override;
    QStringList openFiles(const ui::FileDialogRequest& req) override;
    QString saveFile(const ui::FileDialogRequest& req) override;
    QString browseForFolder(const QString& title, const QString& initialDir) override;

private:
    struct Answer {
        QString kind;
        int code = 0;
        QString expect;
        QString text;
        QStringList files;
        bool ok = true;
        std::function<void()> whileShown;
    };
    const Answer* take(const QString& kind, const QString& text, const QString& title, int style);

    std::deque<Answer> queue_;
    std::optional<int> unqueued_;
    Answer current_;
    QList<RecordedBox> boxes_;
    ui::PromptService* previous_ = nullptr;
};

} // namespace mirl::test
