/*
 * Backs the authentication dialog with calls that return an Outcome or Result instead of throwing,
 * each failure labelled with its routine's name. The stored mode and source come from auth, and
 * the directory and its sources from core::activeDirectory. Between a listing and the import,
 * leftOut_ holds the names the last listing left out. listingSource clears it, listed fills it,
 * and AddUser reports those names along with the import's own refusals.
 */
#include "admin/AuthEditor.h"

#include "admin/AuthStore.h"
#include "admin/Module1.h"
#include "core/identity/DirectorySources.h"
#include "platform/directory/AccountName.h"

namespace mirl::admin {

AuthEditor::AuthEditor(AdminSession& s) : s_(s) {}

core::Result<QStringList> AuthEditor::ListDomains() {
    try {
        return {core::activeDirectory()->domains(), {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("ListDomains"), e)};
    }
}

core::Result<int> AuthEditor::GetMode() {
    try {
        return {auth::storedMode(s_.link), {}};
    } catch (const std::exception& e) {
        return {0, core::Outcome::failed(QStringLiteral("GetMode"), e)};
    }
}

core::Result<QString> AuthEditor::GetSavedDomain() {
    try {
        return {auth::savedDomain(s_.link), {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("GetSavedDomain"), e)};
    }
}

int AuthEditor::savedDomainIndex(const QStringList& domains, const QString& saved) {
    // Example: with domains Lab, Sales.local and SalesNet and a saved "sales", the loop stops at
    // 1, the first prefix match; an empty saved value always gives -1.
    if (saved.isEmpty()) return -1;
    for (int i = 0; i < domains.size(); ++i)
        if (domains[i].startsWith(saved, Qt::CaseInsensitive)) return i;
    return -1;
}

core::Result<std::shared_ptr<const directory::Directory>> AuthEditor::listingSource() {
    // Cleared before the directory is fetched, so a failed fetch also leaves no names from an
    // earlier listing.
    leftOut_.clear();
    try {
        return {core::activeDirectory(), {}};
    } catch (const std::exception& e) {
        return {nullptr, core::Outcome::failed(QStringLiteral("DispADUsers"), e)};
    }
}

core::Outcome AuthEditor::listed(const directory::Listing& l) {
    // Kept even when the listing failed, so a later AddUser still reports what it left out.
    leftOut_ = l.leftOut;
    if (l.status == directory::Lookup::Found) return {};
    // A failed listing with no description shows a fixed text after its number.
    return core::Outcome::stopped(
        {QStringLiteral("DispADUsers: %1 - %2")
             .arg(l.errorNumber)
             .arg(l.errorDescription.isEmpty() ? QStringLiteral("The directory source is not available.")
                                               : l.errorDescription),
         ui::vbOKOnly});
}

core::Outcome AuthEditor::AddUser(const QString& domain, const QList<accounts::DirectoryAccount>& ticked) {
    try {
        // Each name not imported, in the words the user dialog refuses it
        // with: first those the listing left out, then those refused now.
        QStringList lines;
        for (const directory::LeftOut& out : leftOut_)
            lines << directory::refusalText(out.name, out.why);
        accounts::ImportResult r;
        // With nothing ticked no import runs and r keeps its defaults, so only the left-out names
        // can be reported.
        if (!ticked.isEmpty()) {
            r = accounts::importDirectoryAccounts(s_.link, domain, ticked);
            for (const accounts::ImportResult::Refusal& no : r.refused)
                lines << directory::refusalText(no.name, no.why);
        }
        // Nothing to report and no stop gives an empty outcome, so no box appears.
        if (lines.isEmpty() && !r.stopped) return {};
        // A box holds so many lines on a screen; the log holds them all.
        constexpr int kShown = 30;
        for (const QString& line : lines)
            qWarning("Not imported: %s", qPrintable(line));
        // Example: 45 lines are all logged, the first 30 are shown, and one more line says 15
        // more.
        QStringList shown = lines.mid(0, kShown);
        if (lines.size() > kShown)
            shown << QStringLiteral("... and %1 more, each written to the program's log.")
                         .arg(lines.size() - kShown);
        const QString notImported = shown.isEmpty() ? QString()
                                                    : QStringLiteral("These accounts were not imported:\n") +
                                                          shown.join(QLatin1Char('\n'));
        if (r.stopped) {
            // What went in stays in: the administrator is told how much,
            // and that an import again goes on from there. The counts add
            // up to the accounts ticked.
            QStringList besides;
            if (r.skipped)
                besides << (r.skipped == 1 ? QStringLiteral("1 was there already")
                                           : QStringLiteral("%1 were there already").arg(r.skipped));
            if (!r.refused.isEmpty())
                besides << QStringLiteral("%1 refused, named below").arg(r.refused.size());
            const QString counted = besides.isEmpty()
                                        ? QString()
                                        : QStringLiteral(" (%1)").arg(besides.join(QStringLiteral(", ")));
            // Two texts: one when some accounts went in before the stop, giving the imported,
            // ticked and notReached counts, and one when none did.
            const QString stoppedAt =
                r.imported > 0
                    ? QStringLiteral(
                          "The import stopped after %1 of the %2 accounts ticked were imported%3; they "
                          "are kept, and importing again skips them and goes on with the %4 not come "
                          "to.")
                          .arg(r.imported)
                          .arg(ticked.size())
                          .arg(counted)
                          .arg(r.notReached)
                    : QStringLiteral(
                          "The import stopped before any of the %1 accounts ticked was imported%2; "
                          "nothing of it is kept, and importing again starts with the %3 not come to.")
                          .arg(ticked.size())
                          .arg(counted)
                          .arg(r.notReached);
            // The stop's own error comes first, then the progress text, then the names not
            // imported, if any.
            QString text =
                ui::errorText(QStringLiteral("AddUser"), *r.stopped, ui::ErrorForm::NumberDescription) +
                QStringLiteral("\n\n") + stoppedAt;
            if (!notImported.isEmpty()) text += QStringLiteral("\n") + notImported;
            return core::Outcome::failed(*r.stopped, {text, ui::vbOKOnly});
        }
        // Told, and the save goes on.
        core::Outcome told;
        // Only reached with at least one line, so notImported is not empty here.
        told.add(core::Outcome::stopped({notImported, ui::vbExclamation}));
        return told;
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("AddUser"), e);
    }
}

core::Outcome AuthEditor::SaveAuthMode(bool ownLogin, const QString& domain) {
    try {
        // true maps to kOwnLogin, false to kDirectoryLogin.
        auth::saveMode(s_, ownLogin ? auth::kOwnLogin : auth::kDirectoryLogin, domain);
        return {};
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("SaveAuthMode"), e);
    }
}

// For failures before the import started, so the box carries only the error under the AddUser
// label.
core::Outcome AuthEditor::AddUserFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("AddUser"), e);
}

core::Outcome AuthEditor::SaveAuthModeFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("SaveAuthMode"), e);
}

} // namespace mirl::admin
