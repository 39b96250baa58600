#include "platform/imageview/FileViewPane.h"

#include "platform/base/DesktopHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::imageview {

bool DesktopViewer::open(const QString& path, Failed failed) {
    return desktop::startHelper(QStringLiteral("xdg-open"), {QFileInfo(path).absoluteFilePath()},
                                [failed](const desktop::HelperFailure& f) {
                                    if (failed) failed(desktop::helperReason(f));
                                });
}

FileViewPane::FileViewPane(imaging::ExternalViewer* viewer, QWidget* parent)
    : QWidget(parent), viewer_(viewer ? viewer : &desktop_), text_(new QLabel(this)),
      open_(new QPushButton(QStringLiteral("Open again"), this)) {
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_->setObjectName(QStringLiteral("openAgain"));
    open_->hide();
    connect(open_, &QPushButton::clicked, this, &FileViewPane::openAgain);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(text_);
    layout->addWidget(open_, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void FileViewPane::setExternalViewer(imaging::ExternalViewer* viewer) {
    viewer_ = viewer ? viewer : &desktop_;
}

void FileViewPane::navigate(const QString& path) {
    navigate(path, path);
}

void FileViewPane::navigate(const QString& path, const QString& shownAs) {
    location_ = path;
    shownAs_ = shownAs;
    if (path.isEmpty() || path == QLatin1String("about:blank")) {
        text_->clear();
        open_->hide();
        return;
    }
    handOver();
    open_->show();
}

void FileViewPane::handOver() {
    const QString path = location_;
    const QString shown = QDir::toNativeSeparators(shownAs_);
    // The desktop may say only later that it could not show the file; by
    // then the pane may show another one, or be gone.
    const QPointer<FileViewPane> self(this);
    const auto failed = [self, path, shown](const QString& reason) {
        if (!self || self->location_ != path) return;
        self->text_->setText(
            QStringLiteral("The desktop could not open this file (%1):\n%2").arg(reason, shown));
    };
    if (viewer_->open(path, failed))
        text_->setText(QStringLiteral("This file is shown in its own program:\n%1").arg(shown));
    else
        text_->setText(QStringLiteral("No program on this computer opens this file:\n%1").arg(shown));
}

QString FileViewPane::message() const {
    return text_->text();
}

void FileViewPane::openAgain() {
    if (!location_.isEmpty()) handOver();
}

} // namespace mirl::imageview
