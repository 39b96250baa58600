// A TIFF file from outside merged twice over into a target that already
// exists: either the target holds twice the source's pages, or the merge is
// refused and the target and its folder are as they were.

#include "FuzzSupport.h"

#include "platform/imaging/TiffFile.h"

using namespace mirl;
using namespace mirl::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString dir = fuzz::freshDir();
    const QString in = dir + QStringLiteral("/in.tif");
    const QString target = dir + QStringLiteral("/target.tif");
    fuzz::writeFile(in, fuzz::bytes(data, size));
    const QByteArray before("earlier contents");
    fuzz::writeFile(target, before);

    const int pages = TiffFile::pageCountOf(in);
    const bool merged = fuzz::refusedCleanly([&] { TiffFile::merge({in, in}, target); });
    const QStringList expected{QStringLiteral("in.tif"), QStringLiteral("target.tif")};
    fuzz::check(fuzz::filesIn(dir) == expected, "merge left a file behind");
    if (merged)
        fuzz::check(TiffFile::pageCountOf(target) == 2 * pages, "merged file has the wrong page count");
    else
        fuzz::check(fuzz::readFile(target) == before, "a refused merge changed the target");
    return 0;
}
