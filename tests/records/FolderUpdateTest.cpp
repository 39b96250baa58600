// The folder record's read and save without its window, on both database
// kinds: each entry converted for its column, a chosen item over the typed
// text, the history of a save, and a folder changed or deleted meanwhile.

#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "records/FolderUpdate.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QDate>

using namespace mirl;
using records::FolderEntry;
using records::FolderSave;
using records::FolderUpdate;

namespace {

// Fixture with four folder fields of different types and one folder, acme, that holds a value in
// each field.
class FolderUpdateTest : public test::WorkspaceRowsTest {
protected:
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        addFolderField(QStringLiteral("CLIENT NAME"));
        addFolderField(QStringLiteral("AMOUNT"), QStringLiteral("Integer"));
        addFolderField(QStringLiteral("DATED"), QStringLiteral("Date"));
        // STATUS has the item list Open and Closed, so its entry can carry a chosen item.
        addFolderField(QStringLiteral("STATUS"), QStringLiteral("Text"), 10, {"Open", "Closed"});
        acme = addFolder({{"CLIENT NAME", "Acme"}, {"AMOUNT", 12}, {"DATED", QDate(2004, 3, 5)}, {"STATUS", "Closed"}});
        // Only the update log is on, so history() counts the Update Folder rows alone.
        s().rights.LogEnabled = s().rights.LogUpdate = true;
    }
    // The field name goes through the dialect's quoting, because "CLIENT NAME" contains a blank.
    QVariant stored(const QString& field) {
        return conn().scalar(QStringLiteral("SELECT %1 FROM tblMain WHERE MainID = ?")
                                 .arg(conn().dialect().quoteField(field)),
                             {acme});
    }
    int history() {
        return conn()
            .scalar(QStringLiteral("SELECT count(*) FROM tblHistory WHERE Funct = 'Desktop Client - Update Folder' "
                                   "AND MainID = ?"),
                    {acme})
            .toInt();
    }
    static QString lastBox(const core::Outcome& o) {
        return o.reports().empty() ? QString() : o.reports().back().box.text;
    }
    qint32 acme = 0;
};

TEST_P(FolderUpdateTest, ASaveConvertsEachEntryForItsColumnAndLogsItsHistory) {
    FolderUpdate update(s(), acme);
    const records::FolderRecord shown = update.read();
    // The first text is the folder number, and the date is shown as MM/dd/yyyy.
    EXPECT_EQ(shown.texts, (QStringList{QString::number(acme), "Acme", "12", "03/05/2004", "Closed"}));

    // A chosen item wins over the box's text; an empty entry clears its field.
    const QList<FolderEntry> entries{{}, {{}, "Acme Holdings"}, {{}, "7"}, {{}, {}}, {"Open", "Closed"}};
    const core::Result<FolderSave> saved = update.save(shown, entries);
    EXPECT_EQ(saved.value, FolderSave::Saved);
    EXPECT_TRUE(saved.outcome.isDone());
    EXPECT_EQ(stored(QStringLiteral("CLIENT NAME")).toString(), QStringLiteral("Acme Holdings"));
    EXPECT_EQ(stored(QStringLiteral("AMOUNT")).toInt(), 7);
    EXPECT_TRUE(stored(QStringLiteral("DATED")).isNull());
    EXPECT_EQ(stored(QStringLiteral("STATUS")).toString(), QStringLiteral("Open"));
    EXPECT_EQ(history(), 1);
}

TEST_P(FolderUpdateTest, AFolderChangedOrDeletedSinceItWasReadIsToldAndKeepsWhatWasStored) {
    struct Case {
        const char* name;
        const char* meanwhile;
        FolderSave save;
        QString box;
    };
    const Case cases[] = {
        {"changed", "UPDATE tblMain SET %1 = 99 WHERE MainID = ?", FolderSave::Changed,
         QStringLiteral("Another user has changed this folder. It is shown as stored now; nothing was saved.")},
        {"deleted", "DELETE FROM tblMain WHERE MainID = ?", FolderSave::Gone,
         QStringLiteral("Folder %1 no longer exists.").arg(acme)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderUpdate update(s(), acme);
        const records::FolderRecord shown = update.read();
        // The other user's change runs between read and save: AMOUNT set to 99, or the row
        // deleted.
        conn().exec(QString::fromLatin1(c.meanwhile).arg(conn().dialect().quoteField(QStringLiteral("AMOUNT"))),
                    {acme});
        const core::Result<FolderSave> saved = update.save(shown, {{}, {{}, "Typed"}, {{}, "1"}, {}, {}});
        EXPECT_EQ(saved.value, c.save);
        EXPECT_EQ(lastBox(saved.outcome), c.box);
        // In both cases the typed "Typed" never reaches the column.
        EXPECT_NE(stored(QStringLiteral("CLIENT NAME")).toString(), QStringLiteral("Typed"));
    }
    // Deleted, the folder can no longer be read.
    try {
        // Reading a deleted folder throws a MirlError that FolderUpdate::gone recognizes.
        FolderUpdate(s(), acme).read();
        ADD_FAILURE() << "read a deleted folder";
    } catch (const MirlError& e) {
        EXPECT_TRUE(FolderUpdate::gone(e));
    }
    // Neither refused save writes an Update Folder history row.
    EXPECT_EQ(history(), 0);
}

MIRL_DB_TEST_SUITE(FolderUpdateTest);

} // namespace
