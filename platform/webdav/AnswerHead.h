#pragma once
// The head of an HTTP answer as libcurl hands it over, one line at a time:
// the status line and header lines of each answer (interim 1xx answers
// included), each head ending with an empty line. libcurl frames the body
// itself; this reader refuses what libcurl lets pass and a client must not
// trust: two different lengths (libcurl takes the last), a length beside a
// transfer coding (a sign of a smuggled answer), a status line it cannot
// read, and heads that together grow past a bound.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirl::webdav {

class AnswerHead {
public:
    static constexpr qsizetype kMaxHead = 64 << 10; // every head of one exchange together

    enum class Step {
        More,    // the head goes on
        Done,    // an empty line ended a head; final() tells whether the answer follows
        Refused, // refusal() says why; the exchange must end
    };

    // One line, with or without its line end.
    Step line(QByteArrayView line);

    // The last head read is the answer's own (status 200 and up).
    bool final() const { return ended_ && status_ >= 200; }
    int status() const { return status_; }
    // The announced body length; -1 when none was given.
    qint64 length() const { return length_; }
    bool chunked() const { return chunked_; }
    QString refusal() const { return refusal_; }

private:
    Step refuse(const QString& why);

    qsizetype seen_ = 0;
    int status_ = 0;
    qint64 length_ = -1;
    bool chunked_ = false, coded_ = false, ended_ = true, lastWasLength_ = false;
    QString refusal_;
};

} // namespace mirl::webdav
