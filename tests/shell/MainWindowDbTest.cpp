/*
 * Builds the main window and its window context on the fixture's session and registry. Tears down
 * in order: the window, its pending deferred deletions, the shared connection, the session and
 * prompt, the global services, then the base database fixture.
 */
#include "tests/shell/MainWindowDbTest.h"

#include "platform/db/Connection.h"
#include "windowhost/Services.h"

#include <QCoreApplication>

namespace mirl::test {

void MainWindowDbTest::makeMain() {
    main_ = std::make_unique<shell::mdiMain>(*session_, registry);
    main_->setCommandArguments({});
    ctx_ = std::make_unique<windowhost::WindowContext>(windowhost::WindowContext{*session_, *main_});
}

void MainWindowDbTest::TearDown() {
    main_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (session_ && session_->link.SharedConn) session_->link.SharedConn->close();
    session_.reset();
    prompt.reset();
    windowhost::resetServices();
    DbTest::TearDown();
}

} // namespace mirl::test
