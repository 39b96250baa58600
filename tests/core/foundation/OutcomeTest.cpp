// Outcomes of core procedures and the window side that shows them: boxes in
// the order the steps reached them, questions answered through core, a busy
// save's Retry/Cancel, a handler around a procedure that asks, and the steps
// of a chained procedure.

#include "core/Outcome.h"
#include "platform/base/FileLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "tests/support/ScriptedPrompt.h"
#include "windowhost/Outcomes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mirl;
using core::Outcome;

namespace {

// A procedure that shows a step's failure and goes on, asks, and on Yes
// fails in a later step; `log` records its effects.
Outcome askingProcedure(QStringList& log) {
    // The stopped step's box is kept to be shown first, and the procedure goes on. The log line
    // shows that code before the return runs at once, while everything after endWith waits for
    // settle.
    Outcome out;
    out.add(Outcome::stopped({QStringLiteral("step one refused"), ui::vbExclamation, QStringLiteral("Step")}));
    log << QStringLiteral("asked");
    return std::move(out)
        .endWith(Outcome::ask({QStringLiteral("Go on?"), ui::vbYesNo, QStringLiteral("Question")},
                              [&log](int answer) {
                                  log << QStringLiteral("answer %1").arg(answer);
                                  // Yes gives an empty outcome, so the chain goes on to then. Any
                                  // other answer cancels it, and then never runs.
                                  return answer == ui::vbYes ? Outcome() : Outcome::cancelled();
                              }))
        .then([&log] {
            log << QStringLiteral("went on");
            // SourceNumberDescription words the box as "Proc: Src - 5 - bad".
            return Outcome::failed(QStringLiteral("Proc"), MirlError(5, QStringLiteral("Src"), QStringLiteral("bad")),
                                   Outcome::Form::SourceNumberDescription);
        });
}

} // namespace

TEST(Outcome, BoxesComeInStepOrderAndAnAnswerGoesBackToCore) {
    struct Case {
        int answer;
        Outcome::Kind end;
        QStringList boxes;
        QStringList log;
    };
    // The log shows the answers as 6 for vbYes and 7 for vbNo. The No case shows only two boxes
    // and never logs "went on".
    const Case cases[] = {
        {ui::vbYes, Outcome::Kind::Failed,
         {QStringLiteral("step one refused"), QStringLiteral("Go on?"), QStringLiteral("Proc: Src - 5 - bad")},
         {QStringLiteral("asked"), QStringLiteral("answer 6"), QStringLiteral("went on")}},
        {ui::vbNo, Outcome::Kind::Cancelled,
         {QStringLiteral("step one refused"), QStringLiteral("Go on?")},
         {QStringLiteral("asked"), QStringLiteral("answer 7")}},
    };
    for (const Case& c : cases) {
        QStringList log;
        Outcome o = askingProcedure(log);
        // The outcome still holds its question, and nothing after it has run yet.
        EXPECT_TRUE(o.asks());
        EXPECT_EQ(log, QStringList{QStringLiteral("asked")}) << "nothing past the question runs before the answer";
        test::ScriptedPrompt prompt;
        // Answers are used in box order: OK for the refused step, then the case's answer, then OK
        // for the failure box when one is expected.
        prompt.answer(ui::vbOK).answer(c.answer);
        if (c.boxes.size() == 3) prompt.answer(ui::vbOK);
        // settle shows each box, feeds each answer back into core and returns the kind the whole
        // chain ended with.
        EXPECT_EQ(windowhost::settle(std::move(o)), c.end);
        EXPECT_EQ(prompt.texts(), c.boxes);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbExclamation);
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Step"));
        EXPECT_EQ(prompt.boxes()[1].style, ui::vbYesNo);
    }
}

// The default form is "Tag: number - description", and SourceNumberDescription puts the source in
// front. A std::exception becomes number 0 with its what() text. A failure given its own box shows
// that text but keeps the error's number 70.
TEST(Outcome, AFailureKeepsItsErrorInTheBoxItsHandlerWords) {
    const MirlError denied(70, QStringLiteral("Disk"), QStringLiteral("Permission denied"));
    const struct {
        Outcome o;
        long number;
        const char* text;
    } cases[] = {
        {Outcome::failed(QStringLiteral("Tag"), denied), 70, "Tag: 70 - Permission denied"},
        {Outcome::failed(QStringLiteral("Tag"), denied, Outcome::Form::SourceNumberDescription), 70,
         "Tag: Disk - 70 - Permission denied"},
        {Outcome::failed(QStringLiteral("Tag"), std::runtime_error("bad alloc")), 0, "Tag: 0 - bad alloc"},
        {Outcome::failed(denied, {QStringLiteral("Cannot import file"), ui::vbExclamation}), 70,
         "Cannot import file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.o.kind(), Outcome::Kind::Failed);
        ASSERT_NE(c.o.error(), nullptr);
        EXPECT_EQ(c.o.error()->number(), c.number);
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbOK);
        EXPECT_EQ(windowhost::settle(c.o), Outcome::Kind::Failed);
        EXPECT_EQ(prompt.texts(), QStringList{QString::fromUtf8(c.text)});
    }
}

