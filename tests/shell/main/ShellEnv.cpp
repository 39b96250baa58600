/*
 * Replaces the desktop hooks of `windowhost::services()` with lambdas that record into the
 * environment's public lists, and supplies fake windows and a scripted log-in that log to
 * `events`. Factories registered in `registry` capture `this`, so every window they make must be
 * gone before the environment is. The destructor tears down in a fixed order and restores the
 * default services, so one test's fakes do not reach the next.
 */
#include "tests/shell/main/ShellEnv.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "windowhost/Edition.h"
#include "tests/support/TestEnv.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

namespace mirl::test {
namespace {

// An MDI child that logs its loading and unloading.
class FakeChild : public QWidget {
public:
    // Logs "load <name>" as soon as it is built; `events_` is a reference into the environment's
    // list, which must outlive the widget.
    FakeChild(const QString& name, QStringList& events, bool refuseClose = false)
        : name_(name), events_(events), refuse_(refuseClose) {
        setWindowTitle(name);
        events_ << QStringLiteral("load ") + name;
    }

protected:
    // The close is logged even when refused; ignoring the event keeps the window open so the shell
    // sees the refusal.
    void closeEvent(QCloseEvent* e) override {
        events_ << QStringLiteral("close ") + name_;
        if (refuse_) e->ignore();
    }

private:
    QString name_;
    QStringList& events_;
    bool refuse_;
};

// Keeps its own references because the base's are private; the folder is read when LoadData runs,
// so with CurrentMainID 4, LoadData(5) logs "LoadData 5 folder 4".
class FakeWorkspace final : public FakeChild, public windowhost::WorkspaceWindow {
public:
    FakeWorkspace(QStringList& events, core::Session& s)
        : FakeChild(QStringLiteral("frmMainQV"), events), events_(events), s_(s) {}
    void LoadData(qint32 id) override {
        events_ << QStringLiteral("LoadData %1 folder %2").arg(id).arg(s_.handover.CurrentMainID);
    }

private:
    QStringList& events_;
    core::Session& s_;
};

// A dialog shown modally; exec() logs and returns at once.
class FakeModal : public QDialog, public windowhost::AdminPanel, public windowhost::ArchiveWindow {
public:
    // For frmAdmin, AdminPanelOpen is set here and cleared in done(), so the flag tracks whether
    // the fake panel is loaded and not yet closed.
    FakeModal(const QString& name, QStringList& events, core::Session& s)
        : name_(name), events_(events), s_(s) {
        events_ << QStringLiteral("load ") + name;
        if (name_ == QLatin1String("frmAdmin")) s_.rights.AdminPanelOpen = true;
    }
    // Builds one line in a fixed order, e.g. "exec frmArchive title=Old ticked all", then calls
    // done() so the close is logged and the admin flag cleared before returning; it never blocks.
    int exec() override {
        QString e = QStringLiteral("exec ") + name_;
        if (!windowTitle().isEmpty()) e += QStringLiteral(" title=") + windowTitle();
        if (ticked_) e += QStringLiteral(" ticked");
        if (expired_) e += QStringLiteral(" expired");
        if (all_) e += QStringLiteral(" all");
        events_ << e;
        // The user closes it.
        done(Accepted);
        return Accepted;
    }
    void setShowAtStartup(bool ticked) override { ticked_ = ticked; }
    void setShowExpired(bool on) override { expired_ = on; }
    void selectAllExpired() override { all_ = true; }
    void done(int r) override {
        events_ << QStringLiteral("close ") + name_;
        if (name_ == QLatin1String("frmAdmin")) s_.rights.AdminPanelOpen = false;
        QDialog::done(r);
    }

private:
    QString name_;
    QStringList& events_;
    core::Session& s_;
    bool ticked_ = false, expired_ = false, all_ = false;
};

class FakeLogin final : public QDialog, public windowhost::LoginDialog {
public:
    FakeLogin(windowhost::WindowContext& ctx, ShellEnv& env) : ctx_(ctx), env_(env) {}
    void clearPassword() override { env_.events << QStringLiteral("clearPassword"); }
    // Pops the next scripted step; an empty script returns Rejected, the same as cancel(). The
    // step gets the window context, so it can change the session and drive the main window.
    int exec() override {
        env_.events << QStringLiteral("login");
        if (env_.logins.empty()) return Rejected;
        auto step = std::move(env_.logins.front());
        env_.logins.pop_front();
        return step(ctx_);
    }

private:
    windowhost::WindowContext& ctx_;
    ShellEnv& env_;
};

} // namespace

// Registers itself so tests can reach the newest ticker as `tickers.back()`; the destructor
// removes it, so the list holds only live tickers.
FakeTicker::FakeTicker(std::vector<FakeTicker*>& all) : all_(all) {
    all_.push_back(this);
}

FakeTicker::~FakeTicker() {
    std::erase(all_, this);
}

// An interval of 0 counts as a stopped timer: firing it calls nothing.
void FakeTicker::fire() {
    if (interval_ > 0 && onTick) onTick();
}

void FakeTicker::fire(int times) {
    for (int i = 0; i < times; ++i)
        fire();
}

// quitProgram shares endProgram's lambda, so both kinds of ending land in `ends`; startDetached
// records "program arg1 arg2" and reports success without starting anything.
ShellEnv::ShellEnv() : session_(std::make_unique<core::Session>()) {
    windowhost::setEdition(windowhost::Edition::Full);
    windowhost::Services& sv = windowhost::services();
    sv.pointerPosition = [this] { return pointer; };
    sv.makeTicker = [this] { return std::unique_ptr<windowhost::Ticker>(new FakeTicker(tickers)); };
    sv.startDetached = [this](const QString& program, const QStringList& args) {
        started << (QStringList{program} + args).join(QLatin1Char(' '));
        return true;
    };
    sv.openUrl = [this](const QUrl& url) {
        urls << url.toString();
        return openUrlWorks;
    };
    sv.endProgram = [this](int code) { ends << code; };
    sv.quitProgram = sv.endProgram;
    prompt = std::make_unique<ScriptedPrompt>();
}

// The prompt goes first, then posted deferred deletes are run so windows closed with deleteLater
// are destroyed while the session still exists; only then are the session and services dropped.
ShellEnv::~ShellEnv() {
    prompt.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    session_.reset();
    windowhost::resetServices();
    windowhost::setEdition(windowhost::Edition::Full);
}

// The connection string is kept so historyRows can open a connection of its own later; with
// fields, each new column also gets its definition row (CLIENT for folders, TITLE for documents).
void ShellEnv::openDatabase(bool withFields) {
    const QString file = freshDir(QStringLiteral("db")) + QStringLiteral("/Mirl.db");
    db::schema::createEmbedded(session().link.sharedConn(), file);
    session().link.DBKind = QStringLiteral("ACCESS");
    connStr_ = session().link.sharedConn().connectionString();
    if (!withFields) return;
    db::Connection& c = session().link.sharedConn();
    c.exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN \"CLIENT\" varchar(50)"));
    c.exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN \"TITLE\" varchar(50)"));
    c.exec(
        QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
        {QStringLiteral("CLIENT"), QStringLiteral("Text"), 50});
    c.exec(QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
           {QStringLiteral("TITLE"), QStringLiteral("Text"), 50});
}

