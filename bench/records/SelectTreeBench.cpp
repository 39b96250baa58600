// The folder tree "Select" on 100,000 folders of 10 documents: opening the
// window until the tree is painted (its first part of folders), until every
// folder is listed, and the folder query alone; and opening one folder,
// against its documents query alone. On an SQLite file
// and, when MIRL_TEST_PG names a PostgreSQL server, on a fresh database
// there (dropped at the end).
//
//   bench_select_tree [--benchmark_filter=...]
//
// MIRL_BENCH_FOLDERS changes the number of folders. The window runs
// offscreen inside a main window of 1280x800. Every iteration is checked
// (not timed): each folder node and row is its folder, with its key and its
// fields' text, in MainID order; a folder's document nodes and rows are its
// documents, each with its title, in the order of their texts.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchDatabase.h"
#include "core/settings/AppSettings.h"
#include "core/Session.h"
#include "records/FolderTree.h"
#include "records/RegisterWindows.h"
#include "records/frmSelect.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"

#include <QApplication>
#include <QDate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace mirl;

namespace {

const QString kWindow = QStringLiteral("frmSelect");

struct BenchDb : bench::BenchDatabase {
    int folders = bench::folderCount();
    qint32 folder = 0;
    windowhost::WindowRegistry registry;
    std::unique_ptr<shell::mdiMain> main;

    ~BenchDb() override {
        if (main) main->UnloadWindow(kWindow);
        main.reset();
    }

    void prepare() {
        fillFolders(folders, 10);
        conn().exec(QStringLiteral("ANALYZE"));
        folder = folders / 2;
        core::GetSettings(s.settings);
        s.rights.PermAdmin = true;
        records::registerWindows(registry);
        main = std::make_unique<shell::mdiMain>(s, registry);
        main->resize(1280, 800);
        main->show();
    }

    records::frmSelect* open() {
        auto* w = qobject_cast<records::frmSelect*>(main->ShowWindow(kWindow));
        if (w) w->TreeView1->viewport()->repaint();
        return w;
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

// What the tree shows of folder `f` (fillFolders gave it its fields).
QString folderText(qint32 f) {
    return QStringLiteral("CLIENT:=Client %1 ^ MATTER:=Matter").arg(f);
}

// "" when `rows` are folders 1..count in order, each with its text.
std::string checkFolders(const QList<records::NodeRow>& rows, int count) {
    if (rows.size() != count)
        return "the tree lists " + std::to_string(rows.size()) + " folders, not " + std::to_string(count);
    for (int i = 0; i < count; ++i)
        if (rows[i].number != i + 1 || rows[i].text != folderText(i + 1))
            return "folder node " + std::to_string(i + 1) + " is \"" + rows[i].text.toStdString() + "\"";
    return {};
}

// "" when `rows` are folder `f`'s 10 documents (10f-9..10f), each with its
// title, in the order of their texts.
std::string checkDocuments(const QList<records::NodeRow>& rows, qint32 f) {
    if (rows.size() != 10) return "the folder lists " + std::to_string(rows.size()) + " documents";
    QList<qint32> numbers;
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows[i].text.startsWith(QStringLiteral("TITLE:=Title %1 ^ DATED:=").arg(rows[i].number)))
            return "document node " + std::to_string(rows[i].number) + " is \"" + rows[i].text.toStdString() +
                   "\"";
        if (i > 0 && records::lessByText(rows[i].text, rows[i - 1].text))
            return "the documents are not in the order of their texts";
        numbers << rows[i].number;
    }
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < 10; ++i)
        if (numbers[i] != f * 10 - 9 + i) return "the folder lists document " + std::to_string(numbers[i]);
    return {};
}

// The children of a tree node as rows: the number its key carries, its text.
QList<records::NodeRow> shown(QTreeWidgetItem* node) {
    QList<records::NodeRow> rows;
    for (int i = 0; i < node->childCount(); ++i)
        rows.append({records::numberOfKey(node->child(i)->data(0, Qt::UserRole).toString()),
                     node->child(i)->text(0)});
    return rows;
}

// Loading the window and painting the tree: the first part of the folders.
void BM_OpenWindow(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        records::frmSelect* w = b->open();
        const bool ok = bench::untimedCheck(state, [&] {
            const std::string wrong =
                w ? checkFolders(shown(w->node(records::kRootKey)),
                                 std::min(b->folders, records::frmSelect::kFoldersAtOnce))
                  : "no window";
            b->main->UnloadWindow(kWindow);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return wrong;
        });
        if (!ok) break;
    }
}

// The same until every folder is listed (the rest comes while the window is
// in use).
void BM_AllFolders(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        records::frmSelect* w = b->open();
        if (w) w->loadRemainingFolders();
        const bool ok = bench::untimedCheck(state, [&] {
            const std::string wrong =
                w ? checkFolders(shown(w->node(records::kRootKey)), b->folders) : "no window";
            b->main->UnloadWindow(kWindow);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return wrong;
        });
        if (!ok) break;
    }
}

void BM_FolderQuery(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        const QList<records::NodeRow> rows = records::folderNodes(b->s.link);
        if (!bench::untimedCheck(state, [&] { return checkFolders(rows, b->folders); })) break;
    }
}

// Opening one folder in the tree: its documents read, added and painted.
void BM_OpenFolder(benchmark::State& state, BenchDb* b) {
    records::frmSelect* w = b->open();
    if (w) w->loadRemainingFolders();
    QTreeWidgetItem* n = w ? w->node(records::folderKey(b->folder)) : nullptr;
    if (!n) {
        state.SkipWithError("no folder node");
        return;
    }
    w->TreeView1->setCurrentItem(n);
    for (auto _ : state) {
        w->DisplayChild();
        w->TreeView1->viewport()->repaint();
        if (!bench::untimedCheck(state, [&] { return checkDocuments(shown(n), b->folder); })) break;
    }
    b->main->UnloadWindow(kWindow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_DocumentsQuery(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        const QList<records::NodeRow> rows =
            records::documentNodes(b->s.link, b->folder, QDate::currentDate());
        if (!bench::untimedCheck(state, [&] { return checkDocuments(rows, b->folder); })) break;
    }
}

void registerFor(BenchDb* b) {
    const std::string k = "/" + b->kind.toStdString();
    const std::string n = std::to_string(b->folders);
    const auto add = [&](const std::string& name, void (*fn)(benchmark::State&, BenchDb*)) {
        benchmark::RegisterBenchmark((name + k).c_str(), fn, b)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("Folders" + n + "/OpenWindow", BM_OpenWindow);
    add("Folders" + n + "/AllFolders", BM_AllFolders);
    add("Folders" + n + "/FolderQuery", BM_FolderQuery);
    add("Folders" + n + "/OpenFolder", BM_OpenFolder);
    add("Folders" + n + "/DocumentsQuery", BM_DocumentsQuery);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::initialize(&argc, argv);
    QApplication app(argc, argv);
    bench::BenchPrompt quiet;
    ui::setPromptService(&quiet);
    const int code = bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) {
        b.prepare();
        registerFor(&b);
    });
    ui::setPromptService(nullptr);
    return code;
}
