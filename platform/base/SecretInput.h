#pragma once
// Reads a secret for a command-line option that stores one: from a terminal
// without echo (after a prompt on standard error), else one line from a pipe;
// each call reads the next line.

#include <QString>

namespace mirl::secret {

QString readLine(const QString& prompt);

} // namespace mirl::secret
