#pragma once
// Page files prepared for leaving the system: a PDF of a TIFF page file, and
// a zip of several files for one mail attachment.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {

class Link;

// Writes SystemTempPath/<base name of SourcePath>.pdf from a TIFF page file
// (extension TIF or TIFF, any case) with Title, Summary (the PDF's subject)
// and Keywords; an empty Title becomes the PDF's file name and the caller
// sees it. Returns the PDF's path, or "" when the source is not a TIFF file
// or no fresh PDF was written: an older PDF of that name is removed first,
// so a stale file never stands in for this document. A failure ends it
// ("ConvertPDF: ").
Result<QString> ConvertPDF(Link& link, const QString& SourcePath, QString& Title, const QString& Summary,
                   const QString& Keywords);

// The staging folder "MirlZip" below the private temporary folder, emptied of
// its files (sub-folders stay), or created. "" when it cannot be prepared
// (a file there that is read-only or cannot be removed: "GetZipFolder: "; a
// folder that cannot be made: "Unable to create ").
Result<QString> GetZipFolder();

// Packs the "*"-separated FileList into a new zip file at ZipPath; returns
// ZipPath, or "" with the failure "CompressFiles: ".
Result<QString> CompressFiles(const QString& FileList, const QString& ZipPath);

} // namespace mirl::core
