/*
 * Supplies inline builders for designer::FieldSpec and a fixture for the designer tests. Its SetUp
 * builds the schema without log-in setup and shares the test's connection with the session through
 * a no-op deleter. It then creates the UserFields model on that same connection.
 */
#pragma once
// Field descriptions the designer tests ask for, and their database: the
// built schema without its log-in, the session sharing the test's
// connection.

#include "core/Session.h"
#include "designer/UserFields.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "tests/support/DbFixture.h"

#include <QStringList>

#include <memory>

namespace mirl::test {

// Builds a Text field with the given size and dropdown values; ds defaults to "0", which leaves
// the field without the property.
inline designer::FieldSpec text(const QString& name, int size, QStringList values = {},
                                QString ds = QStringLiteral("0")) {
    return {name, QStringLiteral("Text"), size, ds, values};
}
// Builds a field of the given data type word, with size 0 and no dropdown values.
inline designer::FieldSpec of(const QString& name, const QString& word) {
    return {name, word, 0, QStringLiteral("0"), {}};
}

class FieldsDbTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Only a fatal failure stops setup here; a non-fatal one still builds the schema.
        if (IsSkipped() || HasFatalFailure()) return;
        db::schema::BuildOptions o;
        o.setUpLogin = false;
        buildSchema(o);
        session.link.SharedConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
        session.link.DBKind = conn().kind();
        model = std::make_unique<designer::UserFields>(conn());
    }
    // One tblMain row makes the database non-empty, which the shrink and last-field-deletion rules
    // check for.
    void addFolder() { conn().exec(QStringLiteral("insert into tblMain default values")); }

    core::Session session;
    std::unique_ptr<designer::UserFields> model;
};

} // namespace mirl::test
