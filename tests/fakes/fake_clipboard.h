/*
 * Serves clipboard contents from memory under one mutex, so one thread can put while another
 * reads. A put changes contents and sequence number together, which lets a reader compare the
 * number before and after its reads to notice a copy made in between.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "notes/rich_clipboard.h"

namespace quorvelle::fakes {

// A clipboard whose contents the test sets; `put` is another program copying. Reads named in `fail`
// ("sequence", "text", "rtf") fail with their text. `during_rtf` runs in the middle of an RTF transfer.
class FakeClipboard : public notes::ClipboardDocumentSource {
  public:
    // Both formats are replaced, so passing nullopt removes one that an earlier put left.
    void put(std::optional<std::u16string> text, std::optional<std::string> rtf) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        rtf_ = std::move(rtf);
        ++sequence_;
    }
    void fail(const std::string& read, std::string text) {
        std::lock_guard lock(mutex_);
        failures_[read] = std::move(text);
    }
    [[nodiscard]] int rtf_reads() const {
        std::lock_guard lock(mutex_);
        return rtf_reads_;
    }
    std::function<void()> during_rtf;

    Result<std::uint32_t> sequence() override {
        std::lock_guard lock(mutex_);
        if (auto f = failures_.find("sequence"); f != failures_.end())
            return std::unexpected(f->second);
        return sequence_;
    }
    Result<std::optional<std::u16string>> text() override {
        std::lock_guard lock(mutex_);
        if (auto f = failures_.find("text"); f != failures_.end())
            return std::unexpected(f->second);
        return text_;
    }
    Result<std::optional<std::string>> rtf() override {
        std::optional<std::string> copy;
        {
            std::lock_guard lock(mutex_);
            if (auto f = failures_.find("rtf"); f != failures_.end())
                return std::unexpected(f->second);
            // Scripted failures return above, so only transfers that got through are counted.
            ++rtf_reads_;
            copy = rtf_;
        }
        // The mutex is free here because the callback may call put, which locks it again. The copy
        // is already taken, so such a put does not alter this result.
        if (during_rtf)
            during_rtf();
        return copy;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::u16string> text_;
    std::optional<std::string> rtf_;
    std::uint32_t sequence_ = 1;
    std::map<std::string, std::string> failures_;
    int rtf_reads_ = 0;
};

}  // namespace quorvelle::fakes
