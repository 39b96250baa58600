#pragma once
// What a subsystem above core keeps for one session (a server log-on, the
// choices of its dialogs), held by type so that core names none of those
// types. Each subsystem reaches its own state through a function of its own.

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace mirl::core {

class SubsystemState {
public:
    // The session's T, made (value-initialised) on first use.
    template <class T> T& get() {
        std::shared_ptr<void>& slot = slots_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

} // namespace mirl::core
