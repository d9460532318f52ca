#pragma once
// The splash window shown for three seconds at start-up; its picture is also the about box's.

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The makers' web site, with a trailing "/".
inline const QString MakersSite = QStringLiteral("https://terravox.example/");

// The product picture, 627 x 317.
QPixmap ProductPicture();
// The pixels of a binary picture with 8 bits a colour (P6, largest value 255, no comment) that
// lies in memory, without a copy of the file; a null image for anything else, a file cut short or
// longer than its pixels included.
QImage PixelsInPlace(const uchar* Data, qint64 Size);

class TfmSplash : public QWidget {
public:
    explicit TfmSplash(QWidget* Parent = nullptr);
    ~TfmSplash() override;

    QPixmap Picture() const;
    QTimer* TimerClose() const { return FTimerClose; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QLabel* FImage1;
    QTimer* FTimerClose;
};

