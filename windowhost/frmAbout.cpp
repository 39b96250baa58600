/*
 * Builds the about dialog in code: a product picture, a version line, two legal notices, a
 * clickable web address and an OK button that accepts the dialog. FormLoad fills in the version
 * text at the end of the constructor, after every widget exists. Label1 works as a link through an
 * event filter the dialog installs on it. A left-button release opens the address through the
 * services hook, so a test's replacement hook receives the call instead of the browser.
 */
#include "windowhost/frmAbout.h"

#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Artwork.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/Services.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::windowhost {

QString frmAbout::webAddress() {
    return QStringLiteral("http://www.mirl.example/");
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    // Removes the context-help button that Qt can add to a dialog's title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The picture is made at 360 by 139 pixels.
    Image1->setPixmap(productPicture(360, 139, ui::programTitle()));
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    Label2 = new QLabel(
        QStringLiteral("Copyright \u00a9 the makers of %1. All rights reserved.").arg(ui::programTitle()),
        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("Warning: this computer program is protected by copyright law and "
                                       "international treaties. Unauthorised reproduction or distribution of "
                                       "this program, or any portion of it, may result in severe civil and "
                                       "criminal penalties."),
                        this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setText(webAddress());
    Label1->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    Label1->setToolTip(QStringLiteral("Visit us on the web."));
    Label1->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so the dialog watches Label1's events in its own eventFilter.
    Label1->installEventFilter(this);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // As the default button, OK also accepts the dialog when Enter is pressed.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(lblVersion);
    text->addWidget(Label2);
    text->addWidget(Label1);
    text->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addLayout(text);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label3, 1);
    bottom->addWidget(cmdOK, 0, Qt::AlignBottom);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(bottom);
    // The dialog cannot be resized: it stays at the size the layout asks for at this point.
    setFixedSize(sizeHint());

    FormLoad();
}

void frmAbout::FormLoad() {
    try {
        // The busy pointer shows while the version text is read. Any failure becomes a message box
        // with its number and description, the pointer is set back explicitly, and the window
        // still opens with an empty version line.
        ui::BusyScope busy;
        lblVersion->setText(ui::programTitle() + QStringLiteral(" Version ") + versionText());
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(currentError()));
        ui::setBusy(false);
    }
}

void frmAbout::Label1Click() {
    // A desktop without a browser leaves the window as it is.
    services().openUrl(QUrl(webAddress()));
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mirl::windowhost
