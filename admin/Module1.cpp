/*
 * Implements the administration program's settings, its log switches and its authentication mode.
 * Two tables list the nine registry values: the four log-in values go into the session's settings
 * mirror and the five window values into AdminSession itself. GetAdminSettings and
 * SaveAdminSettings walk both tables while holding one registry batch. GetLog and GetMode catch
 * exceptions and return tagged Outcomes, and joinedError builds the colon-joined failure text some
 * dialogs use.
 */
#include "admin/Module1.h"

#include "core/accounts/History.h"
#include "core/accounts/UserAccounts.h"
#include "core/fields/FieldLists.h"
#include "platform/settings/Registry.h"

#include <array>

namespace mirl::admin {
namespace {

using settings::Hive;
using S = AdminSession;
constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;

using M = core::SettingsMirror;

// Each row gives the hive, key, value name, default and target member. Only the data source is
// under the local machine; the user name, password and remember flag are per user.
const std::array<core::SettingRow<M>, 4> kLoginTable{{
    {HKLM, "DataSettings", "DataSourceA", "", &M::DataSource},
    {HKCU, "DataSettings", "LoginUserNameA", "", &M::LoginUserName},
    {HKCU, "DataSettings", "LoginPasswordA", "", &M::LoginPassword},
    {HKCU, "DataSettings", "RememberUserA", "", &M::RememberUser},
}};
// The window values are kept as text, and each default is used when its value is missing.
const std::array<AdminSettingRow, 5> kWindowTable{{
    {HKCU, "FormSize", "AdminLeft", "1", &S::AdminLeft},
    {HKCU, "FormSize", "AdminTop", "1", &S::AdminTop},
    {HKCU, "FormSize", "AdminWidth", "11565", &S::AdminWidth},
    {HKCU, "FormSize", "AdminHeight", "8055", &S::AdminHeight},
    {HKCU, "FormSize", "AdminSplitterLeft", "5730", &S::AdminSplitterLeft},
}};

QString root() {
    return core::SettingsRoot(QLatin1String(core::kFullEditionTitle));
}

} // namespace

void GetAdminSettings(AdminSession& s) {
    // All nine reads run while one registry batch is held; the save does the same for the nine
    // writes.
    const settings::Registry::Batch batch;
    for (const core::SettingRow<M>& d : kLoginTable)
        core::readSetting(d, s.settings, root());
    for (const AdminSettingRow& d : kWindowTable)
        core::readSetting(d, s, root());
}

void SaveAdminSettings(AdminSession& s) {
    const settings::Registry::Batch batch;
    for (const core::SettingRow<M>& d : kLoginTable)
        core::writeSetting(d, s.settings, root());
    for (const AdminSettingRow& d : kWindowTable)
        core::writeSetting(d, s, root());
}

core::Outcome GetLog(AdminSession& s) {
    try {
        core::loadLogSwitches(s);
        return {};
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("GetLog"), e);
    }
}

core::Result<int> GetMode(AdminSession& s) {
    try {
        // The link's recordsets are closed both before and after the read of the auth mode.
        core::CloseRS(s.link);
        const std::optional<accounts::AuthRow> auth = accounts::readAuthMode(s.link);
        core::CloseRS(s.link);
        // A missing auth row, or any mode other than 2, counts as 1.
        return {auth && auth->AuthMode == 2 ? 2 : 1, {}};
    } catch (const std::exception& e) {
        // A failure still reports mode 1, alongside the tagged outcome.
        return {1, core::Outcome::failed(QStringLiteral("GetMode"), e)};
    }
}

core::Outcome joinedError(const QString& tag, const std::exception& e) {
    // A MirlError keeps its number; any other exception becomes number 0 with its what() text.
    const auto* m = dynamic_cast<const MirlError*>(&e);
    const MirlError error = m ? *m : MirlError(0, QString(), QString::fromUtf8(e.what()));
    // The tag is joined directly to numberDescription's text, with no blank, for example "AddRet:"
    // followed by the number text.
    return core::Outcome::failed(error, {tag + numberDescription(error), ui::vbOKOnly});
}

} // namespace mirl::admin
