#pragma once
// What the connection dialog does without its window: the connection
// string its fields make, and the test that opens that connection once.
// The dialog (ConnectionDialog) settles the outcomes.

#include "core/Outcome.h"
#include "platform/db/ConnectionFields.h"

#include <QString>

namespace mirl::setup {

class ConnectionTest {
public:
    // The string the fields make; "" after the box that says why they make
    // none.
    static core::Result<QString> compose(const db::ConnectionFields& fields);
    // Opens the connection the fields make and closes it again; the box
    // says whether it succeeded.
    static core::Outcome test(const db::ConnectionFields& fields);
};

} // namespace mirl::setup
