#include "platform/qt/DialogFont.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "platform/qt/Twips.h"

namespace qtui {

namespace {

const QString kBitmapFace = QStringLiteral("MS Sans Serif");
const QString kScalableFace = QStringLiteral("Tahoma");
constexpr double kPoints = 8.0;
constexpr int kBitmapPixelsAt96 = 13;  // the 8-point drawing's height at 96 dpi

// A line with every kind of letter the windows show, to compare the widths of two faces.
const QString kWidthSample = QStringLiteral(
    "Aggiornamento codici di nomenclatura combinata (0123456789) in corso... "
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz");

bool IsFace(const QFont& font, const QString& face) {
    return QFontInfo(font).family().compare(face, Qt::CaseInsensitive) == 0;
}

// The bitmap face's drawing for the dpi, when fonts-wine has it.
QFont BitmapFace(double dpi) {
    QFont font(kBitmapFace);
    font.setPixelSize(static_cast<int>(std::lround(kBitmapPixelsAt96 * dpi / kBaseDpi)));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

}  // namespace

void AddWineDialogFaces() {
    if (QFontDatabase::hasFamily(kBitmapFace) && QFontDatabase::hasFamily(kScalableFace)) return;
    const QDir dir(QString::fromLatin1(kWineFontsDir));
    // ms_sans_serif.ttf holds the bitmap drawings at 13, 16 and 20 pixels, tahoma.ttf outlines.
    for (const char* file : {"ms_sans_serif.ttf", "tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
    }
}

QFont DialogFont(double logicalDpi, double devicePixelRatio) {
    const double dpi = logicalDpi > kBaseDpi ? logicalDpi : kBaseDpi;
    const QFont bitmap = BitmapFace(dpi);
    const bool haveBitmap =
        IsFace(bitmap, kBitmapFace) && QFontInfo(bitmap).pixelSize() == bitmap.pixelSize();
    if (haveBitmap && devicePixelRatio == 1.0) return bitmap;

    // The widths the layout was made for: the bitmap face's, or else those of Tahoma at
    // 8 points, which are near them.
    QFont scalable(kScalableFace);
    const int eightPoints = static_cast<int>(std::lround(kPoints * dpi / 72.0));
    scalable.setPixelSize(eightPoints);
    const double designWidth = haveBitmap ? QFontMetricsF(bitmap).horizontalAdvance(kWidthSample)
                                          : QFontMetricsF(scalable).horizontalAdvance(kWidthSample);
    for (int pixels = eightPoints; pixels > eightPoints / 2; --pixels) {
        scalable.setPixelSize(pixels);
        if (QFontMetricsF(scalable).horizontalAdvance(kWidthSample) <= designWidth) break;
    }
    return scalable;
}

QFont DialogFont(const QScreen* screen) {
    if (screen == nullptr) return DialogFont(kBaseDpi, 1.0);
    return DialogFont(screen->logicalDotsPerInchY(), screen->devicePixelRatio());
}

}  // namespace qtui
