#include "platform/print/PagePrinting.h"

#include "platform/base/DesktopHelper.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/ShownPages.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/WorkerProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <exception>
#include <memory>

namespace mirl::print {
namespace {

constexpr long kPrinterError = 482;
// How long the print service may take to queue a file.
constexpr int kServiceAnswerMs = 60000;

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
        // A print to a file is offered under the document's name, in the
        // folder the last one went to, never over the last file.
        if (!printer.docName().isEmpty())
            if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"))) {
                const QString last = printer.outputFileName();
                const QString folder = QFileInfo(last.isEmpty() ? file->text() : last).absolutePath();
                file->setText(QDir(folder).filePath(printer.docName() + QStringLiteral(".pdf")));
            }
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
        choice.printer = destination(printer);
        return true;
    }
};

DialogService* g_dialogs = nullptr;
ProgressWatcher g_watcher;

// The pages of a file on disk with the marks saved in it that a viewer
// would show.
class FilePages final : public imaging::ShownPages {
public:
    FilePages(const Document& document, const imaging::MarksShown& shown)
        : file_(document.opened ? imaging::TiffFile(document.opened->at(), document.opened->fd())
                                : imaging::TiffFile(document.file)),
          shown_(shown) {}
    int pageCount() const override { return file_.pageCount(); }
    QImage page(int page) const override { return file_.readPage(page); }
    QList<imaging::Mark> marks(int page) const override {
        return shown_.any ? shown_.of(file_.annotations(page)) : QList<imaging::Mark>();
    }

private:
    imaging::TiffFile file_;
    const imaging::MarksShown& shown_;
};

// One part of the job: a file on disk, opened on the printing thread (one
// at a time, however long the folder), or the pages a viewer shows.
struct PlannedPages {
    Document document;
    int first = 1;
    int last = 0;
};

bool isOpaque(QRgb c, QRgb want) {
    return qAlpha(c) == 255 && (c & 0xffffff) == (want & 0xffffff);
}

// A bilevel page as a PDF keeps it, one bit a pixel and without loss: Qt
// does so for a colour table of black then white, so a page stored the
// other way round has its bits and its table turned over.
QImage printable(const QImage& page) {
    if (page.depth() != 1 || page.colorCount() != 2) return page;
    QImage mono = page.format() == QImage::Format_Mono ? page : page.convertToFormat(QImage::Format_Mono);
    const QList<QRgb> table = mono.colorTable();
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    if (isOpaque(table[0], black) && isOpaque(table[1], white)) {
        mono.setColorTable({black, white});
        return mono;
    }
    if (isOpaque(table[0], white) && isOpaque(table[1], black)) {
        mono.invertPixels();
        mono.setColorTable({black, white});
        return mono;
    }
    return page;
}

// A highlighter multiplies its colour into what lies under it, which the
// printer's PDF cannot express: its area is made here as the viewer shows
// it, from the page and the marks drawn before it, and laid over the page
// (without loss, as the page is drawn).
void drawHighlighter(QPainter& painter, const QImage& page, const QList<imaging::Mark>& under,
                     const imaging::Mark& mark) {
    const QRect area = mark.bounds().intersected(page.rect());
    if (area.isEmpty()) return;
    QImage patch(area.size(), QImage::Format_RGB32);
    patch.fill(Qt::white);
    {
        QPainter p(&patch);
        p.drawImage(QRect(QPoint(0, 0), area.size()), page, area);
        p.translate(-area.topLeft());
        for (const imaging::Mark& m : under)
            imaging::paintMark(p, m, true);
        imaging::paintMark(p, mark, true);
    }
    painter.drawImage(area.topLeft(), patch);
}

bool isGrey(const QImage& page) {
    switch (page.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return true;
    case QImage::Format_Indexed8:
        return page.isGrayscale();
    default:
        return false;
    }
}

