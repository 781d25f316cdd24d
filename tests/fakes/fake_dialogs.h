#pragma once

#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace quorvelle::fakes {

// Message boxes that are recorded instead of shown.
class FakeMessageDialogs : public platform::MessageDialogs {
  public:
    struct Shown {
        std::string caption;
        std::string text;
    };
    std::vector<Shown> shown;

    void show_error(std::string_view caption, std::string_view text) override {
        shown.push_back({std::string(caption), std::string(text)});
    }
};

}  // namespace quorvelle::fakes
