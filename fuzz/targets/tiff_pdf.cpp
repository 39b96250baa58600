// A TIFF file from outside converted to PDF over a PDF that already exists:
// either a complete PDF with one page per TIFF page, or a refusal that
// leaves the old PDF and its folder as they were.

#include "FuzzSupport.h"

#include "platform/imaging/TiffFile.h"
#include "platform/pdf/PdfWriter.h"

using namespace mirl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString dir = fuzz::freshDir();
    const QString in = dir + QStringLiteral("/in.tif");
    const QString target = dir + QStringLiteral("/out.pdf");
    fuzz::writeFile(in, fuzz::bytes(data, size));
    const QByteArray before("earlier contents");
    fuzz::writeFile(target, before);

    pdf::DocumentInfo info;
    info.title = QStringLiteral("Fuzz");
    info.created = QDateTime(QDate(2004, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const bool converted = fuzz::refusedCleanly([&] { pdf::convertTiff(in, target, info); });
    const QStringList expected{QStringLiteral("in.tif"), QStringLiteral("out.pdf")};
    fuzz::check(fuzz::filesIn(dir) == expected, "conversion left a file behind");
    const QByteArray pdf = fuzz::readFile(target);
    if (converted) {
        fuzz::check(pdf.startsWith("%PDF-") && pdf.endsWith("%%EOF\n"), "the PDF is not complete");
        fuzz::check(pdf.count("/Type /Page ") == imaging::TiffFile::pageCountOf(in),
                    "the PDF has another page count than the TIFF file");
    } else {
        fuzz::check(pdf == before, "a refused conversion changed the target");
    }
    return 0;
}
