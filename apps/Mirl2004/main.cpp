// The full edition of the main program (the editions differ only in their
// edition), which also stores a user's IMAP or directory password on request.
#include "apps/RegisterAll.h"
#include "core/identity/DirectorySources.h"
#include "shell/Program.h"
#include "workflow/MailAccounts.h"

#include <cstring>

int main(int argc, char** argv) {
    // Stores the user's IMAP password enciphered, without opening a window.
    if (argc == 2 && std::strcmp(argv[1], "--store-imap-password") == 0)
        return mirl::workflow::storeImapPasswordCommand(argc, argv);
    // Stores this account's bind password of an LDAP directory source.
    if (argc == 3 && std::strcmp(argv[1], "--store-directory-password") == 0)
        return mirl::core::storeBindPasswordCommand(argc, argv);
    mirl::apps::registerAllWindows();
    return mirl::shell::runProgram(argc, argv, mirl::windowhost::Edition::MIRL_EDITION);
}
