#include "Splash.h"

#include "core/GlobalsFormat.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

// The resource sits in this static library: nothing else refers to its object file, so the
// linker would drop it without an explicit initialisation.
static void InitSplashResource() {
    static const bool Done = [] {
        Q_INIT_RESOURCE(splash);
        return true;
    }();
    (void)Done;
}

QPixmap ProductPicture() {
    // Stored with the program: drawing it (with its four fonts) at every start cost more than the
    // rest of the splash window together. Its pixels are stored as they are, uncompressed: a
    // compressed picture took longer to unpack than the rest of the splash window to make.
    InitSplashResource();
    return QPixmap(QStringLiteral(":/splash/ProductPicture.ppm"), "PPM");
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
