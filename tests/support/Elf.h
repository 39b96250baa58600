#pragma once
// What an installed program or library carries, read from its ELF section
// headers.

#include <QString>
#include <QStringList>

namespace mirl::test {

// The section names of a 64-bit ELF file; empty for any other file.
QStringList elfSections(const QString& path);
// The symbols a 64-bit ELF file defines for others to bind to (its dynamic
// symbol table); empty for any other file.
QStringList elfExportedSymbols(const QString& path);
// The ELF files below `folder`, at any depth, with the names of those that
// carry debug information (a .debug_ section).
struct ElfScan {
    QStringList files;
    QStringList withDebugInfo;
};
ElfScan scanElfFiles(const QString& folder);

} // namespace mirl::test
