// Loaded (LD_PRELOAD) by InstallationTest into a program started from an
// installation: it waits for the window the program opens for its user
// ($MIRL_DRIVER_WINDOW, an object name), reads what that window lists, and
// ends the program. It links Qt only, so every library of the suite the
// program uses is the one it found itself. What it saw goes, a line at a
// time, to $MIRL_DRIVER_OUT:
//   BOX <text>          a message box (ends the run)
//   WINDOW <name>       the window awaited is shown
//   ITEM <text>         an entry of a list or drop-down list of that window
//   LIB <path>          a library of the suite mapped into the program
//   END <code>          0 when the window showed

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>

namespace {

constexpr int kDeadlineMs = 60000;

class Driver : public QObject {
public:
    Driver()
        : out_(qEnvironmentVariable("MIRL_DRIVER_OUT")), window_(qEnvironmentVariable("MIRL_DRIVER_WINDOW")) {
        out_.open(QIODevice::WriteOnly | QIODevice::Append);
        clock_.start();
        connect(&tick_, &QTimer::timeout, this, &Driver::poll);
        tick_.start(25);
    }

private:
    void say(const QString& line) {
        out_.write(line.toUtf8() + '\n');
        out_.flush();
    }
    [[noreturn]] void finish(int code) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QStringList libs;
        if (maps.open(QIODevice::ReadOnly))
            for (const QByteArray& line : maps.readAll().split('\n')) {
                const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
                if (path.contains(QLatin1String("libmirl_")) && !libs.contains(path)) libs << path;
            }
        for (const QString& l : libs)
            say(QStringLiteral("LIB ") + l);
        say(QStringLiteral("END %1").arg(code));
        std::_Exit(code);
    }

    void poll() {
        if (clock_.elapsed() > kDeadlineMs) {
            say(QStringLiteral("TIMEOUT"));
            finish(2);
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                say(QStringLiteral("BOX ") + box->text());
                finish(3);
            }
            QWidget* window = top->objectName() == window_ ? top : top->findChild<QWidget*>(window_);
            if (!window || !window->isVisible()) continue;
            say(QStringLiteral("WINDOW ") + window_);
            for (QComboBox* list : window->findChildren<QComboBox*>())
                for (int i = 0; i < list->count(); ++i)
                    say(QStringLiteral("ITEM ") + list->itemText(i));
            for (QTreeWidget* list : window->findChildren<QTreeWidget*>())
                for (QTreeWidgetItemIterator it(list); *it; ++it)
                    say(QStringLiteral("ITEM ") + (*it)->text(0));
            finish(0);
        }
    }

    QFile out_;
    QString window_;
    QTimer tick_;
    QElapsedTimer clock_;
};

void start() {
    if (qEnvironmentVariableIsEmpty("MIRL_DRIVER_OUT")) return;
    new Driver;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
