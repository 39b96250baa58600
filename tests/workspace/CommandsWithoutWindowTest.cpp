// The workspace's command classes without the workspace window: each runs a
// real command over the real view of its part on a real database, the views
// made on a plain window of the test's own. That window keeps what the
// workspace would show (the folder row, the documents, captions, button
// states, the windows opened), and the tests check that, the rows and the
// files.

#include "core/Session.h"
#include "core/fields/FieldRows.h"
#include "core/records/FolderRecords.h"
#include "core/store/DocumentFiles.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/ui/Prompt.h"
#include "tests/support/IdleMainWindow.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/CommonDialogControl.h"
#include "workspace/CommandStates.h"
#include "workspace/CommandSurface.h"
#include "workspace/DocumentCommands.h"
#include "workspace/DocumentCommandsView.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/FolderPanel.h"
#include "workspace/FolderPanelView.h"
#include "workspace/OutputCommands.h"
#include "workspace/OutputView.h"
#include "workspace/ViewerCommands.h"
#include "workspace/ViewerCommandsView.h"
#include "workspace/WorkspaceHost.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <memory>

namespace mirl::test {
namespace {

// The main window's services the command classes start, recorded: the
// windows shown (modal ones answered by `modalAnswer`) and DocuShare.
class RecordingMain final : public IdleMainWindow {
public:
    QWidget* ShowWindow(const QString& name) override {
        opened << name;
        return nullptr;
    }
    int ShowModal(const QString& name, const std::function<void(QWidget*)>& = {}) override {
        const int answer = modalAnswer ? modalAnswer(name) : 1;
        if (answer >= 0) opened << name;
        return answer;
    }
    void ShowDocuShare() override { opened << QStringLiteral("DocuShare"); }

