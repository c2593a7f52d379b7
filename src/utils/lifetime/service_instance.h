// SPDX-License-Identifier: MIT
// The one way a process-wide service is held: made on first use by the factory its `instance()`
// passes, then the same object until a test resets it (every test starts on a fresh one).
// `untilExit` instances are destroyed with the other statics at exit; `process` ones never are,
// for services whose Qt parts must not be torn down after the application object.
#pragma once

#include <memory>
#include <utility>
#include <vector>

enum class ServiceLifetime {
    untilExit,
    process
};

template<typename T, ServiceLifetime Lifetime = ServiceLifetime::untilExit>
class ServiceInstance
{
public:
    // `make` returns a std::unique_ptr or std::shared_ptr to a T (or to a class derived from it).
    template<typename Make>
    static T &get(Make &&make)
    {
        return *shared(std::forward<Make>(make));
    }
    static T &get()
    {
        return get([] { return std::make_shared<T>(); });
    }
    // For services handed out shared (the sessions keep their model through a reset).
    template<typename Make>
    static const std::shared_ptr<T> &shared(Make &&make)
    {
        std::shared_ptr<T> &held = slot();
        if (!held) held = std::forward<Make>(make)();
        return held;
    }

    // Drops the instance; the next `get` makes a new one.
    static void reset() { slot().reset(); }
    // The same, but the old instance stays alive for the process: callers still holding it
    // (a write under way) keep a valid object.
    static void retire()
    {
        static std::vector<std::shared_ptr<T>> retired;
        if (slot()) retired.push_back(std::exchange(slot(), nullptr));
    }

private:
    static std::shared_ptr<T> &slot()
    {
        if constexpr (Lifetime == ServiceLifetime::process) {
            static auto *held = new std::shared_ptr<T>;
            return *held;
        } else {
            static std::shared_ptr<T> held;
            return held;
        }
    }
};
