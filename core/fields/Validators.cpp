#include "core/fields/Validators.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"

#include <QRegularExpression>

#include <cmath>

namespace mirl::core {

// The dates and numbers are read the United States way whatever the locale:
// every window shows and stores them month first with "." as the decimal
// point, so a workstation's locale must not change what is accepted.

std::optional<QDateTime> DateFromText(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{2})/(\d{1,2})/(\d{4}|\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?(?:\s*([AaPp])[Mm])?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) year += year < 30 ? 2000 : 1900;
    const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        int hour = m.captured(4).toInt();
        const QString half = m.captured(7).toUpper();
        if (!half.isEmpty()) {
            if (hour < 1 || hour > 12) return std::nullopt;
            hour = hour % 12 + (half == QLatin1String("P") ? 12 : 0);
        }
        time = QTime(hour, m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid()) return std::nullopt;
    }
    if (year <= 1800) return std::nullopt;
    return QDateTime(date, time);
}

bool IsValidDate(QString& text) {
    text = text.trimmed();
    if (text.isEmpty()) return false;
    return DateFromText(text).has_value(); // its pattern wants "/" third and a two-digit month
}

std::optional<double> NumberFromText(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral(R"(^[+-]?(?=[.]?\d)(\d{1,3}(?:,\d{3})+|\d*)(?:\.(\d*))?(?:[eE][+-]?\d+)?$)"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

bool IsValidNumber(QString& text) {
    text = text.trimmed();
    if (text.isEmpty()) return false;
    return NumberFromText(text).has_value();
}

qint16 CInt(const QString& text, const QString& source) {
    const std::optional<double> v = NumberFromText(text.trimmed());
    if (!v) throw MirlError(err::TypeMismatch, source, QStringLiteral("Type mismatch"));
    const double n = std::nearbyint(*v); // the default rounding: half to even
    if (!(n >= -32768.0 && n <= 32767.0)) throw MirlError(err::Overflow, source, QStringLiteral("Overflow"));
    return qint16(n);
}

} // namespace mirl::core
