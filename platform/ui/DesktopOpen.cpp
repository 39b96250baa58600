#include "platform/ui/DesktopOpen.h"

#include <QCoreApplication>
#include <QProcess>

#include <memory>

namespace mirl::ui {

void openOnDesktop(const QUrl& url, std::function<void(bool ok)> done) {
    // Owned by the application: the program may close the asking window
    // while the desktop still works on it.
    auto* p = new QProcess(QCoreApplication::instance());
    p->setProgram(QStringLiteral("xdg-open"));
    p->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->setStandardInputFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [p, report](bool ok) {
        if (*report) (*report)(ok);
        *report = nullptr; // once, whichever signal comes first
        p->deleteLater();
    };
    QObject::connect(p, &QProcess::finished, p, [p, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) finish(false);
    });
    p->start();
}

} // namespace mirl::ui
