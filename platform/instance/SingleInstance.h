#pragma once
// One running instance of a program per user and desktop session: the first
// instance listens on a local socket named by the program title and the
// session's display, in the user's runtime folder; a later start in the same
// session connects to it, asks it to come to the front, says so on standard
// error and ends. Every program of the suite uses it.

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

namespace mirl::instance {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& title, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim { First, Running };
    // Becomes the listening instance, or connects to the one that runs.
    // Throws MirlError when the private temporary folder cannot be used.
    Claim claim();

    // After Claim::Running: asks the running instance to come to the front.
    // False when it could not be told.
    bool activateRunning();
    // activateRunning, and a line on standard error telling the user that
    // this start handed over (or that the running one did not answer).
    bool handOver();

    QString socketPath() const { return path_; }

signals:
    // A later start asked this instance to come to the front.
    void activationRequested();

private:
    void onNewConnection();

    QString title_;
    QString path_;
    QLocalServer server_;
    QLocalSocket socket_;
};

} // namespace mirl::instance
