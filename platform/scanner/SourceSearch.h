#pragma once
// Looking for the scanners the machine reaches, without waiting on SANE in
// the program. SANE's device listing cannot be interrupted and waits as long
// as a backend does (a network scanner host that accepts and never answers
// holds it for minutes); SANE may also be started and stopped (sane_init,
// sane_exit) by one thread at a time only, so a listing thread left behind
// would keep every later scan waiting or racing it. The listing therefore
// runs in a helper process, MirlScanSources, beside the suite's libraries
// (started through HelperProcess): the program's thread only waits for its
// answer, and Cancel or the bound kill it, with its SANE state.
//
// The program runs one search at a time: whoever asks while one runs waits
// for the same one. A search reports, ten times a second, on the thread
// that started it (it needs that thread's event loop).
//
//   auto search = scanner::SourceSearch::join();
//   ... wait for search->finished(); search->state(), devices() ...

#include "platform/base/MirlError.h"
#include "platform/scanner/SourceList.h"
#include "platform/scanner/SourceWire.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace mirl {
class HelperProcess;
namespace helperwire {
class Frame;
}
} // namespace mirl

namespace mirl::scanner {

// The clock the scanner calls' bounds are measured on (SourceSearch::setClock).
qint64 scanClockMs();

class SourceSearch : public QObject {
    Q_OBJECT
public:
    enum class State {
        Running,
        Found,     // devices() holds what SANE listed (perhaps nothing)
        Cancelled, // by cancel()
        NoAnswer,  // the bound passed without an answer
        Failed,    // the helper could not run, or SANE refused to list
    };

    // How long a search may take before it is given up.
    static constexpr qint64 kAnswerBoundMs = sourcewire::kAnswerBoundMs;

    // The search running now, or a new one.
    static std::shared_ptr<SourceSearch> join();
    ~SourceSearch() override;

    State state() const { return state_; }
    const QList<DeviceInfo>& devices() const { return devices_; }
    // The backend SANE was asking last ("net"), as far as its log told; ""
    // before it named one.
    QString askedBackend() const { return backend_; }
    // Since the search started, on the clock below.
    qint64 elapsedMs() const;
    // Why a search that ended other than Found gave no list, worded for the
    // user (numbers as ScanCodes.h's).
    MirlError error() const;

    // Kills the helper; finished() follows at once.
    void cancel();

    // The clock the bound is measured on, in milliseconds (tests give their
    // own); an empty one restores the steady clock. Returns the one before.
    using Clock = std::function<qint64()>;
    static Clock setClock(Clock clock);

signals:
    // Every tenth of a second while it runs.
    void ticked();
    // Once, when the state leaves Running.
    void finished();

private:
    SourceSearch();
    void start();
    // Watches what the helper has to read: what says it runs, then its output.
    void listen();
    // Why it could not be started, worded.
    QString notStarted() const;
    // Takes what the helper has written, and its end.
    void pump();
    void take(helperwire::Frame& f);
    void logLine(const QByteArray& line);
    void tick();
    void end(State state, const QString& failure = {});

    std::unique_ptr<HelperProcess> process_;
    std::unique_ptr<QSocketNotifier> output_;
    std::unique_ptr<QSocketNotifier> errors_;
    QTimer ticker_;
    QString backend_;
    QString failure_;
    qint64 started_ = 0;
    State state_ = State::Running;
    QList<DeviceInfo> devices_;
};

} // namespace mirl::scanner
