// Build tool: writes one of the icon's XPM images as the PNG that the desktop entry uses.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s immagine.xpm immagine.png\n", argv[0]);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]), "XPM");
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: impossibile convertire %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
