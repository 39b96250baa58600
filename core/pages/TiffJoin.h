#pragma once
// Joining several chosen TIFF files into one multi-page file, as the
// workspace's imports and the scanning station's import do.

#include <QString>
#include <QStringList>

#include <memory>

namespace mirl {
class HeldFolder;
}
namespace mirl::imaging {
class TiffSnapshot;
}

namespace mirl::core {

// Writes the pages of `files`, in the order given, into a new file
// "<prefix><unique>.tmp" in the held folder `target`, reserved and written
// through its descriptor, and returns its name. One file is taken whatever
// its name; of several, only names ending in "tif" or "iff" (any case).
// Returns "" when none of several qualifies (nothing is written). Throws
// MirlError; the partial file is removed.
QString joinTiffPages(const QStringList& files, const std::shared_ptr<const HeldFolder>& target,
                      const QString& prefix);
// The same in `targetFolder` (made when missing, then opened once and held),
// returning the new file's path.
QString joinTiffPages(const QStringList& files, const QString& targetFolder, const QString& prefix);

// Puts every page of `source` into `target` so that the first of them becomes
// page `before`, or after the last page when `before` is 0; the other pages
// are copied as they are stored and `target` is replaced whole. Returns the
// number of pages added. Throws MirlError; the target is then unchanged.
int addTiffPages(const QString& target, const QString& source, int before);
// The same where `before` numbers a page of the file as `seen` read it: the
// pages go in beside that page wherever it is now, and pages someone else
// saved into the file meanwhile stay.
int addTiffPages(const imaging::TiffSnapshot& seen, const QString& source, int before);

} // namespace mirl::core
