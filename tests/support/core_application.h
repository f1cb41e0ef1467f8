// The one QCoreApplication of a test program that needs Qt's event loop but no window.
#pragma once

#include <QCoreApplication>

namespace zephyra::test {

/// The program's application object, made at the first call.
inline QCoreApplication& CoreApplication() {
    static int argc = 1;
    static char name[] = "zephyra5-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace zephyra::test
