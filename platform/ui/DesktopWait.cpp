/*
 * Shows the window of a wait on the desktop helper: a progress window with a busy bar and a Cancel
 * button, which appears only once kShowDesktopWaitAfterMs has passed without the wait ending.
 * DesktopWaits registers itself when loaded and makes one WaitWindow per request. A WaitWindow
 * calls its cancel callback at most once: with true when RunningUnder calls back, and with false
 * when the user cancels or dismisses the window.
 */
#include "platform/ui/DesktopWait.h"

#include "platform/base/DesktopHelper.h"
#include "platform/base/WaitTimer.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WorkerProgress.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace mirl::ui {
namespace {

class WaitWindow final : public desktop::WaitShown {
public:
    WaitWindow(QWidget* owner, const QString& what, std::function<void(bool byClose)> cancel)
        : cancel_(std::move(cancel)), under_(owner, [this] { end(true); }),
          progress_(new QProgressDialog(what, QStringLiteral("Cancel"), 0, 0, owner)) {
        // The text wraps, and a long path is cut in its middle, so the
        // window keeps a sensible width.
        auto* label = new QLabel(progress_);
        label->setWordWrap(true);
        const QFontMetrics metrics(label->font());
        // About sixty average characters: a word longer than that, such as a deep path, loses its
        // middle, while shorter words stay whole.
        const int width = metrics.averageCharWidth() * 60;
        QStringList words = what.split(QLatin1Char(' '));
        for (QString& word : words)
            word = metrics.elidedText(word, Qt::ElideMiddle, width);
        label->setText(words.join(QLatin1Char(' ')));
        label->setMinimumWidth(width);
        progress_->setLabel(label);
        progress_->setObjectName(QLatin1String(kDesktopWaitName));
        progress_->setWindowTitle(programTitle());
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        // Its own timer would show it four seconds on whatever the wait's
        // state; only the wait's timer below shows it (reset stops that one).
        progress_->reset();
        modal_.emplace(*progress_);
        const auto cancelled = [this] { end(false); };
        // Cancel and a dismissal both reach end(false); the over_ guard drops whichever comes
        // second.
        QObject::connect(progress_, &QProgressDialog::canceled, progress_, cancelled);
        QObject::connect(progress_, &QDialog::rejected, progress_, cancelled);
        auto* showing = new WaitTimer(
            [this] {
                // A wait that ended before the delay never shows its window.
                if (!over_) progress_->show();
            },
            progress_);
        showing->start(kShowDesktopWaitAfterMs);
    }
    ~WaitWindow() override {
        modal_.reset();
        // progress_ is null when the owner already deleted the dialog, making this delete a no-op.
        delete progress_.data();
    }

private:
    void end(bool byClose) {
        if (over_) return;
        over_ = true;
        if (progress_) {
            progress_->setLabelText(QStringLiteral("Cancelling..."));
            if (auto* button = progress_->findChild<QPushButton*>()) button->setEnabled(false);
        }
        cancel_(byClose);
    }

    std::function<void(bool)> cancel_;
    RunningUnder under_;
    QPointer<QProgressDialog> progress_;
    std::optional<ModalToWork> modal_;
    bool over_ = false;
};

// Supplies the wait windows as soon as the windows' half is loaded.
class DesktopWaits final : public desktop::WaitWindows {
public:
    DesktopWaits() { desktop::supplyWaitWindows(this); }
    std::unique_ptr<desktop::WaitShown> show(QObject* owner, const QString& what,
                                             std::function<void(bool byClose)> cancel) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        // An owner that is not a widget leaves the dialog without a parent.
        return std::make_unique<WaitWindow>(qobject_cast<QWidget*>(owner), what, std::move(cancel));
    }
};
DesktopWaits g_waits;

} // namespace
} // namespace mirl::ui
