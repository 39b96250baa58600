#pragma once
// One running instance of a program per user: the first instance listens on
// a local socket named by the program title in the user's private temporary
// folder; a later start connects to it, asks it to come to the front and
// ends. Every program of the suite uses it.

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
