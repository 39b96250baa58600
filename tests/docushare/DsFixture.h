#pragma once
// The DocuShare window tests: the workspace fixture (a database of either
// kind, a session with the administrator's rights, the main window, a
// scripted prompt) with the DocuShare windows registered and an in-memory
// server that every log-on gets.

#include "tests/support/docushare/FakeServer.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QTreeWidget>

#include <memory>

namespace mirl::docushare {
class frmDocuShare;
class frmDSLogin;
} // namespace mirl::docushare

namespace mirl::test {

class DsTest : public WorkspaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server the next log-on gets; nullptr makes the client "missing".
    std::shared_ptr<docushare::FakeServer> server;
    // Logs the session on to `server` without the dialog.
    void logOn();
    // The browser, loaded through the main window as the toolbar opens it.
    docushare::frmDocuShare& browser();
    // A node of a tree by its text (first match), nullptr when none.
    static QTreeWidgetItem* nodeNamed(QTreeWidget* tree, const QString& text);
    static QStringList childTexts(QTreeWidgetItem* node);
    int historyRows(const QString& funct);
};

} // namespace mirl::test
