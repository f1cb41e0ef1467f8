// The live client's view of the main window for tests: it keeps what the client shows.
#pragma once

#include <QColor>
#include <string>
#include <string_view>

#include "sources/qt/live_client.h"

namespace zephyra::test {

class TestLiveView : public LiveView {
public:
    /// The client's status texts go to `status` when given.
    explicit TestLiveView(StatusLine* status = nullptr) : m_status(status) {}

    void setStatusText(std::string_view text) override {
        statusText = text;
        if (m_status != nullptr) {
            m_status->setStatusText(text);
        }
    }
    void setConnectionCaption(std::string_view text) override { caption = text; }
    void setLampColour(const QColor& colour) override { lamp = colour; }
    bool isClientTicked() const override { return ticked; }
    void setClientTicked(bool value) override { ticked = value; }
    void setLinkToolTip(std::string_view text) override { toolTip = text; }

    std::string statusText;
    std::string caption;
    std::string toolTip;
    QColor lamp;
    bool ticked = false;

private:
    StatusLine* m_status;
};

}  // namespace zephyra::test
