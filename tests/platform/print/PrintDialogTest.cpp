// The print dialog runs in its own modal loop, answered as the user answers
// it: its own tab's choices come back, Cancel changes nothing.

#include "platform/print/PagePrinting.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace mirl;
namespace user = test::user;

namespace {

// Opens the dialog's options and shows the tab of that caption.
void showTab(QDialog& d, const QString& caption) {
    // The "Options >>" button is matched with its mnemonic ampersand removed and only while
    // visible, so the tabs get shown; once they are shown, no button matches and nothing is
    // clicked.
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->isVisible() && b->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Options >>"))) user::click(b);
    for (QTabWidget* tabs : d.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption) {
                // The tab is picked by clicking its centre on the tab bar, as a user would, rather
                // than by setting the current index.
                user::click(tabs->tabBar(), tabs->tabBar()->tabRect(i).center());
                return;
            }
    // Reached only when no tab widget has that caption; the test records a failure and carries on.
    ADD_FAILURE() << "no tab " << caption.toStdString();
}

// Found by its visible text; null when no checkbox has that text.
QCheckBox* annotations(QDialog& d) {
    for (QCheckBox* box : d.findChildren<QCheckBox*>())
        if (box->text() == QLatin1String("Print annotations")) return box;
    return nullptr;
}

} // namespace

TEST(PrintDialog, ItsOwnTabGivesScaleAndAnnotationsAndCancelChangesNothing) {
    QPrinter printer;
    printer.setOutputFileName(test::freshDir() + QStringLiteral("/out.pdf"));
    print::Choice choice;
    test::ScriptedModal modal;
    modal.then(QString(), [](QDialog& d) {
        ASSERT_NE(qobject_cast<QPrintDialog*>(&d), nullptr);
        showTab(d, QStringLiteral("Image"));
        QCheckBox* marks = annotations(d);
        ASSERT_NE(marks, nullptr);
        // Annotations start checked, so unchecking them is a change the dialog could report.
        EXPECT_TRUE(marks->isChecked());
        user::click(marks);
        // The scale combo box is found as a child of the checkbox's parent.
        user::choose(marks->parentWidget()->findChild<QComboBox*>(), QStringLiteral("Actual size"));
        // Escape cancels the dialog after both changes, so the checks below show that the choice
        // keeps annotations on and fit to page.
        user::pressEscape(marks);
    });
    EXPECT_FALSE(print::dialogs().ask(printer, choice, 3, nullptr));
    EXPECT_TRUE(choice.annotations);
    EXPECT_EQ(choice.scale, print::Scale::FitToPage);

    modal.then(QString(), [](QDialog& d) {
        showTab(d, QStringLiteral("Image"));
        user::click(annotations(d));
        user::choose(annotations(d)->parentWidget()->findChild<QComboBox*>(), QStringLiteral("Actual size"));
        // Enter accepts the same two changes, so this time ask() returns true and the choice takes
        // them.
        user::pressEnter(annotations(d));
    });
    EXPECT_TRUE(print::dialogs().ask(printer, choice, 3, nullptr));
    EXPECT_FALSE(choice.annotations);
    EXPECT_EQ(choice.scale, print::Scale::ActualSize);
    EXPECT_EQ(choice.firstPage, 1);
    // With no range picked, the first page is 1 and the last page is 0, which the message calls
    // all pages.
    EXPECT_EQ(choice.lastPage, 0) << "all pages";
    // Each script given to then() was used by exactly one ask().
    EXPECT_EQ(modal.shown(), 2);
}

// A print to a file is offered under the job's name, first in the dialog's
// own folder, then in the folder the last one went to, never over it.
TEST(PrintDialog, AFileIsOfferedUnderTheJobsNameBesideTheLastOne) {
    QPrinter printer;
    // PDF output makes the dialog offer a file, whatever printers the machine has.
    printer.setOutputFormat(QPrinter::PdfFormat); // whatever printers the machine has
    print::Choice choice;
    test::ScriptedModal modal;
    const QString chosen = test::freshDir(QStringLiteral("chosen"));
    QString offered;
    // The offered name is kept but moved into `chosen`, so the next ask can show that it offers
    // the folder used last.
    const auto accept = [&](QDialog& d) {
        auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(file, nullptr);
        offered = file->text();
        file->setText(chosen + QLatin1Char('/') + QFileInfo(offered).fileName());
        user::pressEnter(file);
    };
    printer.setDocName(QStringLiteral("Lease v2.1"));
    choice.printer = QStringLiteral("Office"); // chosen the time before
    modal.then(QString(), accept);
    ASSERT_TRUE(print::dialogs().ask(printer, choice, 1, nullptr));
    // The dots in "v2.1" stay in the name; ".pdf" is added after them.
    EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("Lease v2.1.pdf"));
    EXPECT_EQ(printer.outputFileName(), chosen + QStringLiteral("/Lease v2.1.pdf"));
    EXPECT_TRUE(choice.printer.isEmpty()) << "a file is no printer for other files";

    printer.setDocName(QStringLiteral("Acme"));
    modal.then(QString(), accept);
    ASSERT_TRUE(print::dialogs().ask(printer, choice, 1, nullptr));
    // The second job is offered in `chosen`, the folder the first file went to, under its own
    // name.
    EXPECT_EQ(offered, chosen + QStringLiteral("/Acme.pdf"));
}
