#pragma once
// What the "Authentication" dialog does without its window: the directory
// sources and the stored mode and source it opens with, what a listing of
// a source's accounts is told with, the import of the accounts ticked and
// the save of the mode. Listing a source runs on the dialog's worker
// thread; the dialog (frmAuth) owns one AuthEditor and settles its
// outcomes.

#include "core/Outcome.h"
#include "core/accounts/UserAccounts.h"
#include "platform/directory/Directory.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirl::admin {

class AdminSession;

class AuthEditor {
public:
    explicit AuthEditor(AdminSession& s);

    // The directory's sources; "ListDomains: ..." on failure.
    core::Result<QStringList> ListDomains();
    // The stored mode (auth::kOwnLogin, auth::kDirectoryLogin); 0 after
    // "GetMode: ...".
    core::Result<int> GetMode();
    // The stored source; "" after "GetSavedDomain: ...".
    core::Result<QString> GetSavedDomain();
    // The entry of `domains` the stored source names: the first that begins
    // with it, letter case aside; -1 for none.
    static int savedDomainIndex(const QStringList& domains, const QString& saved);

    // The directory a listing reads; "DispADUsers: ..." on failure. A new
    // listing forgets what the one before left out.
    core::Result<std::shared_ptr<const directory::Directory>> listingSource();
    // A listing that arrived: what it left out is kept for the save's box;
    // a failed listing is told.
    core::Outcome listed(const directory::Listing& l);

    // Imports the accounts ticked into the program's accounts of `domain`,
    // then tells in one box each name not imported: those the listing left
    // out, then those the import refused ("AddUser: ..." on failure).
    core::Outcome AddUser(const QString& domain, const QList<accounts::DirectoryAccount>& ticked);
    // Stores the mode, the own log-in or the directory's, with the source;
    // "SaveAuthMode: ..." on failure (nothing saved).
    core::Outcome SaveAuthMode(bool ownLogin, const QString& domain);
    // The boxes of an import or a save that failed with `e` before it began
    // (its lock not had).
    static core::Outcome AddUserFailed(const MirlError& e);
    static core::Outcome SaveAuthModeFailed(const MirlError& e);

private:
    AdminSession& s_;
    QList<directory::LeftOut> leftOut_;
};

} // namespace mirl::admin