// Needs openDatabase first, since it opens a fresh connection from `connStr_`; rows come back in
// HistID order.
QStringList ShellEnv::historyRows() {
    db::Connection c;
    c.open(connStr_);
    const db::Recordset rs = c.query(QStringLiteral("select Funct from tblHistory order by HistID"));
    QStringList out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out << rs.valueAt(r, 0).toString();
    return out;
}

void ShellEnv::registerFakeWindows() {
    for (const char* name :
         {"frmSelect", "frmSearch", "frmBatchInfo", "frmIndex", "frmBatchMgr", "frmDocuShare", "frmUsers"}) {
        const QString n = QString::fromLatin1(name);
        // The name is captured by value so each factory keeps its own; the windows log to
        // `events`.
        registry.addWindow(n, [this, n](windowhost::WindowContext&) { return new FakeChild(n, events); });
    }
    registry.addWindow(QStringLiteral("frmMainQV"), [this](windowhost::WindowContext& ctx) {
        return new FakeWorkspace(events, ctx.session);
    });
    for (const char* name : {"frmAdmin", "frmArchive", "frmViewMedia", "frmDSLogin"}) {
        const QString n = QString::fromLatin1(name);
        registry.addWindow(
            n, [this, n](windowhost::WindowContext& ctx) { return new FakeModal(n, events, ctx.session); });
    }
    registry.addCommand(QStringLiteral("StartSP"),
                        [this](windowhost::WindowContext&) { events << QStringLiteral("run StartSP"); });
}

void ShellEnv::registerDesigner(bool refuse) {
    registry.addWindow(QStringLiteral("frmDesign"), [this, refuse](windowhost::WindowContext&) {
        return new FakeChild(QStringLiteral("frmDesign"), events, refuse);
    });
}

void ShellEnv::registerLogin() {
    registry.addWindow(QStringLiteral("frmODBCLogon"),
                       [this](windowhost::WindowContext& ctx) { return new FakeLogin(ctx, *this); });
}

// `u` is copied into the step, so the User may go out of scope; after setting the rights it runs
// the main window's start calls in order, and shows frmSearch only when ReLogin is set.
ShellEnv::LoginStep ShellEnv::acceptAs(const User& u) {
    return [u](windowhost::WindowContext& ctx) {
        core::Session& s = ctx.session;
        s.settings.LoginUserName = u.name;
        s.rights.PermAdmin = u.admin;
        s.rights.PermArch = u.arch;
        s.rights.PermAdd = u.add;
        s.rights.PermScan = u.scan;
        s.rights.PermIndex = u.index;
        s.rights.PermExp = u.exp;
        s.rights.PermDS = u.ds;
        s.rights.PermSP = u.sp;
        ctx.main.ApplyPermissions();
        ctx.main.EnableCommonCommands();
        ctx.main.ShowSearch();
        ctx.main.ShowAdmin();
        if (s.rights.ReLogin) ctx.main.ShowWindow(QStringLiteral("frmSearch"));
        return int(QDialog::Accepted);
    };
}

ShellEnv::LoginStep ShellEnv::cancel() {
    return [](windowhost::WindowContext&) { return int(QDialog::Rejected); };
}

// Empty command arguments, so no test inherits the test runner's own arguments.
std::unique_ptr<shell::mdiMain> ShellEnv::makeMain() {
    auto m = std::make_unique<shell::mdiMain>(session(), registry);
    m->setCommandArguments({});
    return m;
}

} // namespace mirl::test
