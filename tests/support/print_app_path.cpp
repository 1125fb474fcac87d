// Prints the Qt toolkit's application directory: the tests start it through links.
#include <cstdio>

#include "platform/qt/QtToolkit.h"

int main() {
    const qtui::QtToolkit toolkit;
    std::puts(toolkit.AppPath().c_str());
    return 0;
}
