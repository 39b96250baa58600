#pragma once
// The TIFF import dialog's joins without its window: Create Doc's file of
// the chosen entries, and the direct import of every listed file, in list
// order, into one new file "i<unique>.tif" of the folder's store directory,
// placed there through the store; the hand-over names it for the document
// record that follows (DocFolderName, OrigImagePath, TargetFileName,
// TargetFilePath). No row is written.

#include "core/Outcome.h"

#include <QStringList>

#include <functional>

namespace mirl::core {
class Session;
}

namespace mirl::records {

// Create Doc: the chosen files `pages`, in list order, joined into one new
// file "i<unique>.tif" of the temporary folder; the value is its path. A
// failure leaves no file and is told as "<number> <description>".
core::Result<QString> joinChosen(core::Session& s, const QStringList& pages);

// `folderNumber` is the folder's number as the workspace shows it (a text
// that is no number is a type mismatch); `joined(n)` follows the files
// joined so far. A failure leaves nothing in the store and is told as
// "<number> <description>".
core::Outcome importJoined(core::Session& s, const QString& folderNumber, const QStringList& files,
                           const std::function<void(int joined)>& progress);

} // namespace mirl::records
