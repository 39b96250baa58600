#pragma once
// Answers the modal dialogs of the programs as a user would, through the one
// modal service: each dialog runs its own modal loop, and the next scripted
// step acts on it from inside that loop (clicks, keys, typing through
// tests/support/User.h). A dialog nobody expected, a dialog a step leaves
// open, or a step never used fails the running test.

#include <QString>

#include <deque>
#include <functional>

class QDialog;

namespace mirl::test {

class ScriptedModal {
public:
    using Step = std::function<void(QDialog&)>;

    ScriptedModal();  // installs itself
    ~ScriptedModal(); // restores the previous handler; unused steps fail the test
    ScriptedModal(const ScriptedModal&) = delete;
    ScriptedModal& operator=(const ScriptedModal&) = delete;

    // The next dialog must have `name` as its object name or class name
    // (empty: any); the step acts on it and must close it.
    ScriptedModal& then(const QString& name, Step step);
    // Typed form: the dialog must be a D.
    template <typename D> ScriptedModal& then(std::function<void(D&)> step) {
        return then(QString::fromLatin1(D::staticMetaObject.className()),
                    [step](QDialog& d) { step(static_cast<D&>(d)); });
    }

    int shown() const { return shown_; }
    bool pending() const { return !steps_.empty(); }

private:
    struct Entry {
        QString name;
        Step step;
    };
    int run(QDialog& dialog);

    std::deque<Entry> steps_;
    int shown_ = 0;
    std::function<int(QDialog&)> previous_;
};

} // namespace mirl::test
