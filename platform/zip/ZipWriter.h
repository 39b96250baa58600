#pragma once
// Standard zip archives of a few files, for mailing a set of page files as one
// attachment.

#include <QString>
#include <QStringList>

namespace mirl::zip {

// Packs `files` (full paths) into a new archive at `zipPath`, each entry named
// by the file's name without its folder, deflated. An existing archive at
// that path is replaced only when the new one is complete. Throws MirlError
// (53 for a missing source file, 58 for two files with the same name, 75 when
// the archive cannot be written); nothing is left at `zipPath` on failure
// unless an old archive stood there.
void writeZip(const QStringList& files, const QString& zipPath);

} // namespace mirl::zip
