/*
 * Loads and saves the link settings under settingsKey in HKEY_CURRENT_USER: the MFDLocation value
 * and one nrCustom<n> description per custom field.
 */
#include "imanage/LinkSettings.h"

#include "core/settings/SaveRegistry.h"
#include "imanage/JobPoll.h"
#include "imanage/PollServer.h"
#include "imanage/ZorpConstants.h"
#include "platform/settings/Registry.h"

namespace mirl::imanage {
namespace {

QString valueName(int n) {
    return QStringLiteral("nrCustom%1").arg(n);
}

} // namespace

LinkSettings LinkSettings::load() {
    LinkSettings out;
    const QString k = settingsKey();
    out.mfdLocation = ReadRegString(core::HKEY_CURRENT_USER, k, QStringLiteral("MFDLocation"));
    // Index n runs from 1 to kCustomFields; descriptions[0] is not read here.
    for (int n = 1; n <= kCustomFields; ++n)
        out.descriptions[n] = ReadRegString(core::HKEY_CURRENT_USER, k, valueName(n));
    return out;
}

core::Outcome LinkSettings::save() const {
    const QString k = settingsKey();
    {
        const settings::Registry::Batch batch;
        core::SaveRegString(core::HKEY_CURRENT_USER, k, QStringLiteral("MFDLocation"), mfdLocation.trimmed());
        for (int n = 1; n <= kCustomFields; ++n) {
            const QString text = descriptions[n].trimmed();
            // A description that is empty after trimming removes its value, so a cleared field
            // leaves no stale entry behind.
            if (!text.isEmpty())
                core::SaveRegString(core::HKEY_CURRENT_USER, k, valueName(n), text);
            else
                settings::Registry::remove(core::HKEY_CURRENT_USER, k, valueName(n));
        }
    }
    core::Outcome told;
    // Every save ends with a stopped outcome that holds one OK box, with region text 37 under
    // caption 36.
    told.add(core::Outcome::stopped({regionText(37), ui::vbOKOnly, regionText(36)}));
    return told;
}

} // namespace mirl::imanage
