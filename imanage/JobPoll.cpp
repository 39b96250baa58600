/*
 * Runs the unattended polling mode. Each timer tick turns the timer off and logs in. It then lists
 * the ready jobs of the module's JobFolder, reads each job's template into the module's metadata,
 * uploads its document and moves the pair into Processed, and finally turns the timer back on.
 * Failures become lines of a PassReport rather than boxes, and the status callback shows the last
 * line. QtPollTimer backs PollTimer with a QTimer. filedHere_ lasts for the poller's life and
 * stops a filed job that could not be moved from being filed again.
 */
#include "imanage/JobPoll.h"

#include "imanage/JobTemplate.h"
#include "imanage/ZorpConstants.h"
#include "platform/base/MirlError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace mirl::imanage {

namespace {

Q_LOGGING_CATEGORY(lcPoll, "mirl.imanage.poll")

const QString kTemplateExt = QStringLiteral(".XST");
const QString kLockExt = QStringLiteral(".LCK");

bool isTemplate(const QString& name) {
    return name.toUpper().endsWith(kTemplateExt);
}

// The name with "_<n>" before its extension (n = 0: the name itself).
QString numbered(const QString& name, int n) {
    if (n == 0) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('_') + QString::number(n);
    // Example: ("DOC0001.XST", 2) gives "DOC0001_2.XST"; a name with no dot gets the suffix at its
    // end.
    return dot < 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

QString describe(const MirlError& e) {
    return QStringLiteral("%1 - %2").arg(e.number()).arg(e.description());
}

// A key for a job filed in this run: where it is and when it was written.
QString filedKey(const QString& folder, const QString& templateName) {
    // The key joins the absolute path and the modification time in milliseconds, so a template
    // written later under the same name gets a new key and is filed.
    const QFileInfo info(QDir(folder).filePath(templateName));
    return info.absoluteFilePath() + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

class QtPollTimer final : public PollTimer {
public:
    QtPollTimer() {
        // The tick calls whatever onTick holds when it fires, so JobPoller can set onTick after
        // construction; an empty onTick makes the tick do nothing.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTick) onTick();
        });
    }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }
    // Enabling a timer that already runs leaves its countdown alone instead of restarting it.
    void setEnabled(bool on) override {
        if (on && !timer_.isActive())
            timer_.start();
        else if (!on)
            timer_.stop();
    }
    bool enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace

QString regionText(int offset) {
    // Status and caption text must not throw, so a missing table string shows the error's
    // description instead.
    try {
        return regionString(offset);
    } catch (const MirlError& e) {
        return e.description();
    }
}

void ReadJobTemplate(const QString& fileName) {
    ZorpModule& m = module();
    readJobTemplateFile(QDir(m.JobFolder).filePath(fileName), m.metaData);
}

QString lockNameOf(const QString& templateName) {
    // Drops the last four characters, which for a template are ".XST", so "DOC1.XST" gives
    // "DOC1.LCK".
    return templateName.left(templateName.size() - 4) + kLockExt;
}

int pollIntervalMs(const QString& pollInterval) {
    // Takes only the leading number, after optional blanks and a sign: "2.5 sec" matches "2.5",
    // ".5" matches, "abc" does not.
    static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch m = leading.match(pollInterval);
    if (!m.hasMatch()) return 0;
    const double ms = std::round(m.captured(0).trimmed().toDouble() * 1000.0);
    // Far beyond any sensible wait; keeps the number an int.
    if (ms > 1e9) return 1000000000;
    if (ms < -1e9) return -1000000000;
    return static_cast<int>(ms);
}

QList<DeviceJob> readyJobs(const QString& folder) {
    const QDir dir(folder);
    const QFileInfo where(folder);
    // An empty folder text is refused here, before QDir would read it as the current directory.
    if (folder.isEmpty() || !where.isDir() || !where.isReadable())
        throw MirlError(err::PathNotFound, QStringLiteral("PollJobFolder"),
                        QStringLiteral("Path not found: %1").arg(folder));
    // Every entry, hidden ones too (a template named only ".XST"), sorted as
    // a listing shows them.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Every name in upper case, and per base name the first file that can be
    // a job's document. Only the device's own files count: a link would let
    // whoever writes the folder have any file this user can read sent on.
    QSet<QString> upper;
    QHash<QString, QString> documents;
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName().toUpper();
        upper.insert(name);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A document needs a non-empty extension that is neither .XST nor .LCK. Because the
        // listing is sorted, "DOC1.JPG" wins over "DOC1.TIF".
        if (e.isFile() && !e.isSymLink() && dot >= 0 && dot < name.size() - 1 && !isTemplate(name) &&
            !name.endsWith(kLockExt) && !documents.contains(name.left(dot)))
            documents.insert(name.left(dot), e.fileName());
    }

