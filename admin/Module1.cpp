#include "admin/Module1.h"

#include "core/accounts/History.h"
#include "core/accounts/UserAccounts.h"
#include "core/fields/FieldLists.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

#include <array>

namespace mirl::admin {
namespace {

using settings::Hive;
using S = AdminSession;
constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;

const std::array<AdminSettingRow, 9> kTable{{
    {HKLM, "DataSettings", "DataSourceA", "", &S::DataSource},
    {HKCU, "DataSettings", "LoginUserNameA", "", &S::LoginUserName},
    {HKCU, "DataSettings", "LoginPasswordA", "", &S::LoginPassword},
    {HKCU, "DataSettings", "RememberUserA", "", &S::RememberUser},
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

std::span<const AdminSettingRow> adminSettingsTable() {
    return kTable;
}

void GetAdminSettings(AdminSession& s) {
    const settings::Registry::Batch batch;
    for (const AdminSettingRow& d : kTable)
        core::readSetting(d, s, root());
}

void SaveAdminSettings(AdminSession& s) {
    const settings::Registry::Batch batch;
    for (const AdminSettingRow& d : kTable)
        core::writeSetting(d, s, root());
}

void GetLog(AdminSession& s) {
    try {
        core::loadLogSwitches(s);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetLog"), e);
    }
}

int GetMode(AdminSession& s) {
    try {
        core::CloseRS(s);
        const std::optional<accounts::AuthRow> auth = accounts::readAuthMode(s);
        core::CloseRS(s);
        return auth && auth->AuthMode == 2 ? 2 : 1;
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetMode"), e);
        return 1;
    }
}

void showJoinedError(const QString& tag, const std::exception& e) {
    const auto* m = dynamic_cast<const MirlError*>(&e);
    ui::MsgBox(tag + numberDescription(m ? *m : MirlError(0, QString(), QString::fromUtf8(e.what()))),
               ui::vbOKOnly);
    ui::setBusy(false);
}

} // namespace mirl::admin
