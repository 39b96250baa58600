#include "platform/print/PagePrinting.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/WorkerProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>

#include <exception>

namespace mirl::print {
namespace {

constexpr long kPrinterError = 482;

// Qt's print dialog with a tab of its own for the page options.
class QtDialogs final : public DialogService {
public:
    bool ask(QPrinter& printer, Choice& choice, int pageCount, QWidget* owner) override {
        QPrintDialog dialog(&printer, owner);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        dialog.setMinMax(1, qMax(1, pageCount));
        auto* tab = new QWidget;
        tab->setWindowTitle(QStringLiteral("Image"));
        auto* form = new QFormLayout(tab);
        auto* scale = new QComboBox(tab);
        scale->addItems({QStringLiteral("Fit to page"), QStringLiteral("Actual size")});
        scale->setCurrentIndex(int(choice.scale));
        auto* marks = new QCheckBox(QStringLiteral("Print annotations"), tab);
        marks->setChecked(choice.annotations);
        form->addRow(QStringLiteral("Page size:"), scale);
        form->addRow(marks);
        dialog.setOptionTabs({tab});
        if (ui::execModal(dialog) != QDialog::Accepted) return false;
        if (printer.printRange() == QPrinter::PageRange) {
            choice.firstPage = qMax(1, printer.fromPage());
            choice.lastPage = qMax(choice.firstPage, printer.toPage());
        } else {
            choice.firstPage = 1;
            choice.lastPage = 0;
        }
        choice.scale = Scale(scale->currentIndex());
        choice.annotations = marks->isChecked();
        return true;
    }
};

DialogService* g_dialogs = nullptr;
ProgressWatcher g_watcher;
FilePrinter g_filePrinter;

struct FilePages {
    QString file;
    int first = 1;
    int last = 0;
};

// The page drawn on the printer's page: scaled to fit (keeping its
// proportions), or at its own size when the file gives its resolution.
void drawPage(QPainter& painter, const QImage& page, Scale scale, int printerDpi) {
    const QRect area = painter.viewport();
    QSizeF size(page.width(), page.height());
    const double dpiX = page.dotsPerMeterX() * 0.0254;
    const double dpiY = page.dotsPerMeterY() * 0.0254;
    if (scale == Scale::ActualSize && dpiX > 1 && dpiY > 1) {
        size = QSizeF(page.width() * printerDpi / dpiX, page.height() * printerDpi / dpiY);
    } else {
        size.scale(area.size(), Qt::KeepAspectRatio);
    }
    painter.drawImage(QRectF(QPointF(0, 0), size), page);
}

QString progressText(int done, int total) {
    return QStringLiteral("Printing page %1 of %2...").arg(qMin(done + 1, total)).arg(total);
}

} // namespace

DialogService& dialogs() {
    static QtDialogs qt;
    return g_dialogs ? *g_dialogs : qt;
}

void setDialogService(DialogService* service) {
    g_dialogs = service;
}

void setProgressWatcher(ProgressWatcher watcher) {
    g_watcher = std::move(watcher);
}

void printPages(QPrinter& printer, const QStringList& files, const Choice& choice, QWidget* owner) {
    // The pages of each file, counted before the run so the bar is true.
    QList<FilePages> plan;
    int total = 0;
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile())
            throw MirlError(err::FileNotFound, QStringLiteral("Print"),
                            QStringLiteral("File not found: %1").arg(file));
        const int count = imaging::TiffFile::pageCountOf(file);
        if (count <= 0)
            throw MirlError(imaging::err::BadImageFile, QStringLiteral("Print"),
                            QStringLiteral("Invalid file format: %1").arg(file));
        const int last = choice.lastPage > 0 ? qMin(choice.lastPage, count) : count;
        if (choice.firstPage > last) continue;
        plan.append({file, choice.firstPage, last});
        total += last - choice.firstPage + 1;
    }
    if (total == 0) return;

    // With a watcher each page waits for its report to be seen, so what the
    // watcher does (Cancel) acts on the next page.
    const bool watched = bool(g_watcher);
    ui::WorkerProgress progress(
        QStringLiteral("PrintProgress"), progressText(0, total), total, owner,
        [](QProgressDialog& d, QProgressBar& bar, int done, int all) {
            d.setLabelText(progressText(done, all));
            bar.setValue(done);
        },
        [](QProgressDialog& d, int done, int all) {
            if (g_watcher) g_watcher(d, done, all);
        });

    std::exception_ptr failure;
    bool aborted = false;
    const int printerDpi = printer.resolution();
    const auto work = [&] {
        try {
            QPainter painter;
            if (!painter.begin(&printer))
                throw MirlError(kPrinterError, QStringLiteral("Print"),
                                QStringLiteral("The printer did not accept the job."));
            int done = 0;
            bool firstPage = true;
            for (const FilePages& f : plan) {
                const imaging::TiffFile file(f.file);
                for (int p = f.first; p <= f.last && !aborted; ++p) {
                    // Cancel stops at the next page; the pages sent so far
                    // make up the job.
                    if (progress.cancelled()) {
                        aborted = true;
                        break;
                    }
                    QImage page = file.readPage(p);
                    if (choice.annotations) {
                        QList<imaging::Mark> marks;
                        for (const imaging::AnnotationGroup& g : file.annotations(p).groups)
                            marks += g.marks;
                        // As the screen shows them, in colour; not burnt
                        // into the page's own (maybe 1-bit) colours.
                        page = imaging::marksInColour(page, marks);
                    }
                    if (!firstPage && !printer.newPage())
                        throw MirlError(kPrinterError, QStringLiteral("Print"),
                                        QStringLiteral("The printer refused a new page."));
                    firstPage = false;
                    drawPage(painter, page, choice.scale, printerDpi);
                    progress.report(++done, total, watched);
                }
                if (aborted) break;
            }
            if (!painter.end())
                throw MirlError(kPrinterError, QStringLiteral("Print"),
                                QStringLiteral("The print job could not be completed."));
        } catch (...) {
            failure = std::current_exception();
        }
    };

    progress.run(work);
    if (failure) std::rethrow_exception(failure);
    if (aborted) throw MirlError(err::DialogCancelled, QStringLiteral("Print"), QStringLiteral("Cancel was selected."));
}

void printFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw MirlError(err::FileNotFound, QStringLiteral("Print"),
                        QStringLiteral("File not found: %1").arg(path));
    const bool started = g_filePrinter ? g_filePrinter(path)
                                       : QProcess::startDetached(QStringLiteral("lp"), {QStringLiteral("--"), path});
    if (!started)
        throw MirlError(kPrinterError, QStringLiteral("Print"),
                        QStringLiteral("No print command could be started for %1.").arg(path));
}

void setFilePrinter(FilePrinter printer) {
    g_filePrinter = std::move(printer);
}

} // namespace mirl::print
