// Shared set-up of the window tests: one QApplication for the whole test program, a window
// over its own state, records written straight into the store and scripted key states.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "support/collected_messages.h"
#include "support/fixed_clock.h"
#include "window/chart_layout.h"
#include "window/form1.h"
#include "window/key_state.h"

// Readable values in failure messages.
inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << "x" << rect.height()
         << ")";
}
inline void PrintTo(const QColor& colour, std::ostream* out) {
    *out << "RGB(" << colour.red() << ", " << colour.green() << ", " << colour.blue() << ")";
}
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace zephyra {
inline void PrintTo(const ChartRect& rect, std::ostream* out) {
    *out << "(" << rect.left << ", " << rect.top << ", " << rect.width << "x" << rect.height << ")";
}
}  // namespace zephyra

namespace zephyra::test {

/// The test program's application, made on first use (the platform is "offscreen") and
/// deleted when the tests are done, before the program's exit handlers tear down Qt's own
/// globals.
inline QApplication& TestApplication() {
    class Teardown : public ::testing::Environment {
    public:
        explicit Teardown(QApplication* app) : m_app(app) {}
        void TearDown() override { delete m_app; }

    private:
        QApplication* m_app;
    };
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* const app = [] {
        auto* made = new QApplication(argc, argv);
        ::testing::AddGlobalTestEnvironment(new Teardown(made));
        return made;
    }();
    return *app;
}

/// The reception time of record `r` in the KISS form: 2022-01-26, r seconds after 10:00:00.
inline std::string RxTimeOfRecord(int r) {
    char text[40];
    std::snprintf(text, sizeof text, "2022-01-26 %02d:%02d:%02d.000 UTC", 10 + r / 3600,
                  (r / 60) % 60, r % 60);
    return text;
}

/// The value text of channel `c` in record `r`: distinct for every record and channel.
inline std::string ValueOfRecord(int r, int c) {
    return std::to_string(r * 10 + c);
}

/// Fills records 1..count as a decoder would and sets RecordCount.
inline void FillRecords(TelemetryState& state, int count) {
    for (int r = 1; r <= count; ++r) {
        TelemetryRecord& record = state.RecordStore[r];
        for (int c = 0; c < kChannelCount; ++c) {
            record.Values[static_cast<std::size_t>(c)] = ValueOfRecord(r, c);
        }
        record.ObcTime = "2022-01-26 09:00:" + std::to_string(10 + r % 50);
        record.RxTime = RxTimeOfRecord(r);
    }
    state.RecordCount = count;
}

/// Key states set by the test; records every query.
class ScriptedKeyState : public KeyStateSource {
public:
    std::map<int, std::uint16_t> states;
    std::vector<int> queries;

    std::uint16_t GetAsyncKeyState(int virtualKey) override {
        queries.push_back(virtualKey);
        const auto found = states.find(virtualKey);
        return found == states.end() ? 0 : found->second;
    }
};

/// A fresh main window with captions and units, over its own state and a fixed clock, with
/// scripted key states (all up) and messages collected instead of shown.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        form = std::make_unique<Form1>(state, regional, clock, &collected);
        form->InitChannelLabels();
        form->setKeyStateSource(&keys);
    }

    /// The panel's value texts, channel 0 to 8.
    std::vector<std::string> panelValues() const {
        std::vector<std::string> values;
        for (int i = 0; i < kChannelCount; ++i) {
            values.push_back(form->Text1(i)->text().toStdString());
        }
        return values;
    }
    /// The value texts of record `r` as FillRecords wrote them.
    static std::vector<std::string> recordValues(int r) {
        std::vector<std::string> values;
        for (int c = 0; c < kChannelCount; ++c) {
            values.push_back(ValueOfRecord(r, c));
        }
        return values;
    }

    TelemetryState state;
    RegionalFormats regional = RegionalFormats::Posix();
    FixedClock clock{LocalReading{DateTime{2022, 1, 26, 12, 0, 0}, 0, 60}};
    ScriptedKeyState keys;
    std::vector<std::string> messages;
    CollectedMessages collected{messages};
    std::unique_ptr<Form1> form;
};

/// The text a tooltip shows, as plain text with its lines ended by "\n", also when it was set
/// as rich text.
inline std::string ShownToolTip(const QWidget& widget) {
    const QString tip = widget.toolTip();
    if (!Qt::mightBeRichText(tip)) {
        return tip.toStdString();
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().toStdString();
}

}  // namespace zephyra::test
