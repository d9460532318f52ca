#pragma once
// The image list of the program's forms: disabled images are drawn in light grey tones.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>

class QPainter;

class TVxImageList {
public:
    explicit TVxImageList(QSize ImageSize = QSize(16, 16)) : FImageSize(ImageSize) {}

    QSize ImageSize() const { return FImageSize; }
    int Count() const { return int(FImages.size()); }
    // Adds an image scaled to the list's size; pixels of pure fuchsia are the transparent
    // fill of old bitmaps. Returns its index.
    int Add(const QImage& Image);

    // Draws image Index at X, Y; nothing for an index outside the list.
    void Draw(QPainter& Painter, int Index, int X, int Y, bool Enabled) const;
    // An icon whose disabled state is the grey image, for tool buttons and actions.
    QIcon Icon(int Index) const;

    // The disabled form of Image.
    static QImage GrayImage(const QImage& Image);

private:
    QSize FImageSize;
    QList<QImage> FImages;
};
