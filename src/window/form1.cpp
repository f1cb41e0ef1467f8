// The main window.
#include "form1.h"

namespace zephyra {

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("ZEPHYRA-5 Telemetry Decoder");
}

}  // namespace zephyra
