// Searches over 100,000 folders of 10 documents (5 folder and 5 document
// fields), on an SQLite file and, when MIRL_TEST_PG names a PostgreSQL
// server, on a fresh database there (dropped at the end):
//
//   bench_search [--benchmark_filter=...]
//
// For each search, "Ours" is the statement through the database layer with
// the hits made from its rows (what the window's worker runs), and "Engine"
// the same statement, its values written in, run by the engine's own
// command-line client (sqlite3, psql; its start-up included, output to
// /dev/null). "Window" is a search of 10,000 hits through the window: the
// Search button to the filled list. MIRL_BENCH_FOLDERS changes the number
// of folders.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchDatabase.h"
#include "core/settings/AppSettings.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Transaction.h"
#include "search/RegisterWindows.h"
#include "search/ResultModel.h"
#include "search/SearchQuery.h"
#include "search/SearchRun.h"
#include "search/frmSearch.h"
#include "shell/WindowRegistry.h"
#include "shell/mdiMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mirl;

namespace {

using bench::folderCount;

struct BenchDb : bench::BenchDatabase {
    int folders = folderCount();
    search::FieldNames fields;
    shell::WindowRegistry registry;
    std::unique_ptr<shell::mdiMain> main;
    QString server; // PostgreSQL: the server's connection string

    ~BenchDb() override {
        if (main) main->UnloadWindow(QStringLiteral("frmSearch"));
        main.reset();
    }

    void populate() {
        for (const char* f : {"CLIENT", "GRP", "F3", "F4", "F5"})
            addField(true, QString::fromLatin1(f), db::type::VarWChar);
        for (const char* f : {"TITLE", "KIND", "D3", "D4", "D5"})
            addField(false, QString::fromLatin1(f), db::type::VarWChar);
        const QString now = conn().dialect().now();
        db::Transaction t(conn());
        conn().exec(
            QStringLiteral("insert into tblMain (MainID, \"CLIENT\", \"GRP\", \"F3\", \"F4\", \"F5\") "
                           "select i, 'Client ' || i, 'Group ' || (i % 10), 'three', 'four', 'five' from ") +
            numbers(folders));
        const QString doc = QStringLiteral("i");
        const QString folderOf = QStringLiteral("((i - 1) / 10 + 1)");
        const int docs = folders * 10;
        conn().exec(
            QStringLiteral("insert into tblDocuments (DocID, MainID, \"TITLE\", \"KIND\", \"D3\", \"D4\", "
                           "\"D5\") select i, %1, 'Title ' || i, 'Kind ' || (i % 100), 'x', 'y', 'z' from ")
                .arg(folderOf) +
            numbers(docs));
        conn().exec(QStringLiteral("insert into tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) "
                                   "select %1, %2, 1, %2, %3 from ")
                        .arg(folderOf, doc, now) +
                    numbers(docs));
        conn().exec(QStringLiteral("insert into tblVerLatest (MainID, DocID, VerDocID, DateCreated) "
                                   "select %1, %2, %2, %3 from ")
                        .arg(folderOf, doc, now) +
                    numbers(docs));
        // Expiry entries on every 7th folder: archived ones (listed when
        // included) and pending ones not yet due.
        conn().exec(
            QStringLiteral("insert into tblArch (MainID, DocID, ExpDate, Arch) select i * 7, 0, ?, 1 from ") +
                numbers(folders / 14),
            {conn().dialect().dateValue(QDate::currentDate().addDays(-30))});
        conn().exec(
            QStringLiteral(
                "insert into tblArch (MainID, DocID, ExpDate, Arch) select i * 7 + 7 * (%1), 0, ?, 0 from ")
                    .arg(folders / 14) +
                numbers(folders / 14),
            {conn().dialect().dateValue(QDate::currentDate().addDays(30))});
        t.commit();
        conn().exec(QStringLiteral("ANALYZE"));
        fields = search::readFieldNames(conn());
    }