    QList<DeviceJob> jobs;
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        if (!e.isFile() || e.isSymLink() || !isTemplate(name)) continue;
        // The lock name is looked up among all listed names in upper case, so a lock of any case,
        // or a lock folder, holds the job back.
        if (upper.contains(lockNameOf(name).toUpper())) continue; // still being written
        // Base names match in upper case, so "doc1.xst" finds "DOC1.TIF". A job with no document
        // gets "", and PollJobFolder passes it over.
        jobs.append({name, documents.value(name.left(name.size() - 4).toUpper())});
    }
    return jobs;
}

void moveToProcessed(const QString& folder, const DeviceJob& job) {
    const QDir dir(folder);
    const QString target = dir.filePath(QLatin1String(kProcessedFolder));
    // mkpath also succeeds when the folder exists already, so this fails only when it cannot be
    // made.
    if (!QDir().mkpath(target))
        throw MirlError(err::PathFileAccess, QStringLiteral("PollJobFolder"),
                        QStringLiteral("Cannot make the folder %1").arg(target));
    const QDir done(target);
    int n = 0;
    // Picks the first n free for both names. Example: with DOC1.XST and DOC1_1.TIF in Processed, n
    // = 0 fails on the template and n = 1 on the document, so both files get _2.
    while (done.exists(numbered(job.templateName, n)) ||
           (!job.documentName.isEmpty() && done.exists(numbered(job.documentName, n))))
        ++n;
    // The template first: without it the document is no job.
    if (!QFile::rename(dir.filePath(job.templateName), done.filePath(numbered(job.templateName, n))))
        throw MirlError(err::PathFileAccess, QStringLiteral("PollJobFolder"),
                        QStringLiteral("Cannot move %1 into %2").arg(job.templateName, target));
    // A document that cannot be moved is only logged: the template has gone, so on the next pass
    // the document alone is no job.
    if (!job.documentName.isEmpty() &&
        !QFile::rename(dir.filePath(job.documentName), done.filePath(numbered(job.documentName, n))))
        qCWarning(lcPoll) << "filed job" << job.templateName << "left its document" << job.documentName
                          << "in" << folder;
}

std::unique_ptr<PollTimer> makeQtPollTimer() {
    return std::make_unique<QtPollTimer>();
}

JobPoller::JobPoller(PollTimer& timer, PollServer server, std::function<void(const QString&)> status)
    : timer_(timer), server_(std::move(server)), status_(std::move(status)) {
    // The lambda captures this, so ticks must stop before the poller is destroyed. The timer is
    // held by reference and must outlive the poller.
    timer_.onTick = [this] { mainTimer_Timer(); };
}

void JobPoller::setStatus(int offset) {
    status_(regionText(offset));
}

void JobPoller::applySettings() {
    const int ms = pollIntervalMs(PollInterval);
    // Example: "0" gives 0 and runs at 1000 ms; "100000" gives 100000000 ms, which is cut to
    // 86400000.
    timer_.setInterval(std::clamp(ms, kMinPollIntervalMs, kMaxPollIntervalMs));
    // Case-sensitive: "True" or "true" leave polling off.
    if (PollingEnabled == QLatin1String("TRUE")) {
        timer_.setEnabled(true);
        setStatus(104);
    } else {
        timer_.setEnabled(false);
        setStatus(105);
    }
}

