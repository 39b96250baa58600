/*
 * Registers the batch windows with the window registry by name, each as a factory that builds its
 * window on the context's session. The scanning and batch-information windows get callbacks that
 * reach each other through the main window's commands, and the batch manager gets one that opens
 * the indexing window on a chosen batch. Every callback keeps a pointer to ctx.main, so that
 * object must outlive the windows built here.
 */
#include "batch/RegisterWindows.h"

#include "batch/frmBOptions.h"
#include "batch/frmBatchInfo.h"
#include "batch/frmBatchMgr.h"
#include "batch/frmBatchScan.h"
#include "batch/frmIndex.h"
#include "batch/frmJobSetup.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::batch {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmJobSetup"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmJobSetup(ctx.session);
    });
    registry.addWindow(QStringLiteral("frmBatchInfo"), [](windowhost::WindowContext& ctx) -> QWidget* {
        windowhost::MainCommands* main = &ctx.main;
        return new frmBatchInfo(
            ctx.session, [main] { main->ShowWindow(QStringLiteral("frmBatchScan")); },
            [main] {
                // qobject_cast gives null when nothing is loaded under that name or it is not a
                // frmBatchScan, so the name comes back empty both then and when the station holds
                // no batch.
                auto* station =
                    qobject_cast<frmBatchScan*>(main->loadedWindow(QStringLiteral("frmBatchScan")));
                return station && station->holdsBatch() ? station->station().batch().name : QString();
            });
    });
    registry.addWindow(QStringLiteral("frmBatchScan"), [](windowhost::WindowContext& ctx) -> QWidget* {
        windowhost::MainCommands* main = &ctx.main;
        return new frmBatchScan(ctx.session, [main] { main->ShowWindow(QStringLiteral("frmBatchInfo")); });
    });
    registry.addWindow(QStringLiteral("frmBOptions"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmBOptions(ctx.session);
    });
    registry.addWindow(QStringLiteral("frmIndex"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmIndex(ctx.session); });
    registry.addWindow(QStringLiteral("frmBatchMgr"), [](windowhost::WindowContext& ctx) -> QWidget* {
        windowhost::MainCommands* main = &ctx.main;
        // The callback loads frmIndex and preselects the chosen batch before showing it, so the
        // window opens on that batch; when the loaded window is not a frmIndex, nothing is shown.
        return new frmBatchMgr(ctx.session, [main](qint32 batchID, const QString& name) {
            if (auto* station = qobject_cast<frmIndex*>(main->LoadWindow(QStringLiteral("frmIndex")))) {
                station->preselect(batchID, name);
                main->ShowWindow(QStringLiteral("frmIndex"));
            }
        });
    });
}

} // namespace mirl::batch
