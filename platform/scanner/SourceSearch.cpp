#include "platform/scanner/SourceSearch.h"

#include "platform/base/HelperProgram.h"
#include "platform/scanner/Scanner.h"

#include <QLoggingCategory>
#include <QProcessEnvironment>

#include <chrono>
#include <utility>

Q_LOGGING_CATEGORY(lcSources, "mirl.scanner.sources")

namespace mirl::scanner {

namespace {

const QString kSource = QStringLiteral("Scanner");
// SANE's dll backend names each backend it goes on to ask from this level up.
constexpr int kLogLevel = 3;
constexpr qsizetype kMaxLogLine = 4096;

SourceSearch::Clock& clock() {
    static SourceSearch::Clock c;
    return c;
}

qint64 now() {
    if (clock()) return clock()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    if (auto running = current().lock(); running && running->state() == State::Running) return running;
    std::shared_ptr<SourceSearch> search(new SourceSearch);
    current() = search;
    search->start();
    return search;
}

SourceSearch::SourceSearch() {
    connect(&process_, &QProcess::readyReadStandardOutput, this, &SourceSearch::readAnswer);
    connect(&process_, &QProcess::readyReadStandardError, this, &SourceSearch::readLog);
    connect(&process_, &QProcess::finished, this, &SourceSearch::takeAnswer);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            end(State::Failed,
                QStringLiteral("The program that lists the scanners, %1, could not be started: %2")
                    .arg(process_.program(), process_.errorString()));
    });
    connect(&ticker_, &QTimer::timeout, this, &SourceSearch::tick);
}

SourceSearch::~SourceSearch() {
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void SourceSearch::start() {
    started_ = now();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool ok = false;
    if (env.value(QStringLiteral("SANE_DEBUG_DLL")).toInt(&ok) < kLogLevel || !ok)
        env.insert(QStringLiteral("SANE_DEBUG_DLL"), QString::number(kLogLevel));
    process_.setProcessEnvironment(env);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setProgram(helperPath());
    ticker_.start(100);
    process_.start(QIODevice::ReadOnly);
}

qint64 SourceSearch::elapsedMs() const {
    return now() - started_;
}

void SourceSearch::cancel() {
    if (state_ == State::Running) end(State::Cancelled);
}

void SourceSearch::readAnswer() {
    answer_ += process_.readAllStandardOutput();
    if (state_ != State::Running) return;
    if (answer_.size() > kMaxAnswer) {
        end(State::Failed, QStringLiteral("The list of scanners is longer than any machine's."));
        return;
    }
    // The end line or the failure is the last thing the helper writes; it
    // may still be letting SANE go, which is no reason to wait.
    if (!answer_.endsWith('\n')) return;
    const qsizetype lastLine = answer_.lastIndexOf('\n', answer_.size() - 2) + 1;
    const QByteArray last = answer_.mid(lastLine);
    if (last.startsWith("end ") || last.startsWith("failed ")) takeAnswer(0, QProcess::NormalExit);
}

void SourceSearch::readLog() {
    const QByteArray data = process_.readAllStandardError();
    for (const char c : data) {
        if (c != '\n') {
            if (logLine_.size() < kMaxLogLine)
                logLine_ += c;
            else
                logLineTooLong_ = true;
            continue;
        }
        if (!logLineTooLong_)
            if (const QString b = scanner::askedBackend(logLine_); !b.isEmpty()) backend_ = b;
        logLine_.clear();
        logLineTooLong_ = false;
    }
}

void SourceSearch::takeAnswer(int exitCode, QProcess::ExitStatus status) {
    if (state_ != State::Running) return;
    readLog();
    const SourceList list = readSourceList(answer_);
    switch (list.kind) {
    case SourceList::Kind::Complete:
        devices_ = list.devices;
        end(State::Found);
        return;
    case SourceList::Kind::Failed:
        end(State::Failed, QStringLiteral("SANE could not list the scanners: %1").arg(list.failure));
        return;
    case SourceList::Kind::Broken:
        end(State::Failed,
            status == QProcess::CrashExit
                ? QStringLiteral("The program that lists the scanners stopped before it answered.")
                : QStringLiteral("The program that lists the scanners ended (status %1) without "
                                 "a complete answer.")
                      .arg(exitCode));
        return;
    }
}

void SourceSearch::tick() {
    if (state_ != State::Running) return;
    if (elapsedMs() >= kAnswerBoundMs) {
        end(State::NoAnswer);
        return;
    }
    emit ticked();
}

void SourceSearch::end(State state, const QString& failure) {
    if (state_ != State::Running) return;
    state_ = state;
    failure_ = failure;
    ticker_.stop();
    // Killed at once; reaped when the search goes.
    if (process_.state() != QProcess::NotRunning) process_.kill();
    if (state == State::NoAnswer || state == State::Failed)
        qCWarning(lcSources) << "no list of scanners:" << error().description();
    emit finished();
}

MirlError SourceSearch::error() const {
    switch (state_) {
    case State::Running:
    case State::Found:
        break;
    case State::Cancelled:
        return MirlError(
            code::Cancelled, kSource,
            backend_.isEmpty()
                ? QStringLiteral("Looking for scanners was cancelled.")
                : QStringLiteral("Looking for scanners was cancelled while the scanner backend \"%1\" "
                                 "had not answered.")
                      .arg(backend_));
    case State::NoAnswer: {
        const int seconds = int(kAnswerBoundMs / 1000);
        if (backend_.isEmpty())
            return MirlError(
                code::NoAnswer, kSource,
                QStringLiteral("The scanners did not answer within %1 seconds, so none can be listed. "
                               "\"scanimage -L\" looks for them the same way.")
                    .arg(seconds));
        return MirlError(
            code::NoAnswer, kSource,
            QStringLiteral("The scanner backend \"%1\" did not answer within %2 seconds, so no scanner "
                           "can be listed. Its settings are in %1.conf in the SANE configuration "
                           "folder (%3); \"scanimage -L\" looks for the scanners the same way.")
                .arg(backend_)
                .arg(seconds)
                .arg(saneConfigFolder()));
    }
    case State::Failed:
        return MirlError(code::NoScanner, kSource, failure_);
    }
    return MirlError(0, kSource, QString());
}

SourceSearch::Clock SourceSearch::setClock(Clock c) {
    return std::exchange(clock(), std::move(c));
}

QString SourceSearch::helperPath() {
    return helperProgram(QStringLiteral("MirlScanSources"));
}

qint64 scanClockMs() {
    return now();
}

} // namespace mirl::scanner
