/*
 * Builds and runs the delete-page dialog: three radio options, two page boxes that filter
 * keystrokes through DigitKeys, and OK and Cancel. Clicking an option records its choice in
 * chosen_ at once. OK checks a range against the page count passed at construction before
 * accepting. answer() hands chosen_ back only for an accepted dialog. centreOnScreen places this
 * dialog, and any other passed to it, in the middle of its screen each time it is shown.
 */
#include "workspace/Confirm.h"

#include "platform/ui/Prompt.h"
#include "workspace/DigitKeys.h"
#include "workspace/ViewerRules.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace mirl::workspace {

// Uses the frame size, so the title bar counts; a dialog with no screen stays where it is.
// Example: a 400x200 frame on a 1920x1080 screen at the origin moves to (760, 440).
void centreOnScreen(QWidget* dialog) {
    const QScreen* screen = dialog->screen();
    if (!screen) return;
    const QRect area = screen->geometry();
    const QSize size = dialog->frameGeometry().size();
    dialog->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

Confirm::Confirm(int pageCount, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      pageCount_(pageCount) {
    setObjectName(QStringLiteral("Confirm"));
    setWindowTitle(ui::programTitle());
    Frame1 = new QGroupBox(QStringLiteral("What would you like to delete?"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // The index order is 0 current page, 1 whole file, 2 range, matching the cases of Option1Click
    // and the checks in Command1Click.
    const char* captions[] = {"Delete current image page", "Delete entire image file (All pages)", "Pages:"};
    for (int i = 0; i < 3; ++i) {
        options_[i] = new QRadioButton(QString::fromLatin1(captions[i]), Frame1);
        options_[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        connect(options_[i], &QRadioButton::clicked, this, [this, i] { Option1Click(i); });
    }
    options_[0]->setChecked(true);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Label1 = new QLabel(QStringLiteral("to:"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text2 = new QLineEdit(Frame1);
    Text2->setObjectName(QStringLiteral("Text2"));
    // Both boxes stay disabled until the range option is chosen. They hold at most nine characters
    // and are sized to six zeros plus 12 pixels.
    for (QLineEdit* box : {Text1, Text2}) {
        box->setEnabled(false);
        box->setMaxLength(9);
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    }
    // Each box gets its own DigitKeys; droppedKeys adds up what the two of them dropped.
    keys1_ = DigitKeys::install(Text1);
    keys2_ = DigitKeys::install(Text2);
    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // With auto-default off, Cancel does not take the Enter key when it has focus, so Enter stays
    // with OK.
    Command2->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2Click(); });

    auto* range = new QHBoxLayout;
    range->addWidget(options_[2]);
    range->addWidget(Text1);
    range->addWidget(Label1);
    range->addWidget(Text2);
    range->addStretch();
    auto* inFrame = new QVBoxLayout(Frame1);
    inFrame->addWidget(options_[0]);
    inFrame->addWidget(options_[1]);
    inFrame->addLayout(range);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(Frame1, 1);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The range starts as the whole document: 1 to pageCount.
    Text1->setText(QStringLiteral("1"));
    Text2->setText(QString::number(pageCount_));
}

void Confirm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
}

int Confirm::droppedKeys() const {
    return keys1_->dropped() + keys2_->dropped();
}

void Confirm::setBoxes(bool on) {
    Text1->setEnabled(on);
    Text2->setEnabled(on);
}

void Confirm::Option1Click(int index) {
    // Unchecks the others and checks the chosen one itself, so the result is the same when
    // Command1Click calls this rather than a click.
    for (int i = 0; i < 3; ++i)
        if (i != index) options_[i]->setChecked(false);
    options_[index]->setChecked(true);
    switch (index) {
    case 0:
        setBoxes(false);
        chosen_.choice = PageRange::Current;
        break;
    case 1:
        setBoxes(false);
        chosen_.choice = PageRange::All;
        break;
    default:
        setBoxes(true);
        chosen_.choice = PageRange::Range;
        // Reads both boxes when the option is clicked. Command1Click overwrites these values with
        // the checked ones before accepting.
        chosen_.from = qint32(viewer::leadingNumber(Text1->text()));
        chosen_.to = qint32(viewer::leadingNumber(Text2->text()));
        break;
    }
}

void Confirm::Command1Click() {
    if (options_[0]->isChecked()) {
        Option1Click(0);
        accept();
        return;
    }
    if (options_[1]->isChecked()) {
        Option1Click(1);
        accept();
        return;
    }
    // Reached only when no option is checked; accepts with chosen_ as it stands.
    if (!options_[2]->isChecked()) {
        accept();
        return;
    }
    // The checks run in order: the first box must start with a positive number, the second box
    // must not be blank, then the range must lie within 1 to pageCount. Example: with 10 pages, 3
    // to 12 is refused and 3 to 7 is accepted.
    const QString first = Text1->text().trimmed();
    const QString last = Text2->text().trimmed();
    const long from = viewer::leadingNumber(first);
    const long to = viewer::leadingNumber(last);
    if (from <= 0) {
        Text1->setFocus();
        ui::MsgBox(QStringLiteral("Invalid entry."), ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Invalid Entry"));
        return;
    }
    // The blank test is done on the trimmed text, so an empty second box gets its own message and
    // focus before the range test.
    if (last.isEmpty()) {
        Text2->setFocus();
        ui::MsgBox(QStringLiteral("Invalid entry."), ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Invalid Entry"));
        return;
    }
    // A refused range keeps the dialog open with nothing recorded; only a range that passes
    // reaches chosen_.
    if (to < from || to > pageCount_ || from > pageCount_) {
        ui::MsgBox(QStringLiteral("Invalid Range Entry: Please select a valid page range."),
                   ui::vbOKOnly | ui::vbCritical);
        return;
    }
    Option1Click(2);
    chosen_.from = qint32(from);
    chosen_.to = qint32(to);
    accept();
}

void Confirm::Command2Click() {
    reject();
}

PageRange Confirm::answer() const {
    // Only OK answers; Cancel, Esc and the close box all answer Cancel.
    return result() == QDialog::Accepted ? chosen_ : PageRange{};
}

} // namespace mirl::workspace
