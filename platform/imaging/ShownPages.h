#pragma once
// Pages as a viewer shows them, for printing: each page's pixels, edits not
// yet saved included, and the marks drawn over it. Read from one thread at
// a time (the printing thread) while the viewer is left alone.

#include "platform/imaging/Annotations.h"

#include <QImage>
#include <QList>

namespace mirl::imaging {

class ShownPages {
public:
    virtual ~ShownPages() = default;
    virtual int pageCount() const = 0;
    // Pages count from 1. Throws MirlError when a page cannot be read.
    virtual QImage page(int page) const = 0;
    // The marks shown over the page, in the order they are drawn.
    virtual QList<Mark> marks(int page) const = 0;
};

} // namespace mirl::imaging
