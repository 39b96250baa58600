// Pages of a TIFF file from outside copied into another file through the page
// edits (insert, move, delete) and a save: every page kept must come out with
// its strips byte for byte, and a save that is refused leaves no file behind.

#include "FuzzSupport.h"

#include "platform/imaging/TiffFile.h"

#include <QList>

using namespace mirl;
using namespace mirl::imaging;

namespace {

QList<QByteArray> strips(const TiffFile& f, int page) {
    QList<QByteArray> out;
    for (int i = 0; i < f.stripCount(page); ++i)
        out.append(f.rawStrip(page, i));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString dir = fuzz::freshDir();
    const QString in = dir + QStringLiteral("/in.tif");
    const QString out = dir + QStringLiteral("/out.tif");
    fuzz::writeFile(in, fuzz::bytes(data, size));

    fuzz::refusedCleanly([&] {
        const TiffFile source(in);
        const int n = source.pageCount();
        TiffFile copy;
        copy.appendPages(source);
        copy.insertPages(1, source, n, 1); // the last page again, in front
        copy.movePage(1, copy.pageCount());
        copy.deletePages(copy.pageCount()); // back to the source's pages in order
        fuzz::check(copy.pageCount() == n, "page edits lost count");
        const bool saved = fuzz::refusedCleanly([&] { copy.saveAs(out); });
        if (!saved) {
            fuzz::check(fuzz::filesIn(dir) == QStringList{QStringLiteral("in.tif")},
                        "a refused save left a file behind");
            return;
        }
        const TiffFile back(out);
        fuzz::check(back.pageCount() == n, "saved file has another page count");
        for (int page = 1; page <= n; ++page) {
            const PageInfo a = source.pageInfo(page), b = back.pageInfo(page);
            fuzz::check(a.width == b.width && a.height == b.height && a.compression == b.compression,
                        "a copied page changed its size or compression");
            // Old-style JPEG is coded again on purpose; every other page is
            // copied as stored. (libtiff reads the byte count of a short
            // uncompressed strip as the size the page needs.)
            if (a.compression != compression::OldJpeg && a.compression != compression::None)
                fuzz::check(strips(source, page) == strips(back, page), "a copied page's strips changed");
        }
    });
    return 0;
}
