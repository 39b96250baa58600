#include "platform/imageview/SourceFinder.h"

#include "platform/scanner/SourceSearch.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WorkerProgress.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>

#include <memory>
#include <optional>

namespace mirl::imageview {

namespace {

using scanner::SourceSearch;

// The progress window of the search running now, shown by the first who
// waits for it; others who join meanwhile wait under it.
QPointer<QProgressDialog>& shownProgress() {
    static QPointer<QProgressDialog> p;
    return p;
}

QString progressText(const SourceSearch& search) {
    const QString backend = search.askedBackend();
    return backend.isEmpty()
               ? QStringLiteral("Looking for scanners...")
               : QStringLiteral("Looking for scanners...\nWaiting for the scanner backend \"%1\".")
                     .arg(backend);
}

void waitFor(SourceSearch& search, QWidget* parent) {
    // A window closed meanwhile ends the search first and goes after it.
    const ui::RunningUnder under(parent, [&search] { search.cancel(); });
    // Its owner may take the progress window along before this ends.
    QPointer<QProgressDialog> progress;
    std::optional<ui::ModalToWork> modal;
    QEventLoop loop;
    QObject::connect(&search, &SourceSearch::finished, &loop, &QEventLoop::quit);
    QObject::connect(&search, &SourceSearch::ticked, &loop, [&] {
        if (progress)
            progress->setLabelText(progressText(search));
        else if (!shownProgress() && search.elapsedMs() >= kShowSearchAfterMs)
            loop.quit();
    });
    if (!shownProgress()) {
        // Nothing the user does is taken until there is a window to take
        // it: a click meant for the next window would act on this one.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (search.state() != SourceSearch::State::Running) return;
        progress = new QProgressDialog(progressText(search), QStringLiteral("Cancel"), 0, 0, parent);
        progress->setObjectName(QStringLiteral("SourceSearch"));
        progress->setWindowTitle(ui::programTitle());
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        // Room for the second line, so the window does not grow under the
        // pointer when the backend is named.
        progress->setMinimumWidth(progress->fontMetrics().horizontalAdvance(
                                      QStringLiteral("Waiting for the scanner backend \"canon_dr\".")) +
                                  progress->fontMetrics().averageCharWidth() * 12);
        const auto cancel = [&search] { search.cancel(); };
        QObject::connect(progress, &QProgressDialog::canceled, &loop, cancel);
        QObject::connect(progress, &QDialog::rejected, &loop, cancel);
        shownProgress() = progress;
        modal.emplace(*progress);
        progress->show();
    }
    loop.exec();
    if (progress) {
        progress->hide();
        shownProgress() = nullptr;
        delete progress.data();
    }
}

} // namespace

QList<scanner::DeviceInfo> findSources(QWidget* parent) {
    const std::shared_ptr<SourceSearch> search = SourceSearch::join();
    if (search->state() == SourceSearch::State::Running) {
        const bool wasBusy = ui::isBusy();
        ui::setBusy(true);
        waitFor(*search, parent);
        ui::setBusy(wasBusy);
    }
    if (search->state() != SourceSearch::State::Found) throw search->error();
    return search->devices();
}

} // namespace mirl::imageview
