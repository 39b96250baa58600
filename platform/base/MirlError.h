#pragma once
// A failure inside an operation: thrown where it happens and caught by the
// operation's own handler, which shows it with the operation's tag. Platform
// layers map their failures onto the numbers the windows branch on.

#include <QString>
#include <exception>

namespace mirl {

class MirlError : public std::exception {
public:
    MirlError(long number, QString source, QString description)
        : number_(number), source_(std::move(source)), description_(std::move(description)),
          what_(description_.toUtf8()) {}

    long number() const noexcept { return number_; }
    const QString& source() const noexcept { return source_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    long number_;
    QString source_;
    QString description_;
    QByteArray what_;
};

// The failure being handled, as a MirlError: one that carries no number gets
// number 0, `source`, and its own text or else `unknown`. Call it inside a
// catch block only.
MirlError currentError(const QString& source, const QString& unknown);

// The texts handlers show: "<number><between><description>" and
// "<source> - <number> - <description>".
QString numberDescription(const MirlError& e, const QString& between = QStringLiteral(" - "));
QString sourceNumberDescription(const MirlError& e);

// Error numbers shared across layers.
namespace err {
constexpr long FileNotFound = 53;
constexpr long FileAlreadyExists = 58;
constexpr long PermissionDenied = 70;
constexpr long PathNotFound = 76;
constexpr long PathFileAccess = 75;
constexpr long InvalidProcedureCall = 5;
constexpr long CantCreateObject = 429;
constexpr long DialogCancelled = 32755;
} // namespace err

} // namespace mirl
