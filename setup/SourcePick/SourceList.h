#pragma once
// What SourcePick's windows do without a window: the data-source store
// made when missing and opened, its entries read (with the default entry
// written once into an empty store when the program folder holds its
// database), the store rewritten from the list, and the rules of an entry:
// a name no other entry has, and an image-store root that exists or is
// made once the user agreed. The windows (frmDSN, frmEnterDSN) share one
// SourceList and settle its outcomes.

#include "core/Outcome.h"
#include "core/settings/DSNStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirl::setup {

class SourceList {
public:
    SourceList();
    ~SourceList();

    // The store made when missing (its own boxes), then opened; false after
    // the box of a failure to open it.
    core::Result<bool> Load();
    // The entries; an empty store gets the default entry once, when the
    // program folder holds its database. "RetrieveDSN: ..." on failure.
    core::Result<QList<core::DSNEntry>> RetrieveDSN();
    // Rewrites the store as a whole; "SaveDSN: ..." on failure (the store
    // keeps its rows).
    core::Outcome SaveDSN(const QList<core::DSNEntry>& entries);

    // A new entry's name may be no listed name, letter case aside.
    static core::Outcome NameFree(const QString& name, const QStringList& listed);
    // The image-store root: given, and an absolute folder that exists or
    // that the user agrees to make (made here).
    static core::Outcome ImagePathReady(const QString& path);

private:
    std::unique_ptr<core::DSNStore> store_;
};

} // namespace mirl::setup
