#include "setup/SourcePick/SourceList.h"

#include "core/store/ImageStore.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"

#include <QDir>
#include <QFileInfo>

namespace mirl::setup {

SourceList::SourceList() = default;
SourceList::~SourceList() = default;

core::Result<bool> SourceList::Load() {
    core::Outcome made = core::CheckDSNDB();
    try {
        store_.reset();
        store_ = std::make_unique<core::DSNStore>();
        return {true, std::move(made)};
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("SourcePick"), QStringLiteral("Unknown error."));
        return {false, std::move(made).endWith(core::Outcome::failed(e, {numberDescription(e), ui::vbOKOnly | ui::vbCritical}))};
    }
}

core::Result<QList<core::DSNEntry>> SourceList::RetrieveDSN() {
    // An empty store gets the default entry once, when its database exists
    // (a fresh installation has none: it lists nothing rather than a source
    // that cannot be opened); should writing fail, the list stays empty
    // rather than trying again without end.
    core::Outcome told;
    for (bool defaultWritten = false;; defaultWritten = true) {
        QList<core::DSNEntry> entries;
        try {
            entries = store_->entries();
        } catch (...) {
            const MirlError e = currentError(QStringLiteral("SourcePick"), QStringLiteral("Unknown error."));
            return {{}, std::move(told).endWith(core::Outcome::failed(QStringLiteral("RetrieveDSN"), e))};
        }
        if (!entries.isEmpty() || defaultWritten || !core::HasDefaultDatabase(folders::programFolder()))
            return {entries, std::move(told)};
        core::Result<bool> written = core::CreateDefaultDSN(folders::programFolder());
        told.add(std::move(written.outcome));
        if (!written.value) return {entries, std::move(told)};
    }
}

core::Outcome SourceList::SaveDSN(const QList<core::DSNEntry>& entries) {
    try {
        store_->rewrite(entries);
        return {};
    } catch (...) {
        return core::Outcome::failed(QStringLiteral("SaveDSN"),
                                     currentError(QStringLiteral("SourcePick"), QStringLiteral("Unknown error.")));
    }
}

core::Outcome SourceList::NameFree(const QString& name, const QStringList& listed) {
    if (!listed.contains(name, Qt::CaseInsensitive)) return {};
    return core::Outcome::stopped({QStringLiteral("Data Source Name already exists. Please enter a different name."),
                                   ui::vbOKOnly | ui::vbExclamation, QStringLiteral("DSN")});
}

core::Outcome SourceList::ImagePathReady(const QString& path) {
    if (path.isEmpty())
        return core::Outcome::stopped({QStringLiteral("Please enter or select an Image Storage Location."),
                                       ui::vbOKOnly | ui::vbExclamation});
    // A relative path would name a different folder for every program that
    // reads it, so it is never taken as an existing folder.
    if (QDir::isAbsolutePath(path) && QFileInfo(path).isDir()) return {};
    return core::Outcome::ask(
        {path + QStringLiteral(" does not exists. Create it?"), ui::vbYesNo | ui::vbQuestion}, [path](int answer) {
            if (answer != ui::vbYes) return core::Outcome::cancelled();
            if (!QDir::isAbsolutePath(path) || !core::CreateFolderPath(path))
                return core::Outcome::stopped({QStringLiteral("Unable able to create ") + path +
                                                   QStringLiteral(". Please enter or select a different path."),
                                               ui::vbOKOnly | ui::vbCritical});
            return core::Outcome();
        });
}

} // namespace mirl::setup
