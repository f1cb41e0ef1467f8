// The live client's view of the main window for tests: it keeps what the client shows.
#pragma once

#include <QColor>
#include <string>
#include <string_view>

#include "sources/qt/live_client.h"

namespace zephyra::test {

class TestLiveView : public LiveView {
public:
    void setConnectionCaption(std::string_view text) override { caption = text; }
    void setLampColour(const QColor& colour) override { lamp = colour; }
    bool isClientTicked() const override { return ticked; }
    void setClientTicked(bool value) override { ticked = value; }
    void setLinkToolTip(std::string_view text) override { toolTip = text; }

    std::string caption;
    std::string toolTip;
    QColor lamp;
    bool ticked = false;
};

}  // namespace zephyra::test
