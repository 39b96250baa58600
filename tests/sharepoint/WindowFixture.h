#pragma once
// The SharePoint connector's window tests: the workspace fixture (a
// database of either kind with its image store, a scripted prompt) with the
// connector's connection set to the fixture's, and an in-memory portal that
// every log-in gets.

#include "tests/support/sharepoint/FakePortal.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QTreeWidget>

#include <memory>

namespace mirl::sharepoint {
class frmSP;
}

namespace mirl::test {

class SPWindowFixture : public WorkspaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<sharepoint::FakePortal> portal;
    // The module state as a successful log-in leaves it.
    void logIn();
    // The transfer window after a log-in, loaded and shown.
    std::unique_ptr<sharepoint::frmSP> openWindow();

    static QTreeWidgetItem* nodeNamed(QTreeWidget* tree, const QString& text);
    static QStringList childTexts(const QTreeWidgetItem* node);
    // Every row of a list or tree, its columns joined by " | ".
    static QStringList rowsOf(const QTreeWidget* list);
};

} // namespace mirl::test
