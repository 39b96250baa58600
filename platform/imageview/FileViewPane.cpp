/*
 * Shows a non-image file by handing it to an external viewer, by default a DesktopViewer running
 * xdg-open, and keeps a message of how the hand-over went. navigate records the path and the name
 * shown to the user, then handOver starts the viewer. The answers come back later through
 * callbacks, which check a hand-over counter so only the latest hand-over may change the text. The
 * Open again button repeats the hand-over.
 */
#include "platform/imageview/FileViewPane.h"

#include "platform/base/DesktopHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::imageview {

bool DesktopViewer::open(const QString& path, Failed failed, Shown shown) {
    // A helper that could not start and one that reports a failure at hand-over both end in
    // `failed`, with helperReason's text.
    const auto fails = [failed](const desktop::HelperFailure& f) {
        if (failed) failed(desktop::helperReason(f));
    };
    return desktop::startHelper(QStringLiteral("xdg-open"), {QFileInfo(path).absoluteFilePath()}, fails,
                                [fails, shown](const desktop::HandOver& h) {
                                    if (h.failure)
                                        fails(*h.failure);
                                    else if (shown)
                                        shown();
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
    // location_ keeps even an empty or blank path, so location() reports what was asked for.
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
    // The desktop says only later whether it could show the file; by then
    // the pane may show another one, or hand this one over again, or be gone.
    const int handOver = ++handOvers_;
    const QPointer<FileViewPane> self(this);
    const auto current = [self, handOver] { return self && self->handOvers_ == handOver; };
    const auto failed = [current, self, shown](const QString& reason) {
        if (!current()) return;
        self->text_->setText(
            QStringLiteral("The desktop could not open this file (%1):\n%2").arg(reason, shown));
    };
    const auto opened = [current, self, shown] {
        if (current())
            self->text_->setText(QStringLiteral("This file is shown in its own program:\n%1").arg(shown));
    };
    // Until the desktop has said so, the file is only on its way.
    if (viewer_->open(path, failed, opened))
        text_->setText(QStringLiteral("The desktop is opening this file in its own program:\n%1").arg(shown));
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
