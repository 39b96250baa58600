#pragma once
// A database for benchmarks: an SQLite file in a temporary folder, or a
// fresh database on the PostgreSQL server that MIRL_TEST_PG names (dropped
// again at the end), with the schema, a session on it and an image-store
// folder; and the statements that fill it in bulk. The server must run with
// the durable settings (bench/durable-pg.sh starts one); the test server,
// which runs without them, is refused.

#include "bench/support/BenchMain.h"
#include "core/fields/FieldLists.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <vector>

namespace mirl::bench {

// Refuses a server that may lose a commit (fsync, synchronous_commit or
// full_page_writes off) and names its settings in the benchmark's output.
inline void requireDurableServer(db::Connection& c) {
    QStringList settings;
    bool durable = true;
    for (const char* name : {"fsync", "synchronous_commit", "full_page_writes"}) {
        const QString value =
            c.scalar(QStringLiteral("select current_setting(?)"), {QString::fromLatin1(name)}).toString();
        settings << QString::fromLatin1(name) + QLatin1Char('=') + value;
        durable = durable && value == QLatin1String("on");
    }
    if (!durable)
        throw std::runtime_error(("the PostgreSQL server runs with " + settings.join(QStringLiteral(", ")) +
                                  "; benchmarks need the durable settings (bench/durable-pg.sh)")
                                     .toStdString());
    benchmark::AddCustomContext("postgresql", settings.join(QLatin1Char(' ')).toStdString());
    qInfo("bench: PostgreSQL with %s", qPrintable(settings.join(QStringLiteral(", "))));
}

// MIRL_BENCH_FOLDERS, else 100,000: how many folders a benchmark fills.
inline int folderCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MIRL_BENCH_FOLDERS", &ok);
    return ok && n > 0 ? n : 100000;
}

// Answers message boxes with `answer` (OK, and a warning, when it has none
// for the text) and cancels every other dialog.
class BenchPrompt final : public ui::PromptService {
public:
    std::function<int(const QString& text)> answer;
    int msgBox(const QString& text, int, const QString&) override {
        if (answer)
            if (const int a = answer(text)) return a;
        qWarning("bench: unexpected box: %s", qPrintable(text));
        return ui::vbOK;
    }
    QString inputBox(const QString&, const QString&, const QString&, bool* ok) override {
        if (ok) *ok = false;
        return {};
    }
    QStringList openFiles(const ui::FileDialogRequest&) override { return {}; }
    QString saveFile(const ui::FileDialogRequest&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
};

struct BenchDatabase {
    QString kind; // "SQLite" or "PostgreSQL"
    core::Session s;
    QTemporaryDir dir;
    std::unique_ptr<db::Connection> admin; // PostgreSQL: the server's own database
    QString pgDatabase;

    BenchDatabase() = default;
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;
    virtual ~BenchDatabase() {
        if (s.link.SharedConn) s.link.SharedConn->close();
        if (!admin || pgDatabase.isEmpty()) return;
        try {
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
        } catch (const std::exception& e) {
            qWarning("bench: could not drop %s: %s", qPrintable(pgDatabase), e.what());
        }
    }

    db::Connection& conn() { return s.link.sharedConn(); }

    // The server process of the session's connection (0 on SQLite).
    qint64 serverPid() {
        if (!conn().dialect().isPostgres()) return 0;
        return conn().scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    }

    // Numbers 1..n as column i, to select rows from.
    QString numbers(int n) {
        if (conn().dialect().isPostgres()) return QStringLiteral("generate_series(1, %1) AS g(i)").arg(n);
        return QStringLiteral("(WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %1) "
                              "SELECT i FROM g) AS g")
            .arg(n);
    }

    // A user field of folders or documents, with its definition row.
    void addField(bool folder, const QString& name, int type) {
        conn().exec(
            QStringLiteral("insert into %1 (FieldName, FieldType, FieldSize) values (?, ?, 50)")
                .arg(folder ? QStringLiteral("tblFolderDefinitions") : QStringLiteral("tblDocDefinitions")),
            {name, core::GetFieldTypeName(type)});
        conn().exec(QStringLiteral("alter table %1 add %2")
                        .arg(folder ? QStringLiteral("tblMain") : QStringLiteral("tblDocuments"),
                             conn().dialect().fieldColumn(name, type, 50)));
    }