TEST(Outcome, ChainedStepsRunInTurnEachAfterTheBoxesOfTheOneBefore) {
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK).answer(ui::vbOK);
    QStringList log;
    const auto failed = [](const MirlError& e) { return Outcome::failed(QStringLiteral("Step"), e); };
    const auto shown = [&prompt] { return QString::number(prompt.texts().size()); };
    // inTurn starts each step only after the boxes of the step before have been shown. shown()
    // counts those boxes, so step two sees 1 and step three sees 2.
    Outcome o = core::inTurn({
        [&] {
            log << QStringLiteral("one");
            // step runs the body and passes a thrown MirlError to the handler, which here words it
            // as "Step: 5 - bad".
            return core::step([] { throw MirlError(5, QStringLiteral("Src"), QStringLiteral("bad")); }, failed);
        },
        [&] {
            log << QStringLiteral("two after ") + shown();
            return Outcome::stopped({QStringLiteral("refused")});
        },
        [&] {
            log << QStringLiteral("three after ") + shown();
            // A body that does not throw adds no box.
            return core::step([] {}, failed);
        },
    });
    EXPECT_EQ(log, QStringList{QStringLiteral("one")}) << "a step waits for the boxes of the one before";
    EXPECT_EQ(windowhost::settle(std::move(o)), Outcome::Kind::Done) << "a failed step does not end the chain";
    EXPECT_EQ(log, (QStringList{QStringLiteral("one"), QStringLiteral("two after 1"), QStringLiteral("three after 2")}));
    EXPECT_EQ(prompt.texts(), (QStringList{QStringLiteral("Step: 5 - bad"), QStringLiteral("refused")}));
}

// A write that throws the lock-busy error asks Retry/Cancel with an exclamation icon, and the text
// starts with the lock description and a blank line. Retry runs the write again, and Cancel runs
// the second function. With keepTrying the first two attempts throw and the third succeeds, so
// there are two Retry answers and 3 attempts. Cancel leaves 1 attempt and shows the failure box.
TEST(Outcome, ABusySaveIsOfferedAgainUntilItGoesThroughOrTheUserStops) {
    const MirlError lock = FileLock::busy(QStringLiteral("/store/a.tif"));
    for (const bool keepTrying : {true, false}) {
        int attempts = 0;
        const auto save = [&] {
            return core::writeOrOfferRetry(
                [&]() -> Outcome {
                    if (++attempts < 3) throw lock;
                    return {};
                },
                [&] { return Outcome::failed(QStringLiteral("Save"), lock); });
        };
        test::ScriptedPrompt prompt;
        if (keepTrying)
            prompt.answer(ui::vbRetry).answer(ui::vbRetry);
        else
            prompt.answer(ui::vbCancel).answer(ui::vbOK, QStringLiteral("Save: 70 - /store/a.tif"));
        ui::setBusy(true);
        const Outcome::Kind settled = windowhost::settle(save());
        // The busy state that was on before the question is on again once the question has been
        // answered.
        EXPECT_TRUE(ui::isBusy()) << "the hourglass comes back after the question";
        ui::setBusy(false);
        EXPECT_EQ(attempts, keepTrying ? 3 : 1);
        EXPECT_EQ(settled, keepTrying ? Outcome::Kind::Done : Outcome::Kind::Failed);
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbRetryCancel | ui::vbExclamation);
        EXPECT_TRUE(prompt.boxes()[0].text.startsWith(lock.description() + QStringLiteral("\n\n")));
    }
    // Any other failure is the caller's.
    EXPECT_THROW(static_cast<void>(core::writeOrOfferRetry(
                     []() -> Outcome { throw MirlError(70, QString(), QStringLiteral("Permission denied")); },
                     [] { return Outcome(); })),
                 MirlError);
}

TEST(Outcome, AHandlerAroundAQuestionCatchesWhatTheAnswerThrows) {
    // guarded also catches a MirlError thrown later from the answer callback, while settle runs.
    // That error then goes through the handler and shows as "Handler: 70 - Permission denied".
    const Outcome o = core::guarded(
        [] {
            return Outcome::ask({QStringLiteral("Save?"), ui::vbYesNo}, [](int) -> Outcome {
                throw MirlError(70, QStringLiteral("Disk"), QStringLiteral("Permission denied"));
            });
        },
        [](const MirlError& e) { return Outcome::failed(QStringLiteral("Handler"), e); }, QStringLiteral("Mod"));
    test::ScriptedPrompt prompt;
    // Yes makes the callback throw, and OK dismisses the handler's box.
    prompt.answer(ui::vbYes).answer(ui::vbOK);
    EXPECT_EQ(windowhost::settle(o), Outcome::Kind::Failed);
    EXPECT_EQ(prompt.texts(), (QStringList{QStringLiteral("Save?"), QStringLiteral("Handler: 70 - Permission denied")}));
}
