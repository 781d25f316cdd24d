#pragma once

#include <expected>
#include <string>

#include "util/result.h"

namespace quorvelle::platform {

// Modifiers and one key; the same combination whatever order the modifiers were written in.
struct Combination {
    bool ctrl = false, alt = false, shift = false;
    std::string key;
    friend bool operator==(const Combination&, const Combination&) = default;
};

// The canonical text: modifiers in the order Ctrl, Alt, Shift, then the key.
[[nodiscard]] inline std::string combination_text(const Combination& combination) {
    std::string text;
    if (combination.ctrl)
        text += "Ctrl+";
    if (combination.alt)
        text += "Alt+";
    if (combination.shift)
        text += "Shift+";
    return text + combination.key;
}

// The global-shortcut facility of the desktop: action 0 showPanel, 1 quickAdd, 2 quickRecording.
// Every failure carries the facility's own error text.
class GlobalShortcutFacility {
  public:
    virtual ~GlobalShortcutFacility() = default;
    [[nodiscard]] virtual Result<> register_combination(const Combination& combination, int action) = 0;
    [[nodiscard]] virtual Result<> unregister_combination(const Combination& combination) = 0;
    [[nodiscard]] virtual bool is_registered(const Combination& combination) const = 0;
};

}  // namespace quorvelle::platform