    // The fields CLIENT, MATTER (folders), TITLE, DATED (documents) and
    // folders 1..`folders` of `perFolder` documents each (DocIDs from 1,
    // each version 1 of its own chain), in one transaction.
    void fillFolders(int folders, int perFolder) {
        addField(true, QStringLiteral("CLIENT"), db::type::VarWChar);
        addField(true, QStringLiteral("MATTER"), db::type::VarWChar);
        addField(false, QStringLiteral("TITLE"), db::type::VarWChar);
        addField(false, QStringLiteral("DATED"), db::type::Date);
        db::Transaction t(conn());
        addFolders(1, folders);
        addDocuments(QStringLiteral("(i - 1) / %1 + 1").arg(perFolder), 0, qint64(folders) * perFolder);
        t.commit();
    }
    // Folders first..first+count-1.
    void addFolders(qint64 first, qint64 count) {
        conn().exec(QStringLiteral("insert into tblMain (MainID, \"CLIENT\", \"MATTER\") select %1 + i, "
                                   "'Client ' || i, 'Matter' from ")
                        .arg(first - 1) +
                    numbers(int(count)));
    }
    // `count` documents numbered after `lastDocID`, each in the folder the
    // expression of i (1..count) gives.
    void addDocuments(const QString& folderOf, qint64 lastDocID, qint64 count) {
        const QString now = conn().dialect().now();
        const QString doc = QStringLiteral("(%1 + i)").arg(lastDocID);
        conn().exec(QStringLiteral("insert into tblDocuments (DocID, MainID, \"TITLE\", \"DATED\") "
                                   "select %1, %2, 'Title ' || i, %3 from ")
                        .arg(doc, folderOf, now) +
                    numbers(int(count)));
        conn().exec(QStringLiteral("insert into tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) "
                                   "select %1, %2, 1, %2, %3 from ")
                        .arg(folderOf, doc, now) +
                    numbers(int(count)));
        conn().exec(QStringLiteral("insert into tblVerLatest (MainID, DocID, VerDocID, DateCreated) "
                                   "select %1, %2, %2, %3 from ")
                        .arg(folderOf, doc, now) +
                    numbers(int(count)));
    }

    void useStore() {
        s.link.ImageStoragePath = dir.filePath(QStringLiteral("store")) + QLatin1Char('/');
        QDir().mkpath(s.link.ImageStoragePath);
    }
};

template <class T> std::unique_ptr<T> makeSQLite() {
    auto b = std::make_unique<T>();
    b->kind = QStringLiteral("SQLite");
    db::schema::createEmbedded(b->conn(), b->dir.filePath(QStringLiteral("bench.db")));
    b->s.link.DBKind = QStringLiteral("ACCESS");
    b->useStore();
    return b;
}

template <class T> std::unique_ptr<T> makePostgres(const QString& server) {
    auto b = std::make_unique<T>();
    b->kind = QStringLiteral("PostgreSQL");
    b->admin = std::make_unique<db::Connection>();
    b->admin->open(server);
    requireDurableServer(*b->admin);
    b->pgDatabase = QStringLiteral("mirl_bench_%1").arg(QCoreApplication::applicationPid());
    b->admin->exec(QStringLiteral("CREATE DATABASE %1").arg(b->pgDatabase));
    b->conn().open(db::ConnectionString(server).withValue(QStringLiteral("Database"), b->pgDatabase));
    db::schema::BuildOptions options;
    options.setUpLogin = false;
    db::schema::build(b->conn(), options);
    b->s.link.DBKind = QStringLiteral("SQL");
    b->useStore();
    return b;
}

// Makes the SQLite database and, when MIRL_TEST_PG names a server, the
// PostgreSQL one into `dbs`, lets `prepare` fill each and register its
// benchmarks, runs them and takes the databases down. The exit code of main
// (see run()).
template <class T> int runOnEachKind(std::vector<std::unique_ptr<T>>& dbs, const std::function<void(T&)>& prepare) {
    try {
        dbs.push_back(makeSQLite<T>());
        const QString server = qEnvironmentVariable("MIRL_TEST_PG");
        if (!server.isEmpty())
            dbs.push_back(makePostgres<T>(server));
        else
            qWarning("bench: MIRL_TEST_PG is not set; PostgreSQL is not measured");
        for (auto& b : dbs)
            prepare(*b);
        const int code = run();
        dbs.clear();
        return code;
    } catch (const std::exception& e) {
        qCritical("bench: %s", e.what());
        dbs.clear();
        return 1;
    }
}

} // namespace mirl::bench
