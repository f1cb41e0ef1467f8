// Program entry: the main window.
#include <QApplication>

#include "form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zephyra::Form1 window;
    window.show();
    return app.exec();
}
