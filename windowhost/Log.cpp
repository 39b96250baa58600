/*
 * Defines the shell's logging category under the name mirl.shell.
 */
#include "windowhost/Log.h"

Q_LOGGING_CATEGORY(lcShell, "mirl.shell")
