/*
 * Lists SANE's scanners through the MirlScanSources helper without holding up the event loop. join
 * hands out the one running search, or starts a new one. start launches the helper with SANE's dll
 * debug level raised, so each stderr line can name the backend being asked. Socket notifiers call
 * pump as the helper writes, and a 100 ms ticker also pumps, keeps the answer bound and emits
 * ticked. The first frame read ends the search as Found or Failed. end acts once: it stops the
 * ticker, drops the notifiers, kills the helper on cancel or timeout, and emits finished, and
 * error words the final state.
 */
#include "platform/scanner/SourceSearch.h"

#include "platform/base/HelperProcess.h"
#include "platform/scanner/ScanCodes.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <chrono>
#include <utility>

Q_LOGGING_CATEGORY(lcSources, "mirl.scanner.sources")
// SANE's own log of a listing, line by line: off unless asked for.
Q_LOGGING_CATEGORY(lcSaneLog, "mirl.scanner.sources.sane", QtInfoMsg)

namespace mirl::scanner {

namespace {

const QString kSourceSearchSource = QStringLiteral("Scanner");
// SANE's dll backend names each backend it goes on to ask from this level up.
constexpr int kLogLevel = 3;

// Replaced through setClock. Empty, the steady clock is used instead.
SourceSearch::Clock& clock() {
    static SourceSearch::Clock c;
    return c;
}

// Scanner's silence bounds read this same value through scanClockMs, so one set clock moves both.
qint64 now() {
    if (clock()) return clock()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Held weakly: a search lives only as long as its callers hold it.
std::weak_ptr<SourceSearch>& current() {
    static std::weak_ptr<SourceSearch> c;
    return c;
}

QString saneConfigFolder() {
    const QString set = qEnvironmentVariable("SANE_CONFIG_DIR");
    return set.isEmpty() ? QStringLiteral("/etc/sane.d") : set;
}

} // namespace

std::shared_ptr<SourceSearch> SourceSearch::join() {
    // While one search runs, every caller shares it. Once it has ended, a new search replaces it,
    // so a finished list is never handed out again.
    if (auto running = current().lock(); running && running->state() == State::Running) return running;
    std::shared_ptr<SourceSearch> search(new SourceSearch);
    current() = search;
    search->start();
    return search;
}

SourceSearch::SourceSearch() {
    connect(&ticker_, &QTimer::timeout, this, &SourceSearch::tick);
}

SourceSearch::~SourceSearch() = default;

void SourceSearch::start() {
    started_ = now();
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("MirlScanSources");
    setup.wire = &sourcewire::kWire;
    // SANE's settings (SANE_CONFIG_DIR, the net backend's hosts, debug levels); a
    // backend may keep its calibration below the home folder.
    setup.passed = {"SANE_*", "HOME"};
    // The helper's own limit lies a margin beyond the program's bound, which tick keeps.
    setup.timeMs = kAnswerBoundMs + sourcewire::kOwnMarginMs;
    // A list of a few devices: far below this, whatever threads a backend starts.
    setup.memoryBytes = qint64(1) << 30;
    bool ok = false;
    // Raises the level to 3 when the variable is unset, unreadable or lower, and keeps a higher
    // one. For example "1" becomes 3, while "5" stays 5.
    if (qEnvironmentVariable("SANE_DEBUG_DLL").toInt(&ok) < kLogLevel || !ok)
        setup.environment.append({"SANE_DEBUG_DLL", QByteArray::number(kLogLevel)});
    setup.errorLine = [this](const QByteArray& line) { logLine(line); };
    process_ = std::make_unique<HelperProcess>(std::move(setup));
    // A helper that cannot start ends the search here, inside join, before any notifier or tick
    // exists.
    if (process_->end() == HelperProcess::End::CannotStart) return end(State::Failed, notStarted());
    listen();
    ticker_.start(100);
}

QString SourceSearch::notStarted() const {
    return QStringLiteral("The program that lists the scanners, %1, %2.")
        .arg(HelperProcess::programPath(process_->program()), process_->reason());
}

void SourceSearch::listen() {
    // Read as soon as it writes (once it runs: until then, what says it
    // runs); the ticks keep the bound and report.
    const auto notifier = [this](int fd) {
        auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(n.get(), &QSocketNotifier::activated, this, &SourceSearch::pump);
        return n;
    };
    // While the start descriptor is open, only it is watched. pump calls listen again once it
    // closes, to watch the output and error pipes.
    if (process_->startFd() >= 0) {
        output_ = notifier(process_->startFd());
        return;
    }
    output_ = notifier(process_->outputFd());
    errors_ = notifier(process_->errorFd());
}

qint64 SourceSearch::elapsedMs() const {
    return now() - started_;
}

void SourceSearch::cancel() {
    if (state_ == State::Running) end(State::Cancelled);
}

void SourceSearch::pump() {
    // Taken before polling, so a start that completes during this pump is noticed.
    const bool starting = process_ && process_->startFd() >= 0;
    while (state_ == State::Running) {
        std::optional<helperwire::Frame> f = process_->poll();
        if (!f) break;
        take(*f);
    }
    // A frame taken above may have ended the search, and end drops the process.
    if (!process_) return;
    if (process_->end() == HelperProcess::End::CannotStart) return end(State::Failed, notStarted());
    if (starting && process_->startFd() < 0 && process_->end() == HelperProcess::End::Running) listen();
    // Its pipes are watched only while they are open.
    if (process_->outputFd() < 0) output_.reset();
    if (process_->errorFd() < 0) errors_.reset();
    // Only a helper that ended without an answer, while the search still runs, becomes Failed with
    // its own reason.
    if (state_ != State::Running || process_->end() == HelperProcess::End::Running) return;
    end(State::Failed, QStringLiteral("The program that lists the scanners %1.").arg(process_->reason()));
}

void SourceSearch::take(helperwire::Frame& f) {
    // The answer is the last thing the helper writes; it may still be
    // letting SANE go, which is no reason to wait.
    try {
        const SourceList list = readSourceFrame(f);
        // The failure text is trimmed, and an empty one gets its own wording.
        if (list.kind == SourceList::Kind::Failed) {
            const QString said = list.failure.trimmed();
            end(State::Failed, said.isEmpty()
                                   ? QStringLiteral("SANE could not list the scanners, and did not say why.")
                                   : QStringLiteral("SANE could not list the scanners: %1").arg(said));
            return;
        }
        devices_ = list.devices;
        end(State::Found);
    } catch (const helperwire::WireError& e) {
        // The frame's reason becomes the helper's, so the failure below quotes it.
        process_->stop(HelperProcess::End::Unreadable, e.why());
        end(State::Failed, QStringLiteral("The program that lists the scanners %1.").arg(process_->reason()));
    }
}

void SourceSearch::logLine(const QByteArray& line) {
    qCDebug(lcSaneLog) << line;
    if (const QString b = scanner::askedBackend(line); !b.isEmpty()) backend_ = b;
}

void SourceSearch::tick() {
    if (state_ != State::Running) return;
    pump();
    if (state_ != State::Running) return;
    // Counted from start(), not from the last output: a helper that keeps writing log lines still
    // times out.
    if (elapsedMs() >= kAnswerBoundMs) {
        end(State::NoAnswer);
        return;
    }
    emit ticked();
}

void SourceSearch::end(State state, const QString& failure) {
    // Every later call returns here: a cancel after the answer, or a tick still queued.
    if (state_ != State::Running) return;
    state_ = state;
    failure_ = failure;
    ticker_.stop();
    output_.reset();
    errors_.reset();
    // Killed at once, and waited for.
    if (process_ && state == State::Cancelled) process_->stop(HelperProcess::End::Cancelled);
    if (process_ && state == State::NoAnswer) process_->stop(HelperProcess::End::OutOfTime);
    process_.reset();
    if (state == State::NoAnswer || state == State::Failed)
        qCWarning(lcSources) << "no list of scanners:" << error().description();
    emit finished();
}

MirlError SourceSearch::error() const {
    // Running and Found fall through to the error with code 0 and no text.
    switch (state_) {
    case State::Running:
    case State::Found:
        break;
    case State::Cancelled:
        return MirlError(
            code::Cancelled, kSourceSearchSource,
            backend_.isEmpty()
                ? QStringLiteral("Looking for scanners was cancelled.")
                : QStringLiteral("Looking for scanners was cancelled while the scanner backend \"%1\" "
                                 "had not answered.")
                      .arg(backend_));
    case State::NoAnswer: {
        // Whole seconds only, so any part of a second is dropped.
        const int seconds = int(kAnswerBoundMs / 1000);
        if (backend_.isEmpty())
            return MirlError(
                code::NoAnswer, kSourceSearchSource,
                QStringLiteral("The scanners did not answer within %1 seconds, so none can be listed. "
                               "\"scanimage -L\" looks for them the same way.")
                    .arg(seconds));
        return MirlError(
            code::NoAnswer, kSourceSearchSource,
            QStringLiteral("The scanner backend \"%1\" did not answer within %2 seconds, so no scanner "
                           "can be listed. Its settings are in %1.conf in the SANE configuration "
                           "folder (%3); \"scanimage -L\" looks for the scanners the same way.")
                .arg(backend_)
                .arg(seconds)
                .arg(saneConfigFolder()));
    }
    case State::Failed:
        return MirlError(code::NoScanner, kSourceSearchSource, failure_);
    }
    return MirlError(0, kSourceSearchSource, QString());
}

// Returns the clock it replaces, so a caller can put it back.
SourceSearch::Clock SourceSearch::setClock(Clock c) {
    return std::exchange(clock(), std::move(c));
}

qint64 scanClockMs() {
    return now();
}

} // namespace mirl::scanner
