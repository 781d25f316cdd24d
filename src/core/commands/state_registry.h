#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quorvelle::commands {

// Shared states created once at set-up and looked up by their type until exit.
class StateRegistry {
  public:
    // Registers `state` under its type. A type already registered keeps its first state and the new
    // one is dropped; answers whether `state` was taken.
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        std::lock_guard lock(mutex_);
        const std::type_index type(typeid(T));
        if (states_.contains(type))
            return false;
        states_.emplace(type, std::move(state));
        order_.push_back(type);
        return true;
    }

    // Gives the state of type T up (at shut-down, so that it is released before what it refers to).
    template <class T>
    void release() {
        std::lock_guard lock(mutex_);
        states_.erase(std::type_index(typeid(T)));
    }

    // The state of type T, or null when none was registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end())
            return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    [[nodiscard]] bool contains(std::type_index type) const {
        std::lock_guard lock(mutex_);
        return states_.contains(type);
    }

    // The types in the order they were first registered.
    [[nodiscard]] std::vector<std::type_index> registration_order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    std::vector<std::type_index> order_;
};

}  // namespace quorvelle::commands