    std::function<int(const QString&)> modalAnswer;
    QStringList opened; // the windows opened, by name
};

// The workspace's parts (their real views over a plain window) with the
// command surface, the core view and the window's procedures of their own:
// no workspace window and no main window. The workspace's own operations
// change what this window shows as they change the workspace window:
// button states, captions, the folder row, the document rows and the
// windows opened.
class FakeWorkspace final : public workspace::CommandSurface,
                            public core::WorkspaceView,
                            public workspace::WorkspaceHost {
public:
    explicit FakeWorkspace(core::Session& s)
        : s_(s), shown(s), folderView(parts(), &window), docView(parts(), folderView, main, &window),
          pageArea(parts(), main, &window), outputView(parts(), main), viewer(&pageArea.pageView()) {
        QObject::connect(&shown, &workspace::WorkspaceModel::versionsViewChanged, [this](bool on) {
            captions[QStringLiteral("mnuShowVer")] =
                on ? QStringLiteral("Show Folder Contents") : QStringLiteral("Show Versions");
        });
        window.resize(800, 600);
        window.show();
    }

    // The folder's documents from the database, the row of `docID` current
    // (the first when it is not there).
    void loadDocs(qint32 mainID, qint32 docID = 0) {
        folderID = mainID;
        grid.setRows(s_.link.sharedConn().query(
            QStringLiteral("select * from tblDocuments where MainID = ? order by DocID"), {mainID}));
        grid.moveFirst();
        if (docID != 0) grid.findForward(0, docID);
    }
    QString state(const QString& name) const {
        return enabled.contains(name) ? (enabled.value(name) ? QStringLiteral("on") : QStringLiteral("off"))
                                      : QStringLiteral("-");
    }
    QStringList& opened() { return main.opened; }

    // ---- WorkspaceHost ----
    void run(const QString&, const std::function<void()>& body) override { body(); }
    int px(float twips) const override { return int(twips / 15); }
    void focusCommand(const QString&) override {}
    void CheckAnnotationBox() override {}
    void EnableButtons() override {
        workspace::commands::EnableButtons(*this, s_.rights, windowhost::Edition::Full);
    }
    void DisableButtons() override { workspace::commands::DisableButtons(*this); }
    void ChangeCaption() override { workspace::commands::ChangeCaption(shown); }
    void GetAllDocs() override { loadDocs(folderID, s_.handover.CurrentDocID); }
    void DisableAdd() override {}
    void EnableAdd() override {}
    void EnableAdmin(bool) override {}
    void DisableExp() override {}
    void RefreshRec() override {}

    // ---- CommandSurface ----
    void setEnabled(const QString& name, bool on) override { enabled[name] = on; }
    bool isEnabled(const QString& name) override { return enabled.value(name, true); }
    void setCaption(const QString& name, const QString& c) override { captions[name] = c; }
    QString caption(const QString& name) override { return captions.value(name); }
    void setChecked(const QString&, bool) override {}
    void setDefaultButton(const QString&, bool) override {}
    void setButtonEnabled(int, bool) override {}
    void setMainEnabled(const QString& name, bool on) override { enabled[QStringLiteral("main:") + name] = on; }
    bool mainChecked(const QString&) override { return false; }

    // ---- core::WorkspaceView ----
    void setFolderRows(db::Recordset) override {}
    // The folder row and its documents read again, as the window does.
    void RefreshFolders() override {
        folder = core::readFolderRow(s_.link, s_.handover.CurrentMainID);
        loadDocs(s_.handover.CurrentMainID, s_.handover.CurrentDocID);
    }
    void RenameColumns() override {} // hides the grid's key columns; nothing here reads them
    void setShowVersions(bool on) override { shown.setShowVersions(on); }
    int docRowCount() override { return grid.count(); }
    int docPosition() override { return grid.position(); }
    void dropCurrentDocRow() override { grid.dropCurrent(); }
    void moveDocNext() override { grid.moveNext(); }
    void moveDocPrevious() override { grid.movePrevious(); }
    void showCurrentDocPage() override {}
    QList<qint32> docIds() override {
        QList<qint32> ids;
        for (int r = 0; r < grid.count(); ++r) ids << grid.rows().valueAt(r, 0).toInt();
        return ids;
    }
    QString folderNumberText() override { return QString::number(folderID); }
    bool docAtEnd() override { return grid.atEnd(); }
    QStringList docColumnNames() override { return grid.columnNames(); }
    QVariant docValue(int column) override { return grid.value(column); }
    void setDocValue(int column, const QVariant& value) override { grid.setValue(column, value); }
    db::Recordset& docPathRows() override { return docPath; }
    imaging::PageDocument& pageDocument() override { return pageArea.pageDocument(); }
    imaging::ImageEdit& ImgEdit1() override { return pageArea.pageView(); }
    imaging::ThumbnailView& ImgThumbnail1() override { return pageArea.thumbnailStrip(); }
    imaging::FileView& WebBrowser1() override { return pageArea.filePane(); }
    imaging::ScanControl& ImgScan1() override { return pageArea.scanControl(); }
    core::CommonDialog& CommonDialog1() override { return dialog; }
    void setCommandEnabled(const QString& name, bool on) override { enabled[name] = on; }
    void setMainCommandEnabled(const QString& name, bool on) override { setMainEnabled(name, on); }
    void EnableDocButtons() override {
        workspace::commands::EnableDocButtons(*this, s_, windowhost::Edition::Full, grid.count(),
                                              !folder.isOpen() || folder.eof());
    }
    void DisableDocButtons() override {
        workspace::commands::DisableDocButtons(*this, s_.rights, !folder.isOpen() || folder.eof());
    }
    void DisablePage() override {}
    bool thumbnailViewOn() override { return false; }
    void DisableViewer2() override {}
    void LoadData(qint32) override {}
    void showFolderReadOnly() override { shown.setUpdateAction(workspace::UpdateAction::Edit); }
    void showModalWindow(const QString& name) override { opened() << name; }

private:
    core::Session& s_;

public:
    QWidget window;
    RecordingMain main;
    windowhost::CommonDialogControl dialog;
    workspace::WorkspaceModel shown;
    workspace::FolderPanelView folderView;
    workspace::DocumentCommandsView docView;
    workspace::ViewerCommandsView pageArea;
    workspace::OutputView outputView;
    imageview::PageView* viewer;

    qint32 folderID = 0;
    db::Recordset& folder = shown.folder();
    db::Recordset& docPath = shown.docPath();
    workspace::DocumentGridModel& grid = shown.docs();
    QHash<QString, bool> enabled;
    QHash<QString, QString> captions;

private:
    workspace::WorkspaceParts parts() { return {s_, *this, *this, *this, shown, window}; }
};

class CommandsWithoutWindowTest : public WorkspaceRowsTest {
protected:
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        view = std::make_unique<FakeWorkspace>(s());
    }
    void TearDown() override {
        view.reset();
        WorkspaceRowsTest::TearDown();
    }