void JobPoller::beginConfiguration() {
    timer_.setEnabled(false);
    setStatus(108);
}

void JobPoller::mainTimer_Timer() {
    // Off first, so no tick comes while the status is drawn or the pass runs.
    timer_.setEnabled(false);
    setStatus(104);
    // Lets the status line repaint before the blocking log-in, without taking clicks or keys while
    // the pass runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QString failed;
    try {
        // When login is unset, nothing is called and the pass runs as if the log-in had succeeded.
        if (server_.login) server_.login();
    } catch (const MirlError& e) {
        failed = describe(e);
    } catch (const std::exception& e) {
        failed = QString::fromLocal8Bit(e.what());
    }
    if (failed.isEmpty()) {
        last_ = PollJobFolder();
    } else {
        // After a failed log-in the report holds only this one line, and PollJobFolder is not
        // called.
        last_ = PassReport{};
        last_.problems << QStringLiteral("Log-in to %1 failed: %2").arg(module().iServer, failed);
        qCWarning(lcPoll).noquote() << last_.problems.last();
    }
    showProblems();
    // Turned on only after the pass, so the next tick comes one full interval after the pass ends.
    timer_.setEnabled(true);
}

void JobPoller::showProblems() {
    if (last_.problems.isEmpty()) {
        setStatus(104);
        return;
    }
    QString text = QStringLiteral("System Status: %1").arg(last_.problems.last());
    // Example: with three problems the last one shows, followed by " (3 problems in the last
    // pass)"; a single problem shows alone.
    if (last_.problems.size() > 1)
        text += QStringLiteral(" (%1 problems in the last pass)").arg(last_.problems.size());
    status_(text);
}

PassReport JobPoller::PollJobFolder() {
    PassReport report;
    const QString folder = module().JobFolder;
    QList<DeviceJob> jobs;
    try {
        jobs = readyJobs(folder);
    } catch (const MirlError& e) {
        // Tried again at the next tick, not at once.
        report.problems << QStringLiteral("Job folder not found: %1").arg(folder);
        qCWarning(lcPoll).noquote() << describe(e);
        return report;
    }
    for (const DeviceJob& job : jobs) {
        // The key is taken before the move, so a job whose move failed still matches it on later
        // passes and is skipped.
        const QString key = filedKey(folder, job.templateName);
        if (filedHere_.contains(key)) continue;
        const auto passOver = [&](const QString& why) {
            report.problems << QStringLiteral("%1: %2").arg(job.templateName, why);
            qCWarning(lcPoll).noquote() << report.problems.last();
        };
        setStatus(106);
        // Each job's own metadata only: a slot one template lacks must not
        // carry the previous job's value.
        module().metaData = JobMetaData{};
        try {
            ReadJobTemplate(job.templateName);
        } catch (const MirlError& e) {
            passOver(describe(e));
            continue;
        }
        if (job.documentName.isEmpty()) {
            passOver(QStringLiteral("no document beside the template"));
            continue;
        }
        QString failed;
        try {
            failed = server_.upload(QDir(folder).filePath(job.documentName));
        } catch (const MirlError& e) {
            failed = describe(e);
        } catch (const std::exception& e) {
            failed = QString::fromLocal8Bit(e.what());
        }
        if (!failed.isEmpty()) {
            // The server refused: the jobs after it would fare no better.
            passOver(failed);
            report.ended = true;
            break;
        }
        // A job counts as filed once the upload succeeds, even if the move below fails.
        ++report.filed;
        try {
            moveToProcessed(folder, job);
        } catch (const MirlError& e) {
            // Only jobs that were filed but left in the folder are remembered, and nothing here
            // removes their keys.
            filedHere_.insert(key);
            passOver(QStringLiteral("filed, but left in the folder: %1").arg(describe(e)));
        }
    }
    return report;
}

} // namespace mirl::imanage