// The page drawn on the printer's page: scaled to fit (keeping its
// proportions), or at its own size when the file gives its resolution. The
// marks go over it as the screen shows them, in colour, and leave the
// page's own pixels (maybe 1-bit) as they are.
void drawPage(QPainter& painter, QPrinter& printer, const QImage& page, const QList<imaging::Mark>& marks,
              Scale scale, int printerDpi) {
    if (page.isNull()) return;
    const QRect area = painter.viewport();
    QSizeF size(page.width(), page.height());
    const double dpiX = page.dotsPerMeterX() * 0.0254;
    const double dpiY = page.dotsPerMeterY() * 0.0254;
    if (scale == Scale::ActualSize && dpiX > 1 && dpiY > 1) {
        size = QSizeF(page.width() * printerDpi / dpiX, page.height() * printerDpi / dpiY);
    } else {
        size.scale(area.size(), Qt::KeepAspectRatio);
    }
    painter.save();
    painter.scale(size.width() / page.width(), size.height() / page.height());
    // Every pixel of the page as it is, whatever its depth: without the
    // hint a PDF takes grey and colour pages as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // A grey page goes in grey, one channel a pixel: the printer's engine
    // takes images so while it is set to grey, and the marks after it in
    // their colours.
    const bool grey = printer.colorMode() == QPrinter::Color && isGrey(page);
    if (grey) printer.printEngine()->setProperty(QPrintEngine::PPK_ColorMode, QPrinter::GrayScale);
    painter.drawImage(QPointF(0, 0), printable(page));
    if (grey) printer.printEngine()->setProperty(QPrintEngine::PPK_ColorMode, QPrinter::Color);
    painter.setClipRect(page.rect());
    QList<imaging::Mark> drawn;
    for (const imaging::Mark& m : marks) {
        if (m.kind == imaging::MarkKind::Highlighter)
            drawHighlighter(painter, page, drawn, m);
        else
            imaging::paintMark(painter, m, true);
        drawn << m;
    }
    painter.restore();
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

namespace {

void printPlan(QPrinter& printer, const QList<PlannedPages>& plan, int total, const Choice& choice,
               const imaging::MarksShown& marks, QWidget* owner) {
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
            for (const PlannedPages& f : plan) {
                const std::shared_ptr<const imaging::ShownPages> pages =
                    f.document.shown ? f.document.shown : std::make_shared<FilePages>(f.document, marks);
                for (int p = f.first; p <= f.last && !aborted; ++p) {
                    // Cancel stops at the next page; the pages sent so far
                    // make up the job.
                    if (progress.cancelled()) {
                        aborted = true;
                        break;
                    }
                    const QImage page = pages->page(p);
                    const QList<imaging::Mark> marks =
                        choice.annotations ? pages->marks(p) : QList<imaging::Mark>();
                    if (!firstPage && !printer.newPage())
                        throw MirlError(kPrinterError, QStringLiteral("Print"),
                                        QStringLiteral("The printer refused a new page."));
                    firstPage = false;
                    drawPage(painter, printer, page, marks, choice.scale, printerDpi);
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
    if (aborted)
        throw MirlError(err::DialogCancelled, QStringLiteral("Print"),
                        QStringLiteral("Cancel was selected."));
}

// The chosen range of `count` pages; false when it holds none.
bool chosenRange(const Choice& choice, int count, PlannedPages& pages) {
    pages.first = choice.firstPage;
    pages.last = choice.lastPage > 0 ? qMin(choice.lastPage, count) : count;
    return pages.first <= pages.last;
}

} // namespace

void printPages(QPrinter& printer, const QList<Document>& documents, const Choice& choice,
                const imaging::MarksShown& marks, QWidget* owner) {
    // The pages of each document, counted before the run so the bar is true.
    QList<PlannedPages> plan;
    int total = 0;
    for (const Document& document : documents) {
        int count = 0;
        if (document.shown) {
            count = document.shown->pageCount();
        } else {
            const QString& file = document.opened ? document.opened->at().path() : document.file;
            if (!document.opened && !QFileInfo(file).isFile())
                throw MirlError(err::FileNotFound, QStringLiteral("Print"),
                                QStringLiteral("File not found: %1").arg(file));
            count = document.opened
                        ? imaging::TiffFile::pageCountOf(document.opened->at(), document.opened->fd())
                        : imaging::TiffFile::pageCountOf(file);
            if (count <= 0)
                throw MirlError(imaging::err::BadImageFile, QStringLiteral("Print"),
                                QStringLiteral("Invalid file format: %1").arg(file));
        }
        PlannedPages pages;
        pages.document = document;
        if (!chosenRange(choice, count, pages)) continue;
        plan.append(pages);
        total += pages.last - pages.first + 1;
    }
    printPlan(printer, plan, total, choice, marks, owner);
}

void printPages(QPrinter& printer, std::shared_ptr<const imaging::ShownPages> shown, const Choice& choice,
                QWidget* owner) {
    if (!shown) return;
    printPages(printer, {Document{{}, std::move(shown), {}}}, choice, {}, owner);
}

QString destination(const QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::NativeFormat || !printer.outputFileName().isEmpty()) return {};
    return printer.printerName();
}

void printFile(const QString& path, const QString& destination, int copies, const QString& shownAs,
               QObject* owner, FileSent sent) {
    const auto refused = [&](long number, const QString& why) {
        QTimer::singleShot(0, owner ? owner : QCoreApplication::instance(),
                           [sent, e = MirlError(number, QStringLiteral("Print"), why)] { sent(e); });
    };
    if (!QFileInfo(path).isFile())
        return refused(err::FileNotFound, QStringLiteral("File not found: %1").arg(path));
    if (destination.isEmpty())
        return refused(kPrinterError, QStringLiteral("No printer was chosen for %1.").arg(path));
    // The service answers once the job is queued: it is not waited for to print.
    desktop::ask(
        QStringLiteral("lp"),
        {QStringLiteral("-d"), destination, QStringLiteral("-n"), QString::number(qMax(1, copies)),
         QStringLiteral("--"), path},
        kServiceAnswerMs, {QStringLiteral("Waiting for the print service to take %1...").arg(shownAs), owner},
        [sent, destination](const desktop::Answer& a) {
            if (a.cancelled)
                return sent(MirlError(err::DialogCancelled, QStringLiteral("Print"),
                                      QStringLiteral("Cancel was selected.")));
            if (a.finished && a.exitCode == 0) return sent(std::nullopt);
            const QString why = !a.started ? QStringLiteral("the print command lp %1").arg(a.detail)
                                : !a.finished
                                    ? QStringLiteral("the print service did not answer within %1 seconds")
                                          .arg(kServiceAnswerMs / 1000)
                                : a.detail.isEmpty() ? QStringLiteral("lp ended with code %1").arg(a.exitCode)
                                                     : a.detail;
            sent(MirlError(kPrinterError, QStringLiteral("Print"),
                           QStringLiteral("The printer %1 did not take the file: %2").arg(destination, why)));
        });
}

} // namespace mirl::print