    std::unique_ptr<FakeWorkspace> view;
};

// The folder panel shows the folder row, its own expiry and the rights on
// the form, and an edit made there is saved to the row.
TEST_P(CommandsWithoutWindowTest, FolderPanelShowsAndSavesTheFolder) {
    addFolderField(QStringLiteral("CLIENT"));
    const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    core::setFolderExpiry(conn(), folder, QDate(2031, 3, 1));
    s().rights.PermAdmin = false;
    s().rights.PermAdd = true;
    s().rights.PermEdit = true;
    s().rights.PermDel = false;
    s().rights.LogEnabled = true;
    s().rights.LogUpdate = true;
    view->folder = core::readFolderRow(s().link, folder);
    const int logged = conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory")).toInt();

    workspace::FolderPanelView& form = view->folderView;
    workspace::FolderPanel panel(form);
    panel.RetrieveMain();
    EXPECT_EQ(s().handover.CurrentMainID, folder);
    EXPECT_EQ(form.Text1(1)->text(), QString::number(folder));
    EXPECT_EQ(form.Text1(2)->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(form.expiresBox()->isChecked());
    EXPECT_FALSE(form.expiresBox()->isEnabled());
    EXPECT_EQ(form.expiryDate()->text(), core::fieldText(QDate(2031, 3, 1), db::type::Date));
    EXPECT_EQ(view->state(QStringLiteral("cmdAdd")), QStringLiteral("on"));
    EXPECT_EQ(view->state(QStringLiteral("cmdUpdate")), QStringLiteral("on"));
    EXPECT_EQ(view->state(QStringLiteral("cmdDelete")), QStringLiteral("off"));

    form.Text1(2)->setText(QStringLiteral("  Beta "));
    panel.UpdateClick();
    EXPECT_EQ(core::readFolderRow(s().link, folder).value(1).toString(), QStringLiteral("Beta"));
    // The folder's own expiry stays; the save is logged and the panel is at rest.
    EXPECT_TRUE(core::readFolderExpiry(conn(), folder).own);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory")).toInt(), logged + 1);
    EXPECT_EQ(view->folder.value(1).toString(), QStringLiteral("Beta"));
    EXPECT_EQ(view->state(QStringLiteral("cmdFind")), QStringLiteral("on"));
    EXPECT_EQ(view->state(QStringLiteral("cmdUpdate")), QStringLiteral("on"));
    EXPECT_EQ(view->state(QStringLiteral("cmdDelete")), QStringLiteral("off"));
}

// Deleting the current version removes its rows and its file and makes the
// chain's remaining latest version current; deleting the last one goes back
// to the folder, shown without documents, and takes the document buttons
// away.
TEST_P(CommandsWithoutWindowTest, DocumentCommandsDeleteVersionsToTheLast) {
    const qint32 folder = addFolder();
    const qint32 first = addDocument(folder);
    const qint32 second = addDocument(folder, {}, first);
    const QString firstFile = storeFile(folder, QStringLiteral("v1.txt"));
    const QString secondFile = storeFile(folder, QStringLiteral("v2.txt"));
    addFileRow(first, firstFile);
    addFileRow(second, secondFile);
    s().handover.CurrentMainID = folder;
    view->shown.setShowVersions(true);
    view->loadDocs(folder, second);
    workspace::DocumentCommands commands(view->docView);

    prompt->answer(ui::vbYes, QStringLiteral("Delete current version?"));
    commands.DelCurVer();
    EXPECT_EQ(rows(QStringLiteral("SELECT DocID FROM tblDocuments")), QStringList{QString::number(first)});
    EXPECT_EQ(rows(QStringLiteral("SELECT ImagePath FROM tblDocPath")), QStringList{firstFile});
    EXPECT_FALSE(QFile::exists(store + secondFile));
    EXPECT_TRUE(QFile::exists(store + firstFile));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT DocID FROM tblVerLatest WHERE VerDocID = ?"), {first}).toInt(),
              first);
    EXPECT_EQ(s().handover.CurrentDocID, first);
    EXPECT_EQ(view->docIds(), QList<qint32>{first});
    EXPECT_EQ(view->grid.value(0).toInt(), first);
    EXPECT_EQ(view->captions.value(QStringLiteral("mnuShowVer")), QStringLiteral("Show Folder Contents"));
    EXPECT_EQ(view->state(QStringLiteral("cmdDeleteRec")), QStringLiteral("-"));

    prompt->answer(ui::vbYes, QStringLiteral("Delete current version?"));
    commands.DelCurVer();
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblVerLatest")).toInt(), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(store + firstFile));
    // Back to the folder: its row on show, no documents, the versions view left.
    EXPECT_EQ(view->folder.value(0).toInt(), folder);
    EXPECT_TRUE(view->docIds().isEmpty());
    EXPECT_EQ(view->captions.value(QStringLiteral("mnuShowVer")), QStringLiteral("Show Versions"));
    EXPECT_EQ(view->state(QStringLiteral("cmdDeleteRec")), QStringLiteral("off"));
    EXPECT_EQ(view->state(QStringLiteral("cmdUpdateRec")), QStringLiteral("off"));
}

// The page moves show the page asked for and say so in the page caption; a
// file of one page has its page buttons off.
TEST_P(CommandsWithoutWindowTest, ViewerCommandsMoveThroughThePages) {
    struct Case {
        int pages;
        void (workspace::ViewerCommands::*move)();
        int page;
        const char* caption;
        const char* next;
    };
    const Case cases[] = {
        {3, &workspace::ViewerCommands::NextPage, 2, "Page: 2 of 3", "on"},
        {3, &workspace::ViewerCommands::LastPage, 3, "Page: 3 of 3", "on"},
        {1, &workspace::ViewerCommands::FirstPage, 1, "Page: 1 of 1", "off"},
    };
    const qint32 folder = addFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const qint32 doc = addDocument(folder);
        const QString stored = storeTiff(folder, QStringLiteral("p%1.tif").arg(doc), c.pages);
        addFileRow(doc, stored);
        view->loadDocs(folder, doc);
        view->docPath = core::documentFileRows(conn(), doc);
        view->pageDocument().setImage(store + stored);
        view->pageDocument().open();

        workspace::ViewerCommands commands(view->pageArea);
        (commands.*c.move)();
        EXPECT_EQ(view->pageDocument().page(), c.page);
        EXPECT_EQ(view->captions.value(QStringLiteral("Frame1")), QString::fromLatin1(c.caption));
        EXPECT_EQ(view->state(QStringLiteral("cmdNextPage")), QString::fromLatin1(c.next));
    }
}

