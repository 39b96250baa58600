#pragma once
// Collects the log lines the program writes while it lives (qDebug ..
// qCritical of every category), so a test can check what the log says.

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace mirl::test {

class LogCapture {
public:
    LogCapture() {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::take);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    // The first line holding every one of the parts, or "".
    QString lineWith(const QStringList& parts) const {
        for (const QString& line : lines()) {
            bool all = true;
            for (const QString& p : parts)
                all = all && line.contains(p);
            if (all) return line;
        }
        return {};
    }

private:
    static LogCapture*& current() {
        static LogCapture* c = nullptr;
        return c;
    }
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (LogCapture* c = current()) {
            QMutexLocker lock(&c->mutex_);
            c->lines_ << QString::fromLatin1(context.category ? context.category : "default") +
                             QStringLiteral(": ") + text;
            if (c->previous_) c->previous_(type, context, text);
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace mirl::test
