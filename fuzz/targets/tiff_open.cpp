// A TIFF file from outside opened as the viewer and the page commands open
// it: page count, page information, each strip's raw data, the page's data
// for embedding, its annotations and its pixels.

#include "FuzzSupport.h"

#include "platform/imaging/TiffFile.h"

using namespace mirl;
using namespace mirl::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString path = fuzz::freshDir() + QStringLiteral("/in.tif");
    fuzz::writeFile(path, fuzz::bytes(data, size));

    (void)TiffFile::isTiff(path);
    const int counted = TiffFile::pageCountOf(path);
    fuzz::refusedCleanly([&] {
        const TiffFile file(path);
        fuzz::check(file.pageCount() == counted, "page count differs between the two ways of counting");
        fuzz::check(file.pageCount() >= 1, "an opened file has no pages");
        for (int page = 1; page <= file.pageCount(); ++page) {
            const PageInfo info = file.pageInfo(page);
            fuzz::check(file.stripCount(page) == info.stripCount, "strip count differs from the page information");
            for (int strip = 0; strip < info.stripCount; ++strip)
                if (!fuzz::refusedCleanly([&] { (void)file.rawStrip(page, strip); })) break;
            fuzz::refusedCleanly([&] { (void)file.rawPage(page); });
            fuzz::refusedCleanly([&] { (void)file.annotations(page); });
            fuzz::refusedCleanly([&] {
                const QImage img = file.readPage(page);
                fuzz::check(!img.isNull(), "a page decoded to nothing without an error");
            });
        }
    });
    return 0;
}
