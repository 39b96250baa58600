// The workspace's state without its window: a folder read from the
// database, its documents and the current one, the versions view and add
// mode, with what each change signals.

#include "workspace/WorkspaceModel.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QSignalSpy>

#include <algorithm>

namespace mirl::test {
namespace {

using workspace::FolderMode;
using workspace::UpdateAction;
using workspace::WorkspaceModel;

QList<qint32> listed(WorkspaceModel& m) {
    QList<qint32> ids;
    for (int r = 0; r < m.docs().count(); ++r)
        ids << m.docs().rows().valueAt(r, 0).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

class WorkspaceModelTest : public WorkspaceRowsTest {};

TEST_P(WorkspaceModelTest, AFolderItsDocumentsAndOneChainsVersions) {
    addFolderField(QStringLiteral("CLIENT"));
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    const qint32 plain = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease")}});
    const qint32 v1 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Deed")}});
    const qint32 v2 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Deed 2")}}, v1);

    WorkspaceModel m(s());
    QSignalSpy folderChanged(&m, &WorkspaceModel::folderChanged);
    QSignalSpy documentsChanged(&m, &WorkspaceModel::documentsChanged);
    QSignalSpy versionsView(&m, &WorkspaceModel::versionsViewChanged);
    QSignalSpy mode(&m, &WorkspaceModel::folderModeChanged);

    ASSERT_TRUE(m.loadFolder(folder));
    EXPECT_EQ(m.folderId(), folder);
    EXPECT_EQ(folderChanged.count(), 1);

    // The folder view lists the latest version of each chain, the first row current.
    const QString list = core::GetDocFieldListAliased(s().link);
    EXPECT_TRUE(m.readShownList(list, folder, 0).isDone());
    EXPECT_EQ(listed(m), (QList<qint32>{plain, v2}));
    EXPECT_EQ(documentsChanged.count(), 1);
    m.seek(v2);
    EXPECT_EQ(m.currentDocument(), v2);
    m.seek(v1); // not listed: the first row
    EXPECT_EQ(m.docs().currentRow(), 0);
    m.docs().moveNext();
    m.docs().moveNext();
    EXPECT_EQ(m.currentDocument(), 0); // past the last row

    // The versions view lists the chain of the document it starts from.
    m.setShowVersions(true);
    EXPECT_TRUE(s().handover.ShowVersions);
    EXPECT_TRUE(m.readShownList(list, folder, v2).isDone());
    EXPECT_EQ(listed(m), (QList<qint32>{v1, v2}));
    m.setShowVersions(false);
    ASSERT_EQ(versionsView.count(), 2);
    EXPECT_EQ(versionsView.at(0).at(0).toBool(), true);
    EXPECT_EQ(versionsView.at(1).at(0).toBool(), false);

    // The folder panel's mode. The window opens viewing with an update
    // button that saves; a window showing a folder read-only makes it edit.
    EXPECT_EQ(m.folderMode(), FolderMode::Viewing);
    EXPECT_EQ(m.updateAction(), UpdateAction::Save);
    m.setUpdateAction(UpdateAction::Edit);
    m.setUpdateAction(UpdateAction::Edit);
    EXPECT_EQ(mode.count(), 1);
    m.setAddMode(true);
    EXPECT_TRUE(m.addMode());
    EXPECT_EQ(m.updateAction(), UpdateAction::Save);
    ASSERT_EQ(mode.count(), 2);
    // A new row saved (or a load that finds no folder) ends the add, never
    // the entry: the update button goes on saving, now the row shown.
    m.setAddMode(false);
    EXPECT_EQ(m.folderMode(), FolderMode::Editing);
    EXPECT_EQ(m.updateAction(), UpdateAction::Save);
    m.setFolderMode(FolderMode::Viewing, UpdateAction::Edit);
    m.setAddMode(false);
    EXPECT_EQ(m.folderMode(), FolderMode::Viewing);
    EXPECT_EQ(mode.count(), 4);

    // A folder that is gone leaves no folder current.
    EXPECT_FALSE(m.loadFolder(folder + 1000));
    EXPECT_EQ(m.folderId(), 0);
}

// The list read in the order of a column, the versions of the current
// row's chain in the versions view, and emptied with its columns.
TEST_P(WorkspaceModelTest, TheListIsReadInAColumnsOrderAndEmptiedWithItsColumns) {
    addFolderField(QStringLiteral("CLIENT"));
    WorkspaceModel m(s());
    // Without document fields a sort takes the folder of the current row.
    EXPECT_THROW((void)m.readSorted(QStringLiteral("TITLE"), 0), MirlError);
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    const qint32 b = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("b")}});
    const qint32 c = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("c")}});
    const qint32 a = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("a")}}, c);
    const auto order = [&m] {
        QList<qint32> ids;
        for (int r = 0; r < m.docs().count(); ++r)
            ids << m.docs().rows().valueAt(r, 0).toInt();
        return ids;
    };
    EXPECT_FALSE(m.documentColumns().isEmpty());
    EXPECT_EQ(s().link.SharedSQL, m.documentColumns());
    m.readFolderDocuments(folder);
    EXPECT_EQ(m.docs().count(), 2);
    EXPECT_TRUE(m.readSorted(QStringLiteral("TITLE"), folder).isDone());
    EXPECT_EQ(order(), (QList<qint32>{a, b}));

    m.setShowVersions(true);
    m.seek(a);
    EXPECT_TRUE(m.readSorted(QStringLiteral("TITLE"), folder).isDone());
    EXPECT_EQ(order(), (QList<qint32>{a, c}));
    EXPECT_TRUE(m.readChainDocuments(b).isDone());
    EXPECT_EQ(order(), (QList<qint32>{b}));

    m.readNoDocuments(false);
    EXPECT_EQ(m.docs().count(), 0);
    EXPECT_GT(m.docs().columnCount(), 0);
    m.clearFileRows();
    EXPECT_TRUE(m.docPath().isOpen());
    EXPECT_EQ(m.docPath().recordCount(), 0);
}

MIRL_DB_TEST_SUITE(WorkspaceModelTest);

} // namespace
} // namespace mirl::test
