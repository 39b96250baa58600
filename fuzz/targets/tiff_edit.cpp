// A TIFF file from outside edited as the viewers edit a stored page file: a
// page turned, mirrored and burned in on its samples, then two writers that
// read the file before either saved it (the second applies its own edits to
// what the first left). Every failure is a refusal, a turned page swaps its
// size, and a second save never loses the first one's pages.

#include "FuzzSupport.h"

#include "platform/imaging/TiffFile.h"

using namespace mirl;
using namespace mirl::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString path = fuzz::freshDir() + QStringLiteral("/in.tif");
    fuzz::writeFile(path, fuzz::bytes(data, size));

    fuzz::refusedCleanly([&] {
        TiffFile file(path);
        const int n = file.pageCount();
        const QSize was = file.readPage(1).size(); // upright, as its orientation tag says
        if (!fuzz::refusedCleanly([&] { file.rotatePage(1, 90); })) return;
        fuzz::check(file.readPage(1).size() == was.transposed(), "a turned page kept its size");
        fuzz::refusedCleanly([&] { file.flipPage(n, Qt::Horizontal); });
        fuzz::refusedCleanly([&] {
            PageAnnotations marks;
            Mark m;
            m.kind = MarkKind::FilledRect;
            m.rect = QRect(0, 0, 4, 4);
            marks.add(QStringLiteral("Fuzz"), m);
            file.setAnnotations(1, marks);
            file.burnIn(1);
        });

        TiffFile later(path); // read before the first save
        if (!fuzz::refusedCleanly([&] { file.save(); })) return;
        const int saved = TiffFile(path).pageCount();
        fuzz::check(saved == n, "a save of page edits changed the page count");
        if (n < 3) return;
        fuzz::refusedCleanly([&] {
            later.deletePages(2); // a page the first writer left alone
            later.save();
            fuzz::check(TiffFile(path).pageCount() == n - 1,
                        "a merged save lost or kept pages it should not");
        });
    });
    return 0;
}
