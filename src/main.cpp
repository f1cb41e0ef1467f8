// Program entry: the shared state, the user's regional formats, the system clock and the main
// window, loaded and shown in the middle of the screen.
#include <QApplication>

#include "clock.h"
#include "form1.h"
#include "locale_formats.h"
#include "telemetry_state.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("zephyra5-decoder");

    const zephyra::RegionalFormats regional = zephyra::SystemRegionalFormats();
    zephyra::TelemetryState state;
    const zephyra::SystemClock clock;

    zephyra::Form1 window(state, regional, clock);
    window.Form_Load();
    window.centreOnScreen();
    window.show();
    return QApplication::exec();
}
