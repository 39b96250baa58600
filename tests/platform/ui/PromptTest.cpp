/*
 * Tests the message-box layer in two ways: with a scripted prompt that answers boxes and records
 * each one, and with the widget prompt that shows real Qt boxes and file dialogs. Each widget test
 * arms a zero-delay timer before opening the modal box, so the callback runs inside the box's own
 * event loop, inspects the box and closes it. The tests also check how errors are worded, and that
 * busy is a single flag which showing an error clears.
 */
#include "platform/ui/Prompt.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/WidgetPrompt.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>

#include <functional>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace mirl;

TEST(Prompt, ScriptedYesNoIsAnsweredAndRecorded) {
    test::ScriptedPrompt p;
    // The text given with each answer in this file is how the message it answers begins.
    p.answer(ui::vbYes, QStringLiteral("Save Changes"));
    EXPECT_EQ(ui::MsgBox(QStringLiteral("Save Changes?"), ui::vbYesNo | ui::vbQuestion), ui::vbYes);
    ASSERT_EQ(p.boxes().size(), 1);
    EXPECT_EQ(p.boxes()[0].text, QStringLiteral("Save Changes?"));
    // A box opened without a title gets programTitle.
    EXPECT_EQ(p.boxes()[0].title, ui::programTitle());
    // iconOf takes the icon part out of a style that also holds the buttons, so vbYesNo does not
    // disturb it.
    EXPECT_EQ(ui::iconOf(p.boxes()[0].style), ui::vbQuestion);
}

// A box with no scripted answer, and a scripted answer that no box uses, each make the block
// record a nonfatal failure carrying the given message.
TEST(Prompt, UnexpectedBoxFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            test::ScriptedPrompt p;
            ui::MsgBox(QStringLiteral("surprise"));
        },
        "unexpected msgbox");
    EXPECT_NONFATAL_FAILURE(
        {
            test::ScriptedPrompt p;
            p.answer(ui::vbOK);
        },
        "never asked for");
}

TEST(Prompt, ErrorBoxLayoutsAndPointer) {
    const MirlError e(3021, QStringLiteral("Provider"), QStringLiteral("No current record."));
    EXPECT_EQ(ui::errorText(QStringLiteral("UpdateHist"), e),
              QStringLiteral("UpdateHist: 3021 - No current record."));
    // The default form is the caller, the number and the description; SourceNumberDescription puts
    // the error's source before the number.
    EXPECT_EQ(ui::errorText(QStringLiteral("TestConnection"), e, ui::ErrorForm::SourceNumberDescription),
              QStringLiteral("TestConnection: Provider - 3021 - No current record."));
    test::ScriptedPrompt p;
    p.answer(ui::vbOK, QStringLiteral("AddRec: 3021"));
    // Busy is set before the error box, so the asserts below show that showing an error clears
    // both the flag and the override cursor.
    ui::setBusy(true);
    ui::showError(QStringLiteral("AddRec"), e);
    EXPECT_FALSE(ui::isBusy());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Busy, IsAValueNotAStack) {
    ui::setBusy(true);
    ui::setBusy(true);
    ui::setBusy(false);
    EXPECT_FALSE(ui::isBusy());
    // Two sets followed by one clear leave busy off, so no count of sets is kept.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // BusyScope sets busy and the cursor for as long as it lives, and clears them when it
        // leaves scope.
        ui::BusyScope b;
        EXPECT_TRUE(ui::isBusy());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_FALSE(ui::isBusy());
}

TEST(WidgetPrompt, AShortMessageKeepsItsTitleWhole) {
    ui::WidgetPrompt widgets;
    QString cut = QStringLiteral("no box");
    // The zero-delay timer fires inside the modal box's own loop, so the box can be inspected
    // before msgBox returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        cut = test::cutTitle(*box);
        test::user::click(box->button(QMessageBox::Yes));
    });
    EXPECT_EQ(widgets.msgBox(QStringLiteral("Save Annotations?"), ui::vbYesNo | ui::vbQuestion,
                             QStringLiteral("Annotations Made")),
              ui::vbYes);
    // cut starts as "no box", so getting an empty result also proves the callback found and
    // measured a box.
    EXPECT_EQ(cut, QString());
}

