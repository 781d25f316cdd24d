#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quorvelle::commands {

// Shared states created once at set-up and looked up by their type until exit.
class StateRegistry {
public:
    // Registers `state` under its type; a second registration of the same type replaces the first.
    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::lock_guard lock(mutex_);
        states_[std::type_index(typeid(T))] = std::move(state);
    }

    // The state of type T, or null when none was registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    [[nodiscard]] bool contains(std::type_index type) const {
        std::lock_guard lock(mutex_);
        return states_.contains(type);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quorvelle::commands
