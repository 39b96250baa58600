#pragma once
// The demo installation that scripts/run starts the programs on: an
// embedded database with every table, its seed rows, a few folder and
// document fields and an ordinary group beside the administrators, the
// data-source store naming it, an empty image store, an archive folder and
// a capture job with its batch folder.

#include <QString>

namespace mirl::demo {

// The ordinary group's name and what its members may do.
inline constexpr const char* kOrdinaryGroup = "Users";

// A new embedded database at `file` (which must not exist), its seed
// administrator "mirluser" with `adminPassword`. Throws MirlError.
void makeDemoDatabase(const QString& file, const QString& adminPassword);

// The whole installation below `root`: db/Mirl.db, db/DSN.db, Images/, and
// the per-machine setting that preselects the data source. A root that
// already holds db/Mirl.db is left as it is (returns false). Throws
// MirlError; a half-made database is removed.
bool makeDemoInstallation(const QString& root, const QString& adminPassword);

// The demo's own archive path and batch folder: `<root>/Archive`, recorded
// in the database as an archive root (the caller sets it as the archive
// path), and `<root>/Batches`, the folder of the capture job "Demo" (every
// page kept, in one document a batch). Made when either folder is missing
// (returns true); what is there already is left, and a job "Demo" there
// already (a demo copied from another folder) is pointed at this batch
// folder rather than made again. Throws MirlError.
bool makeDemoWorkFolders(const QString& root);

// The scan settings that give a page with content from SANE's test scanner
// (the one scanner scripts/demo lists): "test:0", colour, 100 dpi, its
// colour pattern. Set for the account that runs this when it has chosen no
// scanner yet (returns true); a choice made is left.
bool makeDemoScanSetup();

// The document-management server the iManage connector logs in to, under
// `<root>/iManage` (the folder scripts/demo names in MIRL_IMANAGE_ROOT):
// the example server "IMSERVER", whose user "jdoe" (password "secret") is
// also the account running this. An existing one is left (returns false).
bool makeDemoDocumentServer(const QString& root);

} // namespace mirl::demo
