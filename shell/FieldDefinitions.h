#pragma once
// The field definitions as the main program's start finds them: the
// "DEFAULT" switch of the command line, and whether the folder fields are
// defined (without definitions the main window has the field designer write
// them from the real columns).

#include <QStringList>

namespace mirl::core {
class Session;
}

namespace mirl::shell {

// With the argument text "DEFAULT" (any case) both field-definition tables
// are emptied, in one transaction. Throws MirlError.
void applyDefaultSwitch(core::Session& s, const QStringList& args);

// Whether tblFolderDefinitions holds no row. Throws MirlError.
bool folderDefinitionsMissing(core::Session& s);

} // namespace mirl::shell
