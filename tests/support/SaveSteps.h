#pragma once
// The kinds of "Save As" a mail window offers, by the names the peak probes
// give their steps.

#include "workflow/MessageSave.h"

namespace mirl::test {

struct SaveStep {
    const char* name;
    workflow::SaveFormat format;
};
inline constexpr SaveStep kSaveSteps[] = {{"rtf", workflow::SaveFormat::Rtf},
                                          {"txt", workflow::SaveFormat::Text},
                                          {"htm", workflow::SaveFormat::Html},
                                          {"msg", workflow::SaveFormat::Msg}};

} // namespace mirl::test
