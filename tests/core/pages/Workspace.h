#pragma once
// A document workspace for the page procedures: the real page viewer,
// thumbnail strip, file pane and scan control on a plain window, a document
// grid over a result set, and every command state and caption recorded by
// name.

#include "core/Session.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/db/Recordset.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "tests/support/DbFixture.h"
#include "tests/support/RecordingViewer.h"
#include "windowhost/CommonDialogControl.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace mirl::test {

// A result set of `count` rows with the given columns (first column 101,
// 102, ...; the others 1).
db::Recordset rowsOf(const QStringList& columns, int count);

class TestWorkspace : public core::WorkspaceView {
public:
    TestWorkspace();

    // The grid: a result set whose columns are DocID, MainID, then fields.
    void setDocs(db::Recordset rows, int position = 1);
    void loadDocs(db::Connection& conn, qint32 mainID, qint32 docID = 0);

    // ---- WorkspaceView ----
    void setFolderRows(db::Recordset rows) override {
        calls << QStringLiteral("folder rows:%1").arg(rows.recordCount());
    }
    void RefreshFolders() override { calls << QStringLiteral("RefreshFolders"); }
    void RenameColumns() override { calls << QStringLiteral("RenameColumns"); }
    void setShowVersions(bool) override {}
    int docRowCount() override { return docs.isOpen() ? docs.recordCount() : 0; }
    int docPosition() override { return docs.absolutePosition(); }
    QList<qint32> docIds() override {
        QList<qint32> ids;
        for (int i = 0; docs.isOpen() && i < docs.recordCount(); ++i) ids << docs.valueAt(i, 0).toInt();
        return ids;
    }
    void dropCurrentDocRow() override { calls << QStringLiteral("dropCurrentDocRow"); }
    void moveDocNext() override { docs.moveNext(); }
    void moveDocPrevious() override { docs.movePrevious(); }
    void showCurrentDocPage() override { calls << QStringLiteral("showCurrentDocPage"); }

    QString folderNumberText() override { return folderText; }
    bool docAtEnd() override { return !docs.isOpen() || docs.eof(); }
    QStringList docColumnNames() override;
    QVariant docValue(int column) override;
    void setDocValue(int column, const QVariant& value) override { shownValues[column] = value; }
    db::Recordset& docPathRows() override { return docPath; }
    imaging::PageDocument& pageDocument() override { return document; }
    imaging::ImageEdit& ImgEdit1() override { return *viewer; }
    imaging::ThumbnailView& ImgThumbnail1() override { return *strip; }
    imaging::FileView& WebBrowser1() override { return *pane; }
    imaging::ScanControl& ImgScan1() override { return scan; }
    core::CommonDialog& CommonDialog1() override { return dialog; }
    void setCommandEnabled(const QString& name, bool on) override { enabled[name] = on; }
    void setCaption(const QString& name, const QString& c) override { captions[name] = c; }
    bool thumbnailViewOn() override { return thumbnails; }
    void setMainCommandEnabled(const QString& name, bool on) override { mainEnabled[name] = on; }
    void EnableDocButtons() override { calls << QStringLiteral("EnableDocButtons"); }
    void DisableDocButtons() override { calls << QStringLiteral("DisableDocButtons"); }
    void DisablePage() override { calls << QStringLiteral("DisablePage"); }
    void DisableViewer2() override {
        calls << QStringLiteral("DisableViewer2");
        if (failViewerState) failViewerState();
    }
    void LoadData(qint32 id) override { calls << QStringLiteral("LoadData:%1").arg(id); }
    // The window's update button then reads "Edit".
    void showFolderReadOnly() override { captions[QStringLiteral("cmdUpdate")] = QStringLiteral("Edit"); }
    void showModalWindow(const QString& name) override { calls << QStringLiteral("modal:") + name; }

    // "on", "off" or "-" (never set) for each name, joined by blanks.
    QString states(const QStringList& names) const;

    // The page viewer's document, as the workspace window holds it.
    imaging::PageDocument document;
    QWidget window;
    imageview::PageView* viewer;
    imageview::ThumbnailStrip* strip;
    imageview::FileViewPane* pane;
    RecordingViewer external;
    imageview::SaneScanControl scan;
    windowhost::CommonDialogControl dialog;

    db::Recordset docs;
    QHash<int, QVariant> shownValues;
    QString folderText;
    db::Recordset docPath;
    QHash<QString, bool> enabled;
    QHash<QString, QString> captions;
    bool thumbnails = false;
    QHash<QString, bool> mainEnabled;
    QStringList calls;
    // Throws from the viewer state's last step while set.
    std::function<void()> failViewerState;
};

// A fresh database with the schema, an image store and a session on them,
// and the workspace.
class PagesTest : public DbTest {
protected:
    void SetUp() override;

    qint32 addFolder();
    qint32 addDoc(qint32 mainID);
    void addFileRow(qint32 docID, const QVariant& imagePath, const QVariant& archPath = QVariant(),
                    const QVariant& archDate = QVariant(), const QVariant& objectPath = QVariant());
    // Writes pages into the folder's image-store folder; returns the stored
    // relative path ("0000000A/name").
    QString storePages(qint32 mainID, const QString& name, const QList<int>& ids);
    // The workspace on folder `mainID`, document `docID` current.
    void show(qint32 mainID, qint32 docID);
    // The document's file rows, "ImagePath" of each.
    QStringList fileRows(qint32 docID);
    // Bates stamping on: counter 41, 5 digits, prefix "AB", top left; and a
    // BATES document field.
    void stampingOn();

    core::Session s;
    TestWorkspace ws;
    QString store;
};

// One folder with one document, and a folder outside the image store for
// files the user picks.
class OneDocTest : public PagesTest {
protected:
    void SetUp() override;
    // The Bates counter as stored.
    QString counter();

    qint32 folder = 0;
    qint32 doc = 0;
    QString docFolder;
    QString outside;
};

} // namespace mirl::test
