#pragma once
// What the workspace tests share: a database of either kind with the
// schema, an image store, a session with the administrator's rights, the
// main window over a registry holding the workspace, and a scripted prompt;
// builders for fields, folders, documents and versions; and the workspace
// opened through the main window as a user opens it. The command classes'
// own tests take the same without the main window.

#include "core/Session.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "tests/support/Child.h"
#include "tests/support/DbFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingViewer.h"
#include "tests/support/ScriptedPrompt.h"
#include "workspace/frmMainQV.h"

#include <QAction>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include <memory>
#include <ostream>


namespace mirl::test {

// Button `index` (1 to 19, separators counted) of the workspace's toolbar.
inline QAction* toolbarButton(const QWidget& workspace, int index) {
    return child<QToolBar>(workspace, "Toolbar1")->actions().value(index - 1);
}

// The workspace's page viewer.
inline imageview::PageView& pageView(const QWidget& workspace) {
    return *child<imageview::PageView>(workspace, "ImgEdit1");
}

// The workspace as the main window and the core procedures reach it.
inline core::WorkspaceView& workspaceView(workspace::frmMainQV& w) {
    return w;
}

// A database of either kind with the schema, an image store, a session with
// the administrator's rights on them and a scripted prompt, with the
// builders; no window.
class WorkspaceRowsTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    core::Session& s() { return *session_; }

    // User fields: a column of tblMain or tblDocuments and its definition
    // row; type words "Text", "Integer", "Date"; drop-down values go to tblType.
    void addFolderField(const QString& name, const QString& type = QStringLiteral("Text"), int size = 50,
                        const QStringList& values = {});
    void addDocField(const QString& name, const QString& type = QStringLiteral("Text"), int size = 50,
                     const QStringList& values = {});
    // A folder with values for its fields (by name); its number.
    qint32 addFolder(const QVariantMap& values = {});
    // A document of a new chain, or the next version of `chain`; its number.
    qint32 addDocument(qint32 mainID, const QVariantMap& values = {}, qint32 chain = 0);
    // A document number chosen by the test (for numbers beyond 16 bits).
    qint32 addDocumentNumbered(qint32 docID, qint32 mainID, const QVariantMap& values = {}, qint32 chain = 0);
    void addFileRow(qint32 docID, const QString& imagePath, const QVariant& archPath = QVariant(),
                    const QVariant& archDate = QVariant());
    // Writes a TIFF of `pages` pages into the folder's store folder; the
    // stored relative path.
    QString storeTiff(qint32 mainID, const QString& name, int pages = 1);
    QString storeFile(qint32 mainID, const QString& name, const QByteArray& content = "text");

    std::unique_ptr<ScriptedPrompt> prompt;
    QString store;

private:
    std::unique_ptr<core::Session> session_;
};

// The same with the main window over a registry holding the workspace.
class WorkspaceTest : public WorkspaceRowsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    shell::mdiMain& main() { return *main_; }

    // The workspace, loaded through the main window (its load runs), then
    // LoadData(docID) on folder `mainID` and shown.
    workspace::frmMainQV& open(qint32 mainID = 0, qint32 docID = 0);
    workspace::frmMainQV* loaded();
    // Records commands instead of running them.
    QStringList& recordCommands();

    windowhost::WindowRegistry registry;
    RecordingViewer external;
    QStringList commands;

private:
    std::unique_ptr<shell::mdiMain> main_;
};

// Runs a tool the tests read outputs with (qpdf, unzip, pdfimages...): its
// exit code, -1 when it did not end within a minute; its standard output.
int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr);
// The pages of a PDF file as qpdf counts them; -1 when it cannot.
int pdfPages(const QString& pdf);

} // namespace mirl::test
