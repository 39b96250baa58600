// Whole-process runs of the page-file jobs, to time as whole processes
// against other programs doing the same job (tiff2pdf, tiffcp, cp) with
// /usr/bin/time or a similar runner.
//
//   bench_pages corpus DIR            make the benchmark documents in DIR
//   bench_pages paper DIR             make the PDF benchmark's paper documents in DIR
//   bench_pages pdf IN.tif OUT.pdf    PDF conversion
//   bench_pages merge OUT.tif IN...   merge of files
//   bench_pages check IN...           opens files: page count and strips

#include "bench/imaging/BenchCorpus.h"
#include "bench/imaging/StoredPages.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"
#include "platform/pdf/PdfWriter.h"

#include <QGuiApplication>

#include <cstdio>

using namespace mirl;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pages corpus DIR | paper DIR | pdf IN OUT | merge OUT IN... | check IN...\n");
        return 2;
    }
    const QString job = QString::fromLocal8Bit(argv[1]);
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    try {
        if (job == QLatin1String("corpus") && args.size() == 1) {
            // Painting text needs the offscreen platform.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            const bench::CorpusFiles c = bench::makeCorpus(args[0]);
            bench::makeDocument(args[0], 50);
            bench::makeDocument(args[0], 500);
            std::printf("%s\n%s\n", qPrintable(c.oneStrip), qPrintable(c.multiStrip));
            return 0;
        }
        if (job == QLatin1String("paper") && args.size() == 1) {
            for (int i = 0; i < bench::kPaperDocumentCount; ++i)
                std::printf("%s\n", qPrintable(bench::paperDocument(args[0], bench::kPaperDocuments[i])));
            return 0;
        }
        if (job == QLatin1String("pdf") && args.size() == 2) {
            pdf::DocumentInfo info;
            info.title = QStringLiteral("doc.pdf");
            pdf::convertTiff(args[0], args[1], info);
        } else if (job == QLatin1String("merge") && args.size() >= 2) {
            imaging::TiffFile::merge(args.mid(1), args[0]);
        } else if (job == QLatin1String("check") && !args.isEmpty()) {
            int pages = 0, strips = 0;
            for (const QString& file : args) {
                const imaging::TiffFile f(file);
                pages += f.pageCount();
                strips += f.stripCount(1);
            }
            std::printf("pages=%d strips(first pages)=%d\n", pages, strips);
        } else {
            std::fprintf(stderr, "bench_pages: unknown job or wrong arguments\n");
            return 2;
        }
        return 0;
    } catch (const MirlError& e) {
        std::fprintf(stderr, "bench_pages: %s\n", qPrintable(e.description()));
        return 1;
    }
}
