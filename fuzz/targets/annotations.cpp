// The annotation data kept in a page's private TIFF tag, read as a page
// opened from outside gives it: read back, written again, turned and
// mirrored with its page, and drawn into bilevel and colour pages.

#include "FuzzSupport.h"

#include "platform/imaging/Annotations.h"

using namespace mirl;
using namespace mirl::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    PageAnnotations marks;
    if (!fuzz::refusedCleanly([&] { marks = PageAnnotations::deserialize(fuzz::bytes(data, size)); })) return 0;

    // What we write reads back exactly (foreign values, such as a colour in
    // 16 bits a channel, are written in our own form once).
    const QByteArray written = marks.serialize();
    const PageAnnotations again = PageAnnotations::deserialize(written);
    fuzz::check(again.serialize() == written, "annotations changed through a write and a read");

    const QSize pageSize(40, 30);
    PageAnnotations turned = marks;
    turned.rotate(90, pageSize);
    turned.flip(Qt::Vertical, pageSize.transposed());

    QImage mono(pageSize, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    QImage colour(pageSize, QImage::Format_RGB32);
    colour.fill(Qt::white);
    for (const PageAnnotations* a : {&marks, &turned}) {
        QList<Mark> all;
        for (const auto& g : a->groups)
            all += g.marks;
        for (const QImage& page : {mono, colour}) {
            const QImage burned = burnMarks(page, all);
            fuzz::check(burned.size() == page.size() && burned.format() == page.format(),
                        "burning marks in changed the page's size or format");
        }
    }
    return 0;
}