    void openWindow() {
        core::GetSettings(s.settings);
        s.rights.PermAdmin = true;
        search::registerWindows(registry);
        main = std::make_unique<shell::mdiMain>(s, registry);
        main->resize(1280, 800);
        main->show();
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

search::SearchRequest documentSearch() {
    search::SearchRequest r;
    r.folders = false;
    r.columns = QStringList{"CLIENT", "TITLE", "KIND", "D3", "D4", "D5"};
    r.rows[0] = {QStringLiteral("TITLE"), QStringLiteral("Title 1")};
    r.rows[1] = {QStringLiteral("KIND"), QStringLiteral("Kind 42")};
    return r;
}

search::SearchRequest withinFolders() {
    search::SearchRequest r = documentSearch();
    r.rows[0] = {QStringLiteral("KIND"), QStringLiteral("Kind 4")};
    r.rows[1] = {};
    r.folderRow = {QStringLiteral("CLIENT"), QStringLiteral("Client 12")};
    return r;
}

// The statement with its values written in, for the engines' own clients.
QString literal(const search::Statement& st) {
    QString out;
    int next = 0;
    bool inText = false;
    for (QChar c : st.sql) {
        if (c == QLatin1Char('\'')) inText = !inText;
        if (c == QLatin1Char('?') && !inText) {
            QString v = st.values.at(next++).toString();
            v.replace(QLatin1Char('\''), QStringLiteral("''"));
            out += QLatin1Char('\'') + v + QLatin1Char('\'');
        } else {
            out += c;
        }
    }
    return out;
}

void BM_Ours(benchmark::State& state, BenchDb* b, search::SearchRequest r) {
    const search::Statement st = search::searchStatement(b->conn().dialect(), b->fields, r);
    for (auto _ : state) {
        const QList<search::Hit> hits = search::runSearch(b->conn(), st, r.folders, int(r.columns.size()));
        state.counters["hits"] = double(hits.size());
    }
}

// The engine's own time for the statement, as its client reports it
// (sqlite3 ".timer", psql "\\timing"): no start-up or connection time.
void BM_Engine(benchmark::State& state, BenchDb* b, search::SearchRequest r) {
    const QString sql = literal(search::searchStatement(b->conn().dialect(), b->fields, r));
    QString program;
    QStringList args, connection;
    QByteArray input;
    QRegularExpression timing;
    double toSeconds = 1;
    if (b->kind == QLatin1String("SQLite")) {
        program = QStringLiteral("sqlite3");
        args << b->conn().databaseName();
        input = (QStringLiteral(".output /dev/null\n.timer on\n") + sql + QStringLiteral(";\n")).toUtf8();
        timing.setPattern(QStringLiteral("Run Time: real ([0-9.]+)"));
    } else {
        const db::ConnectionString cs(b->server);
        program = QStringLiteral("psql");
        connection << QStringLiteral("-X") << QStringLiteral("-h") << cs.value(QStringLiteral("Servername"))
                   << QStringLiteral("-p") << cs.value(QStringLiteral("Port")) << QStringLiteral("-U")
                   << cs.value(QStringLiteral("Username")) << QStringLiteral("-d") << b->pgDatabase;
        args << connection << QStringLiteral("-q") << QStringLiteral("-o") << QStringLiteral("/dev/null")
             << QStringLiteral("-c") << QStringLiteral("\\timing on") << QStringLiteral("-c") << sql;
        timing.setPattern(QStringLiteral("Time: ([0-9.]+) ms"));
        toSeconds = 0.001;
    }
    // The engine's own row count for the statement, against our hits.
    {
        QProcess p;
        QStringList countArgs = args;
        QByteArray countInput;
        const QString count = QStringLiteral("select count(*) from (") + sql + QStringLiteral(") as q");
        if (program == QLatin1String("sqlite3"))
            countInput = (count + QStringLiteral(";\n")).toUtf8();
        else
            countArgs = connection + QStringList{QStringLiteral("-At"), QStringLiteral("-c"), count};
        p.start(program, countArgs);
        p.write(countInput);
        p.closeWriteChannel();
        p.waitForFinished(600000);
        const int rows = p.readAllStandardOutput().trimmed().toInt();
        const qsizetype ours =
            search::runSearch(b->conn(), search::searchStatement(b->conn().dialect(), b->fields, r), r.folders,
                              int(r.columns.size()))
                .size();
        state.counters["hits"] = rows;
        if (rows != ours || rows == 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the engine counts %1 rows, we list %2").arg(rows).arg(ours)));
            return;
        }
    }
    for (auto _ : state) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        p.write(input);
        p.closeWriteChannel();
        const bool done = p.waitForFinished(600000);
        const QString out = QString::fromLocal8Bit(p.readAll());
        const QRegularExpressionMatch m = timing.match(out);
        if (!done || p.exitCode() != 0 || !m.hasMatch()) {
            state.SkipWithError(("engine client failed: " + out.left(300).toStdString()).c_str());
            break;
        }
        state.SetIterationTime(m.captured(1).toDouble() * toSeconds);
    }
}

// The Search button to the filled list: a folder search of 10,000 hits.
void BM_Window(benchmark::State& state, BenchDb* b) {
    b->s.settings.SrchWidth = QStringLiteral("12000");
    b->s.settings.SrchHeight = QStringLiteral("10000");
    b->main->ShowSearch();
    auto* w = qobject_cast<search::frmSearch*>(b->main->loadedWindow(QStringLiteral("frmSearch")));
    if (!w) {
        state.SkipWithError("no search window");
        return;
    }
    w->cboSearch(0)->setCurrentIndex(w->cboSearch(0)->findText(QStringLiteral("GRP")));
    w->txtSearch(0)->setText(QStringLiteral("Group 3"));
    w->chkArch->setChecked(true);
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(w, &search::frmSearch::searchFinished, &loop, &QEventLoop::quit);
        w->cmdSearch->click();
        if (w->searching()) loop.exec();
        state.counters["hits"] = double(w->results().rowCount());
    }
    b->main->ShowSearch();
}

void registerFor(BenchDb* b) {
    const std::string k = b->kind.toStdString();
    const std::pair<const char*, search::SearchRequest> searches[] = {{"TwoConditions", documentSearch()},
                                                                      {"WithinFolders", withinFolders()}};
    for (const auto& [name, r] : searches) {
        benchmark::RegisterBenchmark((std::string(name) + "/Ours/" + k).c_str(), BM_Ours, b, r)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(name) + "/Engine/" + k).c_str(), BM_Engine, b, r)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    benchmark::RegisterBenchmark(("List10000Hits/Window/" + k).c_str(), BM_Window, b)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::initialize(&argc, argv);
    QApplication app(argc, argv);
    bench::BenchPrompt quiet;
    ui::setPromptService(&quiet);
    const int code = bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) {
        b.server = qEnvironmentVariable("MIRL_TEST_PG");
        b.populate();
        b.openWindow();
        registerFor(&b);
    });
    ui::setPromptService(nullptr);
    return code;
}
