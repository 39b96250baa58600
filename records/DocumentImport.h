#pragma once
// The TIFF import dialog's direct import without its window: every listed
// file, in list order, joined into one new file "i<unique>.tif" of the
// folder's store directory, placed there through the store; the hand-over
// names it for the document record that follows (DocFolderName,
// OrigImagePath, TargetFileName, TargetFilePath). No row is written.

#include "core/Outcome.h"

#include <QStringList>

#include <functional>

namespace mirl::core {
class Session;
}

namespace mirl::records {

// `folderNumber` is the folder's number as the workspace shows it (a text
// that is no number is a type mismatch); `joined(n)` follows the files
// joined so far. A failure leaves nothing in the store and is told as
// "<number> <description>".
core::Outcome importJoined(core::Session& s, const QString& folderNumber, const QStringList& files,
                           const std::function<void(int joined)>& progress);

} // namespace mirl::records
