/*
 * Implements the viewer rules that need more than an inline: the separate viewer's caption, the
 * reading of typed numbers, the rights checks, and the window rewrite check that joins the edit
 * right with the file's place in the image store.
 */
#include "workspace/ViewerRules.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/settings/Edition.h"
#include "core/store/ConfinedPaths.h"

namespace mirl::workspace::viewer {

QString windowPageCaption(int page, int pageCount) {
    return QStringLiteral("Page: %1 of %2 ").arg(page).arg(pageCount);
}

// Skips leading blanks, then adds digits until a non-digit. For example, " 62.5" gives 62 and "x1"
// gives 0.
long leadingNumber(const QString& text) {
    long n = 0;
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        // Once the value passes 1000000000 no more digits are read, so the result stays bounded.
        if (n > 1000000000L) break; // far beyond any page or zoom
    }
    return n;
}

bool mayRewritePages(const core::Rights& rights) {
    return core::permitted(rights, rights.PermEdit);
}

bool mayUseScanner(const core::Rights& rights) {
    return core::permitted(rights, rights.PermScan);
}

core::Outcome checkWindowRewrite(const core::Session& s, const QString& file, const QString& subject) {
    // The rights come first, so a user without them sees the access-denied box even for a file
    // outside the store.
    if (!mayRewritePages(s.rights)) return core::AccessDenied(subject);
    // An empty result from insideTree means the file is not under ImageStoragePath, and that stops
    // the rewrite.
    if (core::insideTree(s.link.ImageStoragePath, file).isEmpty())
        return core::Outcome::stopped(
            {QStringLiteral("This page is not in the image store; it cannot be turned and saved here."),
             ui::vbExclamation | ui::vbOKOnly, subject});
    return {};
}

} // namespace mirl::workspace::viewer
