#pragma once
// The connector's module state on a fresh site database of either kind, an
// image store, local folders and documents with real files, and a portal:
// the in-memory one, or a site of its own on the Apache WebDAV server that
// scripts/test starts (MIRL_TEST_DAV), read back with curl.

#include "sharepoint/Portal.h"
#include "tests/support/DbFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mirl::sharepoint {
class FakePortal;
struct UploadDrop;
struct UploadOutcome;
struct ImportDrop;
struct ImportOutcome;
} // namespace mirl::sharepoint

namespace mirl::test {

class SPTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A document field (type "Text", "Integer" or "Date/Time").
    void addDocField(const QString& name, const QString& type = QStringLiteral("Text"), int size = 50);
    // A folder; its MainID.
    qint32 addFolder(const QString& caseNo = QStringLiteral("1042"));
    // A document of `mainID` whose store file is named `fileName` and holds
    // `content` (chain: the version chain it continues, 0 for a new one).
    qint32 addLocalDoc(qint32 mainID, const QString& fileName, const QByteArray& content, qint32 chain = 0);

    // The in-memory portal, logged on as CORP\jdoe; it becomes the module's.
    sharepoint::FakePortal& useFake();
    // A site of its own on the WebDAV server, logged on; false (test
    // skipped, or failed under CI) when no server runs.
    bool useWebDav();
    // curl with the test account; `status` gives the HTTP status only.
    QString curl(const QStringList& args, bool status = false) const;
    // A property in the Office namespace of the item at `address`, by PROPFIND.
    QString officeProperty(const QString& address, const QString& name) const;

    // A drop on the portal list or on the local tree, run on a task of the
    // test's own to its end.
    static sharepoint::UploadOutcome upload(const sharepoint::UploadDrop& drop);
    static sharepoint::ImportOutcome import(const sharepoint::ImportDrop& drop);

    QString store;
    QString davUser, davPassword;
    std::shared_ptr<sharepoint::FakePortal> fake;
};

} // namespace mirl::test
