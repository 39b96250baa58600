#pragma once
// The Bates stamp's settings and counter as the options dialog reads and
// writes them: the one tblBates row. Other stations take numbers from the
// counter at any time, so a counter the user changed is written only while
// it still holds the value shown. Every value is bound; failures throw
// MirlError.

#include <QString>
#include <QVariant>

class QObject;

namespace mirl::db {
class Connection;
struct CommandLock;
}

namespace mirl::batch {

// The row as the dialog shows it. A text column that is null or blank reads
// as "" (the dialog then shows its default).
struct BatesOptions {
    bool stored = false; // false: the table was empty, and a row (stamping off) was made
    QString enabled;     // BatesEnable as text; "0" for a row just made
    QVariant counter;    // batesnumber as stored; null when never set
    QString counterText; // batesnumber, trimmed
    QString digits;      // numberofdigits
    bool includeDateTime = false;
    int location = 0; // 0 when not set
    QString prefix;   // assignfield, trimmed
};
// Reads the row, making it when the table has none.
BatesOptions readBatesOptions(db::Connection& conn);

// The counter as stored now (null when never set).
QVariant batesCounter(db::Connection& conn);

struct BatesSettings {
    bool enabled = false;
    int digits = 5;
    bool includeDateTime = false;
    int location = 1;
    QString prefix;
};

// What a save does with the counter, besides the settings.
enum class CounterWrite {
    Keep,     // left as it is
    Reset,    // set to 0
    Changed,  // set to `counter`, only while it still holds `shown`
    FirstSet, // set to `counter` when it was never set (null or empty)
};

// Writes the settings and the counter in one transaction. False, with
// nothing written, when a Changed counter no longer holds `shown`.
bool saveBatesOptions(db::Connection& conn, const BatesSettings& settings, CounterWrite write,
                      const QString& counter = QString(), const QVariant& shown = QVariant());

// The lock the options' save takes before its first statement
// (db::runLocked), the window under `owner` showing the wait.
db::CommandLock batesLock(QObject* owner);

} // namespace mirl::batch
