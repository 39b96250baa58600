/*
 * Installs itself as the prompt service, for as long as it lives, and answers each prompt from a
 * first-in, first-out queue of answers. Every call goes through take. take records the box in
 * boxes_, pops the next queued answer, and checks that the answer's kind matches the call and that
 * any expected text appears in the box. A missing or mismatched answer adds a test failure, and
 * the caller falls back to cancel or an empty result. Answers never used fail the test in the
 * destructor.
 */
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace mirl::test {

ScriptedPrompt::ScriptedPrompt() { previous_ = ui::setPromptService(this); }

ScriptedPrompt::~ScriptedPrompt() {
    ui::setPromptService(previous_);
    if (!queue_.empty()) ADD_FAILURE() << queue_.size() << " scripted answer(s) never asked for; first: "
                                       << queue_.front().kind.toStdString() << " "
                                       << queue_.front().expect.toStdString();
}

ScriptedPrompt& ScriptedPrompt::answer(int msgAnswer, const QString& expect, std::function<void()> whileShown) {
    queue_.push_back({QStringLiteral("msgbox"), msgAnswer, expect, {}, {}, true, std::move(whileShown)});
    return *this;
}
ScriptedPrompt& ScriptedPrompt::answerInput(const QString& text, bool ok) {
    // Only input answers carry a meaningful ok flag, which inputBox passes back through its
    // out-parameter.
    queue_.push_back({QStringLiteral("input"), 0, {}, text, {}, ok, {}});
    return *this;
}
ScriptedPrompt& ScriptedPrompt::answerOpen(const QStringList& files, std::function<void()> whileShown) {
    queue_.push_back({QStringLiteral("open"), 0, {}, {}, files, true, std::move(whileShown)});
    return *this;
}
ScriptedPrompt& ScriptedPrompt::answerSave(const QString& file) {
    queue_.push_back({QStringLiteral("save"), 0, {}, file, {}, true, {}});
    return *this;
}
ScriptedPrompt& ScriptedPrompt::answerFolder(const QString& folder) {
    queue_.push_back({QStringLiteral("folder"), 0, {}, folder, {}, true, {}});
    return *this;
}

// The fallback serves only message boxes, and only once the queue is empty: queued answers are
// still taken first.
ScriptedPrompt& ScriptedPrompt::answerUnqueued(int msgAnswer) {
    unqueued_ = msgAnswer;
    return *this;
}

QStringList ScriptedPrompt::texts() const {
    QStringList out;
    for (const auto& b : boxes_) out << b.text;
    return out;
}

// The box is recorded before any check, so boxes() also holds unexpected ones. The returned
// pointer is to current_ and stays valid only until the next take.
const ScriptedPrompt::Answer* ScriptedPrompt::take(const QString& kind, const QString& text, const QString& title,
                                                   int style) {
    boxes_.push_back({kind, text, title, style});
    if (queue_.empty() && unqueued_ && kind == QLatin1String("msgbox")) {
        // The fallback answer has no expected text and no whileShown, so it never adds a failure.
        current_ = Answer{kind, *unqueued_, {}, {}, {}, true, {}};
        return &current_;
    }
    if (queue_.empty()) {
        ADD_FAILURE() << "unexpected " << kind.toStdString() << ": \"" << text.toStdString() << "\" (title \""
                      << title.toStdString() << "\")";
        return nullptr;
    }
    // A mismatched answer is still used up, so one wrong box shifts every later scripted answer by
    // one.
    current_ = queue_.front();
    queue_.pop_front();
    if (current_.kind != kind) {
        ADD_FAILURE() << "expected a " << current_.kind.toStdString() << " but got " << kind.toStdString() << ": \""
                      << text.toStdString() << "\"";
        return nullptr;
    }
    // A missing expected text only fails the test; the answer is still returned and used.
    if (!current_.expect.isEmpty() && !text.contains(current_.expect))
        ADD_FAILURE() << "box text \"" << text.toStdString() << "\" lacks \"" << current_.expect.toStdString()
                      << "\"";
    return &current_;
}

int ScriptedPrompt::msgBox(const QString& text, int style, const QString& title) {
    const Answer* a = take(QStringLiteral("msgbox"), text, title, style);
    // With no answer, the box is recorded as answered ui::vbCancel.
    boxes_.back().answer = a ? a->code : ui::vbCancel;
    const int answer = boxes_.back().answer;
    if (a && a->whileShown) {
        // whileShown is copied out first, because a prompt raised inside the callback would
        // overwrite current_ while the callback runs.
        const std::function<void()> look = a->whileShown;
        look();
    }
    return answer;
}

QString ScriptedPrompt::inputBox(const QString& prompt, const QString& title, const QString&, bool* ok) {
    const Answer* a = take(QStringLiteral("input"), prompt, title, 0);
    if (ok) *ok = a && a->ok;
    return a ? a->text : QString();
}

QStringList ScriptedPrompt::openFiles(const ui::FileDialogRequest& req) {
    // File dialogs have no separate text, so the request's title is recorded as both text and
    // title.
    const Answer* a = take(QStringLiteral("open"), req.title, req.title, 0);
    const QStringList files = a ? a->files : QStringList{};
    if (a && a->whileShown) {
        const std::function<void()> look = a->whileShown;
        look();
    }
    return files;
}

QString ScriptedPrompt::saveFile(const ui::FileDialogRequest& req) {
    const Answer* a = take(QStringLiteral("save"), req.title, req.title, 0);
    return a ? a->text : QString();
}

QString ScriptedPrompt::browseForFolder(const QString& title, const QString&) {
    const Answer* a = take(QStringLiteral("folder"), title, title, 0);
    return a ? a->text : QString();
}

} // namespace mirl::test
