#pragma once
// Where the number of the page a viewer shows is kept. The viewer holds no
// number of its own: it draws the page its position names, and every move
// (a page command, a page kept within its file's pages, the page found again
// after another station saved the file) is asked of the position, which
// decides. A window with a model of what it shows keeps the number there,
// so that the model is its one owner; a viewer on its own keeps it in a
// position of its own.

namespace mirl::imaging {

class PagePosition {
public:
    virtual ~PagePosition() = default;
    // The page to draw, counted from 1.
    virtual int page() const = 0;
    // Asks to move to `page` (1 or more); page() then says where to draw.
    virtual void movePage(int page) = 0;
};

// The position of a viewer on its own: it takes every move.
class OwnPagePosition final : public PagePosition {
public:
    int page() const override { return page_; }
    void movePage(int page) override { page_ = page; }

private:
    int page_ = 1;
};

} // namespace mirl::imaging
