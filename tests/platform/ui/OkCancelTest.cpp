// The OK and Cancel pair of a dialog, used as its user uses it: Enter in a
// box presses OK, Escape and Cancel end the dialog or run the window's own
// Cancel step.

#include "platform/ui/OkCancel.h"
#include "tests/support/User.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

// A shown dialog holding a line edit and the OK and Cancel row; oks and cancels count how often
// the steps handed to okCancelButtons run.
struct Dialog {
    QDialog dialog;
    QLineEdit* line = new QLineEdit(&dialog);
    ui::OkCancel buttons;
    int oks = 0;
    int cancels = 0;

    // ownCancel chooses between a Cancel step of the window's own and nullptr, in which case
    // Cancel rejects the dialog. The default options only rename OK to &Save.
    explicit Dialog(bool ownCancel, ui::OkCancelOptions options = {.okCaption = QStringLiteral("&Save")}) {
        buttons = ui::okCancelButtons(
            &dialog, [this] { ++oks; }, ownCancel ? std::function<void()>([this] { ++cancels; }) : nullptr,
            options);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(line);
        // row() gives a layout, not a widget, so it is added with addLayout below the line edit.
        layout->addLayout(buttons.row());
        dialog.show();
    }
};

} // namespace

TEST(OkCancel, EnterPressesOkAndCancelEndsTheDialogOrRunsTheWindowsStep) {
    for (const bool ownCancel : {false, true}) {
        SCOPED_TRACE(ownCancel ? "own Cancel step" : "Cancel rejects");
        Dialog d(ownCancel);
        // Without names in the options, the buttons are named cmdOK and cmdCancel, and the Cancel
        // caption stays Cancel.
        EXPECT_EQ(d.dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), d.buttons.ok);
        EXPECT_EQ(d.dialog.findChild<QPushButton*>(QStringLiteral("cmdCancel")), d.buttons.cancel);
        EXPECT_EQ(d.buttons.ok->text(), QStringLiteral("&Save"));
        EXPECT_EQ(d.buttons.cancel->text(), QStringLiteral("Cancel"));

        ASSERT_TRUE(test::user::type(d.line, QStringLiteral("abc")));
        test::user::pressEnter(d.line);
        EXPECT_EQ(d.oks, 1);
        EXPECT_TRUE(d.dialog.isVisible()); // OK runs the window's step, which decides

        ASSERT_TRUE(test::user::click(d.buttons.cancel));
        // With its own step, Cancel runs that step and leaves the dialog open; without one, it
        // rejects and hides the dialog. In both cases result stays Rejected, which is also what a
        // dialog that was never accepted reports.
        EXPECT_EQ(d.cancels, ownCancel ? 1 : 0);
        EXPECT_EQ(d.dialog.isVisible(), ownCancel);
        EXPECT_EQ(d.dialog.result(), int(QDialog::Rejected));
    }
}

TEST(OkCancel, OptionsNameTheButtonsAndChooseWhatEnterPresses) {
    using D = ui::OkCancelOptions::Default;
    struct Case {
        D defaultButton;
        bool autoDefault;
        int oks, cancels;     // after Enter in the box
        bool cancelTakesOver; // Cancel is the default while tabbed to
    };
    // Enter runs OK's step once when OK is the default, Cancel's step once when Cancel is, and
    // neither step with None. Cancel becomes the default on focus when autoDefault is on or when
    // it is already the default.
    const Case cases[] = {
        {D::Ok, true, 1, 0, true},
        {D::Ok, false, 1, 0, false},
        {D::Cancel, false, 0, 1, true},
        {D::None, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "default " << int(c.defaultButton) << " autoDefault " << c.autoDefault);
        Dialog d(true, {.okCaption = QStringLiteral("&Create"),
                        .cancelCaption = QStringLiteral("Cl&ose"),
                        .okName = QStringLiteral("cmdCreate"),
                        .cancelName = QStringLiteral("cmdClose"),
                        .defaultButton = c.defaultButton,
                        .autoDefault = c.autoDefault});
        EXPECT_EQ(d.dialog.findChild<QPushButton*>(QStringLiteral("cmdCreate")), d.buttons.ok);
        EXPECT_EQ(d.dialog.findChild<QPushButton*>(QStringLiteral("cmdClose")), d.buttons.cancel);
        EXPECT_EQ(d.buttons.ok->text(), QStringLiteral("&Create"));
        EXPECT_EQ(d.buttons.cancel->text(), QStringLiteral("Cl&ose"));

        test::user::pressEnter(d.line);
        EXPECT_EQ(d.oks, c.oks);
        EXPECT_EQ(d.cancels, c.cancels);

        // Tab from OK moves focus to Cancel, the next button in tab order.
        ASSERT_TRUE(test::user::press(d.buttons.ok, Qt::Key_Tab));
        ASSERT_TRUE(d.buttons.cancel->hasFocus());
        EXPECT_EQ(d.buttons.cancel->isDefault(), c.cancelTakesOver);
    }
}
