#pragma once
// The workspace's shared file dialog as a window's control: core sets it up
// and reads it (core::CommonDialog); this side shows it through the prompt
// service.

#include "core/viewer/CommonDialog.h"

namespace mirl::windowhost {

class CommonDialogControl final : public core::CommonDialog {
protected:
    QStringList choose(const ui::FileDialogRequest& req) override;
};

} // namespace mirl::windowhost
