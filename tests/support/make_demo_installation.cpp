// make-demo-installation DIR: writes a demo installation below DIR and prints its Wine prefix.
#include <cstdio>
#include <exception>

#include "tests/support/DemoInstallation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        const auto demo = testing_support::MakeDemoInstallation(argv[1]);
        std::printf("%s\n", demo.prefix.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-demo-installation: %s\n", e.what());
        return 1;
    }
    return 0;
}
