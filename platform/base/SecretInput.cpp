#include "platform/base/SecretInput.h"

#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace mirl::secret {

QString readLine(const QString& prompt) {
    QTextStream err(stderr);
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        err << prompt << Qt::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Byte by byte, so that a later call reads the next line of a pipe
    // rather than finding it swallowed by a buffer of this one.
    QByteArray bytes;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        bytes.append(c);
    if (bytes.endsWith('\r')) bytes.chop(1);
    const QString line = QString::fromLocal8Bit(bytes);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << Qt::endl;
    }
    return line;
}

} // namespace mirl::secret
