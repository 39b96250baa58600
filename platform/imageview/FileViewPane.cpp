#include "platform/imageview/FileViewPane.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mirl::imageview {

bool DesktopViewer::open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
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
    location_ = path;
    if (path.isEmpty() || path == QLatin1String("about:blank")) {
        text_->clear();
        open_->hide();
        return;
    }
    const QString shown = QDir::toNativeSeparators(path);
    if (viewer_->open(path))
        text_->setText(QStringLiteral("This file is shown in its own program:\n%1").arg(shown));
    else
        text_->setText(QStringLiteral("No program on this computer opens this file:\n%1").arg(shown));
    open_->show();
}

QString FileViewPane::message() const {
    return text_->text();
}

void FileViewPane::openAgain() {
    if (!location_.isEmpty()) viewer_->open(location_);
}

} // namespace mirl::imageview
