// The product picture taken from its stored pixels in place is the picture the image reader
// reads from the same file; anything but a complete binary picture is left to the reader.
#include "app/Splash.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

QByteArray Stored() {
    QFile file(QStringLiteral(":/splash/ProductPicture.ppm"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage InPlace(const QByteArray& Data) {
    return PixelsInPlace(reinterpret_cast<const uchar*>(Data.constData()), Data.size());
}

} // namespace

TEST(SplashPicture, TheStoredPixelsAreThePictureTheReaderReads) {
    (void)ProductPicture(); // registers the resource
    const QByteArray stored = Stored();
    ASSERT_FALSE(stored.isEmpty());
    QImageReader reader(QStringLiteral(":/splash/ProductPicture.ppm"), "PPM");
    const QImage read = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(read.size(), QSize(627, 317));

    const QImage inPlace = InPlace(stored);
    ASSERT_EQ(inPlace.size(), read.size());
    EXPECT_EQ(inPlace, read);
    // The picture the splash window and the about box show.
    EXPECT_EQ(ProductPicture().toImage().convertToFormat(QImage::Format_RGB32), read);
}

TEST(SplashPicture, AnythingButACompleteBinaryPictureIsLeftToTheReader) {
    const QByteArray pixels(2 * 3 * 3, '\x7f');
    ASSERT_FALSE(InPlace("P6\n2 3\n255\n" + pixels).isNull());
    ASSERT_FALSE(InPlace("P6 2 3 255 " + pixels).isNull());
    const struct {
        const char* Name;
        QByteArray Data;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", "P6\n2 3\n255\n"},
        {"a pixel short", "P6\n2 3\n255\n" + pixels.chopped(3)},
        {"a byte more", "P6\n2 3\n255\n" + pixels + 'x'},
        {"text picture", "P3\n2 3\n255\n" + pixels},
        {"16-bit values", "P6\n2 3\n65535\n" + pixels},
        {"a comment", "P6\n# made here\n2 3\n255\n" + pixels},
        {"no width", "P6\nx 3\n255\n" + pixels},
        {"zero height", "P6\n2 0\n255\n"},
        {"negative width", "P6\n-2 3\n255\n" + pixels},
        {"no blank after the largest value", QByteArray("P6\n2 3\n255")},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(InPlace(c.Data).isNull()) << c.Name;
}
