/*
 * Prepares the SharePoint connector state for window tests and offers helpers that read tree
 * widgets. SetUp resets the module, points its connection at the fixture's own connection and
 * installs a portal factory that hands out this fixture's single FakePortal. logIn fills the
 * module as a successful log-in would, and openWindow builds the transfer window on top of that.
 * TearDown clears the factory and resets the module before the base teardown runs.
 */
#include "tests/sharepoint/WindowFixture.h"

#include "sharepoint/SPModule.h"
#include "sharepoint/frmSP.h"

namespace mirl::test {

void SPWindowFixture::SetUp() {
    WorkspaceTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    sharepoint::SPModule& m = sharepoint::module();
    // A fresh module keeps state from an earlier test from leaking into this one.
    m = sharepoint::SPModule{};
    // The connector's connection is the fixture's.
    m.SPConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
    m.SPImageRoot = store;
    portal = std::make_shared<sharepoint::FakePortal>();
    // The factory captures this, so TearDown clears it before the fixture goes away.
    sharepoint::setPortalFactory([this] { return portal; });
}

void SPWindowFixture::TearDown() {
    sharepoint::setPortalFactory({});
    sharepoint::module() = sharepoint::SPModule{};
    WorkspaceTest::TearDown();
}

void SPWindowFixture::logIn() {
    sharepoint::SPModule& m = sharepoint::module();
    m.SPLocation = portal->location();
    m.LoginUserSP = QStringLiteral("CORP\\jdoe");
    m.LoginPasswordSP = QStringLiteral("secret");
    m.SPPortal = portal;
    m.SPFolder = portal->openFolder(portal->root(), m.LoginUserSP, m.LoginPasswordSP);
}

std::unique_ptr<sharepoint::frmSP> SPWindowFixture::openWindow() {
    logIn();
    auto w = std::make_unique<sharepoint::frmSP>();
    w->show();
    return w;
}

// The iterator walks every item depth-first and returns the first column-0 match, or nullptr.
QTreeWidgetItem* SPWindowFixture::nodeNamed(QTreeWidget* tree, const QString& text) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}

QStringList SPWindowFixture::childTexts(const QTreeWidgetItem* node) {
    QStringList texts;
    // A null node yields an empty list.
    if (node)
        for (int i = 0; i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
    return texts;
}

// For example, cells "", "b.doc" and "" give " | b.doc | ", so empty cells keep their separators.
QStringList SPWindowFixture::rowsOf(const QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

} // namespace mirl::test
