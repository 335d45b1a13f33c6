#pragma once
// The application's managed states: one shared value per type for the life of
// the application, registered by the builder and the setup step and handed to
// every command and task that asks for it.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace norvik {

class ManagedStates {
public:
    // Registering one type twice is a programming error and stops the program.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::unique_lock lock(mutex_);
        if (!values_.emplace(key<T>(), std::shared_ptr<void>(std::move(value))).second) {
            std::fputs("Norvik: stato gestito registrato due volte\n", stderr);
            std::abort();
        }
    }

    // The registered value, or null while it is not registered yet.
    template <class T>
    std::shared_ptr<T> find() const {
        std::shared_lock lock(mutex_);
        const auto it = values_.find(key<T>());
        return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    template <class T>
    bool contains() const {
        std::shared_lock lock(mutex_);
        return values_.contains(key<T>());
    }

private:
    // One address per type; works for types that are only declared.
    template <class T>
    struct Key {
        static constexpr char id = 0;
    };
    template <class T>
    static const void* key() {
        return &Key<T>::id;
    }

    mutable std::shared_mutex mutex_;
    std::map<const void*, std::shared_ptr<void>> values_;
};

}  // namespace norvik
