#pragma once

#include "shared/ObservableObject.h"
#include "shared/Subscription.h"
#include "shared/ThreadCheck.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantrel {

// A value that announces its writes. set(v):
//   1. emits the owner's objectWillChange(), and its valueWillChange() when v differs from the
//      stored value (or the type cannot tell),
//   2. hands v to the subscribers, synchronously, in subscription order,
//   3. stores v,
//   4. runs the value's after-change step (didSet), when it has one,
// also when v equals the stored value. subscribe() calls the new subscriber with the current
// value at once. Main thread only.
//
// The after-change step belongs to the value, so no write can skip it (saving a setting,
// forwarding it, posting a notification); it does not run for the initial value.
//
// A subscriber may write the value again. The newer write is delivered to every subscriber and
// stored; the older write then stops: it is delivered to no further subscriber and not stored, so
// every subscriber's last seen value is the stored one, and only the newer write runs the
// after-change step.
template <typename T>
class Published {
public:
    using Handler = std::function<void(const T&)>;
    using DidSet = std::function<void(const T&)>;

    explicit Published(ObservableObject* owner, T initial = T(), DidSet didSet = {})
        : m_owner(owner)
        , m_value(std::move(initial))
        , m_didSet(std::move(didSet))
        , m_state(std::make_shared<State>())
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    const T& operator()() const { return m_value; }
    operator const T&() const { return m_value; }

    void set(T value)
    {
        VANTREL_ASSERT_MAIN_THREAD();
        const std::uint64_t write = ++m_state->writes;
        if (m_owner) {
            emit m_owner->objectWillChange();
            if (m_state->writes == write && differs(value))
                emit m_owner->valueWillChange();
        }
        const auto subscribers = m_state->subscribers; // a subscriber may (un)subscribe
        for (const auto& subscriber : subscribers) {
            if (m_state->writes != write)
                return; // a newer write from a subscriber took over
            if (subscriber->active)
                subscriber->handler(value);
        }
        if (m_state->writes != write)
            return;
        m_value = std::move(value);
        if (m_didSet)
            m_didSet(m_value);
    }
    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    [[nodiscard]] Subscription subscribe(Handler handler)
    {
        auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(handler), true});
        m_state->subscribers.push_back(subscriber);
        std::weak_ptr<State> weakState = m_state;
        Subscription subscription([weakState, raw = subscriber.get()] {
            if (auto state = weakState.lock()) {
                auto& list = state->subscribers;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->get() == raw) {
                        (*it)->active = false;
                        list.erase(it);
                        break;
                    }
                }
            }
        });
        subscriber->handler(m_value);
        return subscription;
    }

    std::size_t subscriberCount() const { return m_state->subscribers.size(); }

private:
    bool differs(const T& value) const
    {
        if constexpr (std::equality_comparable<T>)
            return !(value == m_value);
        else
            return true;
    }

    struct Subscriber {
        Handler handler;
        bool active;
    };
    struct State {
        std::vector<std::shared_ptr<Subscriber>> subscribers;
        std::uint64_t writes = 0;
    };

    ObservableObject* m_owner;
    T m_value;
    DidSet m_didSet;
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
