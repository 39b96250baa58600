// Who may turn and save a page in a separate viewer window, read from the
// outcome the rule ends with: the box that says why not, or nothing.

#include "workspace/ViewerRules.h"
#include "core/Session.h"
#include "core/settings/Edition.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mirl::core::Edition;
using mirl::core::Outcome;

// Each case sets one session's rights and the edition, asks checkWindowRewrite about one path, and
// expects either a done outcome with no reports or one failed box titled with the command name.
TEST(ViewerRules, AWindowRewritesOnlyStoredPagesForAUserWhoMayEditThemInTheFullEdition) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString store = dir.filePath(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(store + QStringLiteral("/1")));
    const QString stored = store + QStringLiteral("/1/page.tif");
    const QString outside = dir.filePath(QStringLiteral("copy.tif"));
    // Both files are created empty, so only where each lies, inside the store or beside it, can
    // decide the outcome.
    for (const QString& f : {stored, outside}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString denied =
        QStringLiteral("Access is denied. You do not have permission to perform the requested operation.");
    const QString notStored =
        QStringLiteral("This page is not in the image store; it cannot be turned and saved here.");

    struct Case {
        const char* what;
        bool edit, admin;
        Edition edition;
        QString file;
        QString box; // "" when the page may be rewritten
    };
    // The last case passes the store folder itself, which is no page under it and is refused as
    // not stored.
    const Case cases[] = {
        {"editor, stored page", true, false, Edition::Full, stored, {}},
        {"administrator, stored page", false, true, Edition::Full, stored, {}},
        {"no edit right", false, false, Edition::Full, stored, denied},
        {"viewer edition", true, true, Edition::Viewer, stored, denied},
        {"a copy outside the store", true, false, Edition::Full, outside, notStored},
        {"the store's own folder", true, false, Edition::Full, store, notStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirl::core::Session s;
        s.link.ImageStoragePath = store;
        s.rights.PermEdit = c.edit;
        s.rights.PermAdmin = c.admin;
        // The edition is process-wide, so it is set back to Full straight after the call, before
        // any assertion that could end the case early.
        mirl::core::setEdition(c.edition);
        const Outcome o =
            mirl::workspace::viewer::checkWindowRewrite(s, c.file, QStringLiteral("Rotate Left"));
        mirl::core::setEdition(Edition::Full);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(o.isDone());
            EXPECT_TRUE(o.reports().empty());
            continue;
        }
        // A refusal is a failed outcome holding exactly one report; its box title repeats the
        // command text given to checkWindowRewrite.
        EXPECT_EQ(o.kind(), Outcome::Kind::Failed);
        ASSERT_EQ(o.reports().size(), 1u);
        EXPECT_EQ(o.reports()[0].box.text, c.box);
        EXPECT_EQ(o.reports()[0].box.style, mirl::ui::vbExclamation | mirl::ui::vbOKOnly);
        EXPECT_EQ(o.reports()[0].box.title, QStringLiteral("Rotate Left"));
    }
}

} // namespace
