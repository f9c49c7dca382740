#pragma once
// engine::Event<Signature>: a static multicast list of (target, method) subscribers.
//
//   static inline engine::Event<void(float)> OnHealthChanged;
//   OnHealthChanged.Subscribe<&GameManager::HealthBarChanged>(this);
//   OnHealthChanged.Raise(-2.5f);
//   OnHealthChanged.Unsubscribe<&GameManager::HealthBarChanged>(this);
//
// Subscribe appends (the same pair twice gives two entries). Unsubscribe removes the
// last entry equal to (target, method); an absent pair changes nothing. Raise calls
// every subscriber in order and does nothing when the list is empty. For a signature
// that returns a value, Raise returns the last subscriber's result, or no value
// (std::nullopt) when there is no subscriber.
//
// The list is an immutable vector behind an atomic shared pointer; every change
// builds a new vector and publishes it by compare-and-swap, retrying if another
// change came in between, so a raise always sees a whole list and a subscriber may
// unsubscribe itself (or others) while being called. Raising makes no allocation.

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace engine {

template <class Signature>
class Event;

template <class R, class... Args>
class Event<R(Args...)> {
public:
    using Result = std::conditional_t<std::is_void_v<R>, void, std::optional<R>>;

    // Subscribes a member function of target.
    template <auto Method, class T>
    void Subscribe(T* target) { Add({target, &InvokeMember<T, Method>}); }
    template <auto Method, class T>
    void Unsubscribe(T* target) { Remove({target, &InvokeMember<T, Method>}); }

    // Subscribes a free or static function.
    template <auto Function>
    void Subscribe() { Add({nullptr, &InvokeFree<Function>}); }
    template <auto Function>
    void Unsubscribe() { Remove({nullptr, &InvokeFree<Function>}); }

    Result Raise(Args... args) const {
        std::shared_ptr<const List> list = slot.load(std::memory_order_acquire);
        if constexpr (std::is_void_v<R>) {
            if (!list) return;
            for (const Subscriber& s : *list) s.invoke(s.target, args...);
        } else {
            std::optional<R> last;
            if (!list) return last;
            for (const Subscriber& s : *list) last = s.invoke(s.target, args...);
            return last;
        }
    }

    [[nodiscard]] size_t SubscriberCount() const {
        auto list = slot.load(std::memory_order_acquire);
        return list ? list->size() : 0;
    }
    void Clear() { slot.store(nullptr, std::memory_order_release); }

private:
    using Invoker = R (*)(void*, Args...);
    struct Subscriber {
        void* target;
        Invoker invoke;
        bool operator==(const Subscriber&) const = default;
    };
    using List = std::vector<Subscriber>;

    template <class T, auto Method>
    static R InvokeMember(void* target, Args... args) {
        return (static_cast<T*>(target)->*Method)(args...);
    }
    template <auto Function>
    static R InvokeFree(void*, Args... args) { return Function(args...); }

    void Add(Subscriber s) {
        Publish([&](const List* old) {
            auto next = std::make_shared<List>(old ? *old : List{});
            next->push_back(s);
            return next;
        });
    }
    void Remove(Subscriber s) {
        Publish([&](const List* old) -> std::shared_ptr<List> {
            if (!old) return nullptr;
            for (size_t i = old->size(); i-- > 0;) {
                if ((*old)[i] == s) {
                    auto next = std::make_shared<List>(*old);
                    next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
                    return next;
                }
            }
            return nullptr;  // not subscribed: leave the list as it is
        });
    }
    template <class Build>
    void Publish(Build build) {
        std::shared_ptr<const List> expected = slot.load(std::memory_order_acquire);
        for (;;) {
            std::shared_ptr<const List> next = build(expected.get());
            if (!next) return;  // nothing to change (removing an absent pair)
            if (slot.compare_exchange_weak(expected, next, std::memory_order_acq_rel)) return;
        }
    }

    std::atomic<std::shared_ptr<const List>> slot;
};

}  // namespace engine
