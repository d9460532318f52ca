/*
 * Images are normalised once, on entry, to 32-bit ARGB at the list's size with fuchsia cleared to
 * transparent, and drawing and icons work from those stored copies, deriving the grey disabled
 * look anew on each request.
 */
#include "ImageList.h"

#include <QPainter>

int TVxImageList::Add(const QImage& Image) {
    QImage image = Image.convertToFormat(QImage::Format_ARGB32);
    // A null image is not scaled; it is still appended, so it takes up an index like any other.
    if (image.size() != FImageSize && !image.isNull())
        image = image.scaled(FImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == 0x00FF00FF)
                line[x] = 0;
    }
    FImages.append(image);
    return Count() - 1;
}

QImage TVxImageList::GrayImage(const QImage& Image) {
    QImage image = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Light tones: the grey level is lifted into the upper half so the image reads as
            // inactive against the button face.
            const int level = 128 + qGray(line[x]) / 2;
            // Black becomes 128 and white 128 + 127 = 255. The alpha is carried over, so pixels
            // that Add cleared stay transparent in the grey form.
            line[x] = qRgba(level, level, level, qAlpha(line[x]));
        }
    }
    return image;
}

void TVxImageList::Draw(QPainter& Painter, int Index, int X, int Y, bool Enabled) const {
    if (Index < 0 || Index >= Count())
        return;
    Painter.drawImage(X, Y, Enabled ? FImages.at(Index) : GrayImage(FImages.at(Index)));
}

QIcon TVxImageList::Icon(int Index) const {
    if (Index < 0 || Index >= Count())
        return {};
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(FImages.at(Index)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(GrayImage(FImages.at(Index))), QIcon::Disabled);
    return icon;
}
