#pragma once
// The command with which a site makes a server of the document server of our
// own (the program MirlDocServer):
//
//   MirlDocServer [--root <folder>] <server> --user <id>[=<account>]...
//                 [--database <name>]... [--folder <name>]...
//
// Each user's password is asked without echo (or read, one line per user in
// the order given, from a pipe); "=<account>" lets that operating-system
// account use the trusted log-in as the user. The databases (default
// "MAIN") start as siteServer describes them. The root is the folder the
// connector looks in (defaultRoot) unless --root names another.

#include <QStringList>

namespace mirl::imanage::dirserver {

// `args` without the program's name. Returns the exit code: 0 made, 1 the
// server could not be made, 2 a wrong command line.
int makeServerCommand(const QStringList& args);

} // namespace mirl::imanage::dirserver
