#include "Splash.h"

#include "core/GlobalsFormat.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

QPixmap ProductPicture() {
    const int w = 627, h = 317;
    QPixmap pixmap(w, h);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    sky.setColorAt(1, QColor(0x8f, 0xbc, 0x8f));
    p.fillRect(pixmap.rect(), sky);

    // A survey grid with a parcel and its numbered boundary points.
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    for (int x = 20; x < w; x += 40)
        p.drawLine(x, 0, x, h);
    for (int y = 17; y < h; y += 40)
        p.drawLine(0, y, w, y);
    const QPolygonF parcel{QPointF(360, 70), QPointF(560, 95), QPointF(585, 230), QPointF(430, 265),
                           QPointF(340, 190)};
    p.setBrush(QColor(255, 215, 73, 90));
    p.setPen(QPen(QColor(0xdb, 0xad, 0x64), 3));
    p.drawPolygon(parcel);
    QFont small(QStringLiteral("Sans"), 8);
    p.setFont(small);
    for (int i = 0; i < parcel.size(); ++i) {
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0xc0, 0x30, 0x30), 2));
        p.drawEllipse(parcel[i], 5, 5);
        p.setPen(Qt::white);
        p.drawText(parcel[i] + QPointF(8, -8), QStringLiteral("н%1").arg(i + 1));
    }

    p.setPen(Qt::white);
    QFont title(QStringLiteral("Sans"), 30, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(30, 60, 320, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ТЕРРАВОКС"));
    QFont subtitle(QStringLiteral("Sans"), 14);
    p.setFont(subtitle);
    p.drawText(QRect(32, 118, 320, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("для MapInfo"));
    QFont line(QStringLiteral("Sans"), 9);
    p.setFont(line);
    p.drawText(QRect(32, 160, 300, 60), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Инструменты построения, редактирования и кадастровых документов"));
    return pixmap;
}

TfmSplash::TfmSplash(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmSplash"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(632, 322);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(rect());

    FImage1 = new QLabel(this);
    FImage1->setObjectName(QStringLiteral("Image1"));
    FImage1->setGeometry(2, 2, 627, 317);
    FImage1->setPixmap(ProductPicture());

    auto* label1 = new QLabel(QStringLiteral("Версия 3.0"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label1->setAttribute(Qt::WA_TranslucentBackground);
    QFont bold = label1->font();
    bold.setBold(true);
    label1->setFont(bold);
    label1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label1->setGeometry(300, 272, 320, 18);
    label1->setText(VersionCaption());

    auto* label2 = new QLabel(MakersSite, this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label2->setCursor(Qt::PointingHandCursor);
    label2->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label2->setGeometry(300, 292, 320, 18);

    FTimerClose = new QTimer(this);
    FTimerClose->setObjectName(QStringLiteral("TimerClose"));
    FTimerClose->setInterval(3000);
    FTimerClose->setSingleShot(false);
    connect(FTimerClose, &QTimer::timeout, this, [this] {
        FTimerClose->stop();
        hide();
    });
}

TfmSplash::~TfmSplash() = default;

QPixmap TfmSplash::Picture() const {
    return FImage1->pixmap();
}

void TfmSplash::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    FTimerClose->start();
}