// The workflow command opens the start window once the attachment window is
// done and logs the access; a cancelled attachment window or a window the
// program does not have (reported) starts nothing, and nothing is logged.
TEST_P(CommandsWithoutWindowTest, OutputCommandsStartTheWorkflow) {
    const qint32 folder = addFolder();
    addDocument(folder);
    s().rights.LogEnabled = true;
    s().rights.LogWF = true;
    s().handover.CurrentMainID = folder;
    view->folder = core::readFolderRow(s().link, folder);
    workspace::OutputCommands output(view->outputView);
    const int logged = conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory")).toInt();
    const QString start = QStringLiteral("frmStartProps");

    output.mnuWorkflowClick();
    EXPECT_TRUE(view->opened().contains(QStringLiteral("frmFlowAttachment")));
    EXPECT_TRUE(view->opened().contains(start));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory")).toInt(), logged + 1);

    view->opened().clear();
    view->main.modalAnswer = [](const QString& name) {
        return int(name == QLatin1String("frmFlowAttachment") ? QDialog::Rejected : QDialog::Accepted);
    };
    output.mnuWorkflowClick();
    EXPECT_FALSE(view->opened().contains(start));

    view->opened().clear();
    view->main.modalAnswer = [](const QString&) { return -1; };
    prompt->answer(ui::vbOK, QStringLiteral("needs to be installed"));
    output.mnuWorkflowClick();
    EXPECT_FALSE(view->opened().contains(start));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory")).toInt(), logged + 1);
}

MIRL_DB_TEST_SUITE(CommandsWithoutWindowTest);

} // namespace
} // namespace mirl::test