// A short quoted name (a scanner's) stays on one line of a box, wherever
// the box's width puts it; the text reads as it was given.
TEST(WidgetPrompt, AShortQuotedNameIsNotBrokenAcrossLines) {
    ui::WidgetPrompt widgets;
    const QString name = QStringLiteral("net:127.75.100.104:test:0");
    // pad takes the values 0, 3 and so on up to 21, eight texts in all, each shifting where the
    // quoted name falls within the wrapped lines.
    for (int pad = 0; pad < 24; pad += 3) {
        // With pad 0 nothing is inserted; with pad 3, " xxx" follows "scanner".
        const QString text =
            QStringLiteral("Scanner Error Return #: 9252 - The scanner%1 \"%2\" stopped answering "
                           "while scanning page 1: nothing came for 60 seconds.")
                .arg(QString(pad, QLatin1Char('x')).prepend(pad ? QStringLiteral(" ") : QString()), name);
        bool whole = false;
        QString read;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label) {
                const QString shown = label->text();
                // U+2060, the Unicode word joiner, is removed before comparing, so that joiners
                // the box places in the text do not count as a change of wording.
                read = QString(shown).remove(QChar(0x2060));
                // Lays the shown text out again, word-wrapped at the label's content width, to
                // find which line each character falls on.
                QTextLayout layout(shown, label->font());
                QTextOption wrap;
                wrap.setWrapMode(QTextOption::WordWrap);
                layout.setTextOption(wrap);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                    line.setLineWidth(label->contentsRect().width());
                layout.endLayout();
                // from and to are the first and last characters inside the first pair of quotes,
                // the name itself.
                const qsizetype from = shown.indexOf(QLatin1Char('"')) + 1;
                const qsizetype to = shown.indexOf(QLatin1Char('"'), from) - 1;
                whole = layout.lineForTextPosition(int(from)).lineNumber() ==
                        layout.lineForTextPosition(int(to)).lineNumber();
            }
            test::user::click(box->button(QMessageBox::Ok));
        });
        // msgBox returns only after the timer's callback has clicked OK, so read and whole are
        // already set when they are checked.
        widgets.msgBox(text, ui::vbOKOnly | ui::vbExclamation, QString());
        EXPECT_EQ(read, text);
        EXPECT_TRUE(whole) << "broken with " << pad << " more characters before it";
    }
}

// Asked for a folder that is not there, each file dialog opens in the
// nearest folder above it that is, under its title, with nothing typed for
// the user but the name a save proposes.
TEST(WidgetPrompt, AFileDialogOpensInTheNearestFolderThatIsThere) {
    ui::WidgetPrompt widgets;
    // The canonical path matches what the dialog reports, even when the fresh folder lies behind a
    // symbolic link.
    const QString there = QDir(test::freshDir(QStringLiteral("there"))).canonicalPath();
    // Two missing levels, so the dialog must climb past both gone and deeper to reach there.
    const QString missing = there + QStringLiteral("/gone/deeper");
    struct Seen {
        QString folder = QStringLiteral("no dialog");
        QString typed;
        QString title;
    };
    // look arms the timer before the dialog opens, because the open call blocks until the dialog
    // ends.
    const auto look = [](Seen& seen) {
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen.title = dialog->windowTitle();
            seen.folder = dialog->directory().absolutePath();
            seen.typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            // Rejecting ends the dialog so that the open call returns; seen is filled in by then.
            dialog->reject();
        });
    };
    const struct {
        const char* dialog;
        std::function<void()> open;
        QString typed;
    } cases[] = {
        {"Open",
         [&] {
             widgets.openFiles({QStringLiteral("Open"), {}, missing, {}, false});
         },
         {}},
        {"Save",
         [&] {
             widgets.saveFile({QStringLiteral("Save"), {}, missing, QStringLiteral("list.csv"), false});
         },
         QStringLiteral("list.csv")},
        {"Folder", [&] { widgets.browseForFolder(QStringLiteral("Folder"), missing); }, {}},
    };
    // Each dialog gets its own Seen and its own armed timer, so a case that shows no dialog keeps
    // "no dialog" as its folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        Seen seen;
        look(seen);
        c.open();
        EXPECT_EQ(seen.title, QLatin1String(c.dialog)) << "each dialog bears the title it is given";
        EXPECT_EQ(seen.folder, there);
        EXPECT_EQ(seen.typed, c.typed);
    }
}
