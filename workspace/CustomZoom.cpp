/*
 * Serves two dialogs from one form, chosen by the session's handover DialogMode: "ZOOM" sets the
 * viewer's zoom percentage and "GOTO" moves the page document to a page. The constructor sets the
 * title, label and starting text for the mode. On OK, the box's leading number is read.
 * Out-of-range input is replaced by the nearest limit and the dialog stays open, so a second OK
 * applies it. Any other mode keeps the default zoom texts, and OK only accepts.
 */
#include "workspace/CustomZoom.h"

#include "core/Session.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Prompt.h"
#include "workspace/Confirm.h"
#include "workspace/DigitKeys.h"
#include "workspace/ViewerRules.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::workspace {

CustomZoom::CustomZoom(core::Session& s, imaging::ImageEdit& viewer, imaging::PageDocument& document,
                       const QIcon& icon, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      s_(s), viewer_(viewer), document_(document) {
    setObjectName(QStringLiteral("CustomZoom"));
    Label1 = new QLabel(QStringLiteral("Zoom Percentage:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(QStringLiteral("100"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(9);
    // DigitKeys filters the box's keystrokes; droppedKeys reports how many characters it dropped.
    keys_ = DigitKeys::install(Text1);
    Label2 = new QLabel(QStringLiteral("From %1 to %2").arg(viewer::kCustomZoomMin).arg(viewer::kCustomZoomMax), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2Click(); });

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(Label2, 1, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(grid, 1);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);

    // Load.
    setWindowIcon(icon);
    // A mode other than these two keeps the constructor's zoom label, its minimum-to-maximum text
    // and "100".
    if (s_.handover.DialogMode == QLatin1String("ZOOM")) {
        setWindowTitle(ui::programTitle() + QStringLiteral(" - Custom Zoom..."));
        Label1->setText(QStringLiteral("Zoom Percentage: "));
        // The current zoom is passed through double, so a fractional zoom shows its decimals in
        // the box.
        Text1->setText(QString::number(double(viewer_.zoom())));
        Text1->selectAll();
    } else if (s_.handover.DialogMode == QLatin1String("GOTO")) {
        setWindowTitle(ui::programTitle() + QStringLiteral(" - Goto Page..."));
        Label1->setText(QStringLiteral("Goto page number: "));
        // In GOTO mode the range label shows the document's page count instead of the zoom limits.
        Label2->setText(QStringLiteral("From 1 to %1").arg(document_.pageCount()));
        Text1->setText(QString::number(document_.page()));
        Text1->selectAll();
    }
}

void CustomZoom::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
    // Focus goes to the box after the dialog is shown; its text was selected at load, so typing
    // replaces it.
    Text1->setFocus();
}

int CustomZoom::droppedKeys() const {
    return keys_->dropped();
}

void CustomZoom::Command1Click() {
    const long n = viewer::leadingNumber(Text1->text());
    if (s_.handover.DialogMode == QLatin1String("ZOOM")) {
        // A value below the minimum or above the maximum is replaced by that limit without being
        // applied; only a value within the limits reaches the viewer and closes the dialog.
        if (n < viewer::kCustomZoomMin) {
            Text1->setText(QString::number(viewer::kCustomZoomMin));
        } else if (n > viewer::kCustomZoomMax) {
            Text1->setText(QString::number(viewer::kCustomZoomMax));
        } else {
            viewer_.setZoom(float(n));
            accept();
        }
        return;
    }
    if (s_.handover.DialogMode == QLatin1String("GOTO")) {
        const int count = document_.pageCount();
        // Example: with 12 pages, 20 becomes 12 and 0 becomes 1, and neither is applied until OK
        // is pressed again; 5 moves to page 5 and accepts.
        if (n > count) {
            Text1->setText(QString::number(count));
        } else if (n < 1) {
            Text1->setText(QStringLiteral("1"));
        } else {
            document_.setPage(int(n));
            accept();
        }
        return;
    }
    // A mode other than ZOOM or GOTO accepts without changing the viewer or the document.
    accept();
}

void CustomZoom::Command2Click() {
    reject();
}

} // namespace mirl::workspace
