// The "DEFAULT" argument empties both field-definition tables after the
// log-in, on both database kinds; the field designer then rebuilds them.

#include "core/Session.h"
#include "platform/db/Connection.h"
#include "shell/mdiMain.h"
#include "tests/shell/main/ShellEnv.h"
#include "tests/support/DbFixture.h"

#include <QDialog>

#include <gtest/gtest.h>

using namespace mirl;

class DefaultSwitch : public test::DbTest {};

TEST_P(DefaultSwitch, EmptiesTheDefinitionsOnlyWhenItIsTheWholeArgumentText) {
    struct Case {
        QStringList args;
        bool emptied;
        bool designerRefuses;
    };
    // Lower-case "default" empties too, so the match ignores case; an extra argument or no
    // argument leaves both tables alone.
    const Case cases[] = {
        {{"default"}, true, false},
        {{"DEFAULT"}, true, true},
        {{"DEFAULT", "x"}, false, false},
        {{}, false, false},
    };
    buildSchema();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Both tables are reset on every pass, so each case starts with exactly one row in each
        // and the expected count is either 0 or 1.
        conn().exec(QStringLiteral("delete from tblFolderDefinitions"));
        conn().exec(QStringLiteral("delete from tblDocDefinitions"));
        conn().exec(
            QStringLiteral(
                "insert into tblFolderDefinitions (FieldName, FieldType, FieldSize) values (?, ?, ?)"),
            {QStringLiteral("CLIENT"), QStringLiteral("Text"), 50});
        conn().exec(QStringLiteral(
                        "insert into tblDocDefinitions (FieldName, FieldType, FieldSize) values (?, ?, ?)"),
                    {QStringLiteral("TITLE"), QStringLiteral("Text"), 50});

        // A fresh environment per case keeps recorded events and loaded windows from one case out
        // of the next.
        test::ShellEnv env;
        env.session().link.SharedConn = std::make_shared<db::Connection>();
        env.session().link.SharedConn->open(connectionString());
        env.registerLogin();
        env.registerDesigner(c.designerRefuses);
        // The single log-in is always accepted, so Load goes on past the log-in, where the
        // argument is checked.
        env.logins = {[](windowhost::WindowContext&) { return int(QDialog::Accepted); }};
        auto m = env.makeMain();
        // The arguments are set before Load, which is the call that acts on them.
        m->setCommandArguments(c.args);
        m->Load();

        const int folders =
            conn().scalar(QStringLiteral("select count(*) from tblFolderDefinitions")).toInt();
        const int docs = conn().scalar(QStringLiteral("select count(*) from tblDocDefinitions")).toInt();
        EXPECT_EQ(folders, c.emptied ? 0 : 1);
        EXPECT_EQ(docs, c.emptied ? 0 : 1);
        // No folder definition left: the designer is loaded and unloaded
        // unseen; one that refuses to unload stays loaded, hidden.
        EXPECT_EQ(env.events.contains("load frmDesign"), c.emptied);
        QWidget* designer = m->loadedWindow(QStringLiteral("frmDesign"));
        // The designer is still loaded afterwards only when the tables were emptied and it refused
        // to unload.
        EXPECT_EQ(designer != nullptr, c.emptied && c.designerRefuses);
        if (designer) {
            EXPECT_FALSE(designer->isVisible());
        }
        // The timer interval is the same in every case, whether or not the tables were emptied.
        EXPECT_EQ(env.timerOf(*m).interval(), 900);
    }
}

MIRL_DB_TEST_SUITE(DefaultSwitch);
