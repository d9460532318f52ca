#pragma once
// The splash window shown for three seconds at start-up; its picture is also the about box's.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The makers' web site, with a trailing "/".
inline const QString MakersSite = QStringLiteral("https://terravox.example/");

// The product picture, 627 x 317.
QPixmap ProductPicture();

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

