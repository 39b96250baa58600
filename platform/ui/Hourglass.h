#pragma once
// What logic may ask of the pointer: the hourglass while its work is long,
// the ordinary pointer back when it is done or about to tell of a failure.
// The pointer itself is the windows' (Busy.h): the window half of the
// prompt service supplies the pointer these requests reach, and settling
// an outcome shows every box under the ordinary pointer. Where no window
// half is loaded the requests show nothing. Like the pointer, the requests
// are a value, not a stack.

namespace mirl::ui {

// The pointer the windows supply.
class PointerOwner {
public:
    virtual void setBusy(bool on) = 0;

protected:
    ~PointerOwner() = default;
};
// Supplies the windows' pointer (not owned; nullptr: none). Returns the one
// before.
PointerOwner* supplyPointer(PointerOwner* owner);

// The hourglass from here on, until hourglassOff() or an Hourglass ends.
void hourglassOn();
// The ordinary pointer from here on.
void hourglassOff();

// The hourglass while the scope lives, the ordinary pointer after it, on
// every way out.
class Hourglass {
public:
    Hourglass() { hourglassOn(); }
    ~Hourglass() { hourglassOff(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace mirl::ui
