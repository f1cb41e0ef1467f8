// Where a window's messages go in tests: collected, or dropped, instead of shown in a box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/window_port.h"

namespace zephyra::test {

/// Keeps each message's text in `into`.
class CollectedMessages final : public MessagePort {
public:
    explicit CollectedMessages(std::vector<std::string>& into) : m_into(into) {}
    void showMessage(std::string_view text) override { m_into.emplace_back(text); }
    void showMessage(std::string_view /*title*/, std::string_view text) override {
        m_into.emplace_back(text);
    }

private:
    std::vector<std::string>& m_into;
};

/// Drops every message.
class DroppedMessages final : public MessagePort {
public:
    void showMessage(std::string_view /*text*/) override {}
    void showMessage(std::string_view /*title*/, std::string_view /*text*/) override {}
};

}  // namespace zephyra::test
