#pragma once
// The connector's unattended mode: on a timer, a pass over a multifunction
// device's job folder hands every finished scan job to the upload routine.
// Plain logic (no window): the status window supplies the timer, the status
// line and the calls to the server.
//
// A job is a template "<base>.XST" (any case) with the scanned document
// beside it ("<base>.<other extension>"). While an entry "<base>.LCK" exists
// (file or folder, any case) the device is still writing the job. A job that
// was filed is moved, template and document, into the folder's "Processed"
// folder, so no later pass files it again.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirl::imanage {

// The connector's template reader: the file `fileName` in the module's
// JobFolder into the module's metadata slots. Throws what
// readJobTemplateFile throws.
void ReadJobTemplate(const QString& fileName);

inline constexpr const char* kProcessedFolder = "Processed";
// The timer's bounds: a zero interval would run passes back to back.
inline constexpr int kMinPollIntervalMs = 1000;
inline constexpr int kMaxPollIntervalMs = 24 * 3600 * 1000;

// String iRegion + offset, or the error's text when the table lacks it
// (for captions and status lines, which must not fail).
QString regionText(int offset);

// "<name without its last four characters>.LCK".
QString lockNameOf(const QString& templateName);

// The timer interval of a PollInterval text: its leading number of seconds
// ("2.5" -> 2500), 0 when it has none.
int pollIntervalMs(const QString& pollInterval);

struct DeviceJob {
    QString templateName; // as listed, "DOC0001.XST"
    QString documentName; // "DOC0001.TIF"; "" when the device left none
};

// The jobs of `folder` that are ready, in name order: files named "*.XST"
// (any case) whose lock entry is absent. A job's document is the first
// other file of its base name; links are never taken for either. Throws MirlError 76 when the folder
// does not exist or cannot be listed.
QList<DeviceJob> readyJobs(const QString& folder);

// Moves a filed job's template and document into `folder`/Processed (made
// when missing), never replacing a file there: a name taken already gets
// "_<n>" before its extension, the same n for both. Throws MirlError 75
// when the template cannot be moved.
void moveToProcessed(const QString& folder, const DeviceJob& job);

// The timer a poller runs on: a QTimer in the window, a hand-driven clock in
// tests. Enabling a stopped timer starts a full interval; setting the
// interval of a running one starts it again.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
    // Called on each tick.
    std::function<void()> onTick;
};
std::unique_ptr<PollTimer> makeQtPollTimer();

// What the mode needs of the server. `login` logs in anew; `upload` files
// one document with the metadata just read and returns "" when it was
// filed, else why not; `close` ends the sessions (Exit). Each may throw
// MirlError.
struct PollServer {
    std::function<void()> login;
    std::function<QString(const QString& documentPath)> upload;
    std::function<void()> close;
};

struct PassReport {
    int filed = 0;
    QStringList problems; // one line per job passed over, and the log-in or folder failure
    bool ended = false;   // an upload failed, so the pass stopped there
};

class JobPoller {
public:
    // `status` shows a status line (the window's first status panel).
    JobPoller(PollTimer& timer, PollServer server, std::function<void(const QString&)> status);

    // Settings of the mode: "TRUE" (exactly) turns polling on; the interval
    // in seconds as text.
    QString PollingEnabled;
    QString PollInterval;

    // The timer and the status after loading or after the settings dialog:
    // polling on -> the interval (within the bounds above) and status
    // "Polling for jobs"; otherwise timer off and "Please configure...".
    void applySettings();
    // Configure Settings: timer off, status "Configuration in Progress".
    void beginConfiguration();

    // One tick: timer off, log in, one pass, timer on again (the next tick
    // comes one interval after the pass ends). A failed log-in skips the
    // pass. Nothing here shows a box.
    void mainTimer_Timer();

    // One pass over the module's JobFolder (no log-in).
    PassReport PollJobFolder();

    const PassReport& lastPass() const { return last_; }

private:
    void setStatus(int offset);
    void showProblems();

    PollTimer& timer_;
    PollServer server_;
    std::function<void(const QString&)> status_;
    // Jobs filed in this run whose files could not be moved away.
    QSet<QString> filedHere_;
    PassReport last_;
};

} // namespace mirl::imanage
