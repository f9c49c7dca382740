#pragma once
// The listeners of one event of an interface control (a button's click, a slider's
// value change...). Two kinds, called in this order when the event is raised:
//   data listeners  bound from the scene file ("path:Component.Method", a Listener
//                   field), kept for the control's whole life;
//   code listeners  added at run time with Add(), each with an id for Remove().
// RemoveAll() clears the code listeners only: the scene's bindings are part of the
// layout and stay, so a window that rebinds a button at run time keeps the button's
// designed behaviour (sound, closing) and replaces only what code added.
// A listener may add or remove listeners while the event is raised; the change takes
// effect from the next raise. Main thread only.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/Registry.h"

namespace engine {

using ListenerId = uint64_t;

template <class... Args>
class ListenerList {
public:
    static_assert(sizeof...(Args) <= 1, "an interface event carries at most one value");

    // Bound from data (the registry fills it).
    std::vector<Listener> Data;

    ListenerId Add(std::function<void(Args...)> listener) {
        ListenerId id = ++lastId;
        code.emplace_back(id, std::move(listener));
        return id;
    }
    // False when no code listener has this id (already removed, or never added).
    bool Remove(ListenerId id) {
        for (auto it = code.begin(); it != code.end(); ++it)
            if (it->first == id) { code.erase(it); return true; }
        return false;
    }
    void RemoveAll() { code.clear(); }
    [[nodiscard]] size_t CodeCount() const { return code.size(); }

    void Invoke(Args... args) const {
        // Snapshots, so listeners may change the lists while being called.
        std::vector<Listener> data = Data;
        for (const Listener& l : data)
            if (l.Call) l.Call(ToArg(args...));
        auto snapshot = code;
        for (auto& [id, fn] : snapshot)
            if (fn) fn(args...);
    }

private:
    static MethodArg ToArg() { return std::monostate{}; }
    template <class A>
    static MethodArg ToArg(const A& a) { return MethodArg(a); }

    std::vector<std::pair<ListenerId, std::function<void(Args...)>>> code;
    ListenerId lastId = 0;
};

namespace detail {
// A listener list reads from data as a list of "path:Component.Method" bindings.
template <class... Args>
struct FieldTraits<ListenerList<Args...>> {
    static constexpr const char* KIND = "list of listener \"path:Component.Method\"";
    static std::string Check(const Value& v) { return FieldTraits<std::vector<Listener>>::Check(v); }
    static std::string Apply(ListenerList<Args...>& f, const Value& v, const RefResolver& r) {
        return FieldTraits<std::vector<Listener>>::Apply(f.Data, v, r);
    }
};
}  // namespace detail

}  // namespace engine
