#pragma once
// A session on a fresh database of either kind with the whole schema, an
// image store root, and helpers that put folders, documents and versions in
// place.

#include "core/Session.h"
#include "tests/support/DbFixture.h"

#include <QString>
#include <QVariantList>

namespace mirl::test {

class DataTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Rows of `table` matching `where` (all rows when empty).
    int count(const QString& table, const QString& where = {}, const QVariantList& values = {});
    qint32 addFolder();
    // A document of the folder; with `file` a tblDocPath row naming it and the
    // file itself below the store root.
    qint32 addDoc(qint32 mainID, const QString& file = {});
    void addVersion(qint32 mainID, qint32 docID, int verNum, qint32 chain, bool latest);
    // Writes a small file at `path` (folders made as needed).
    static void touch(const QString& path);
    QString storeFile(const QString& relative) const { return s.link.ImageStoragePath + relative; }

    core::Session s;
};

} // namespace mirl::test
