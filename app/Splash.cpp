#include "Splash.h"

#include "core/GlobalsFormat.h"

#include <QFrame>
#include <QImage>
#include <QResource>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cctype>

// The resource sits in this static library: nothing else refers to its object file, so the
// linker would drop it without an explicit initialisation.
static void InitSplashResource() {
    static const bool Done = [] {
        Q_INIT_RESOURCE(splash);
        return true;
    }();
    (void)Done;
}

// The image reader takes the pixels one at a time, at several times the cost of the rest of the
// splash window.
QImage PixelsInPlace(const uchar* Data, qint64 Size) {
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), int(std::min<qint64>(Size, 64)));
    // "P6", the width, the height and the largest value, each after one blank, then the pixels.
    QList<QByteArray> fields;
    qsizetype at = 0;
    while (fields.size() < 4 && at < head.size()) {
        while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at])))
            ++at;
        const qsizetype start = at;
        while (at < head.size() && !std::isspace(static_cast<unsigned char>(head[at])))
            ++at;
        if (at == head.size())
            return {};
        fields << head.mid(start, at - start);
    }
    ++at;
    bool w = false, h = false;
    const int width = fields.value(1).toInt(&w), height = fields.value(2).toInt(&h);
    if (fields.size() != 4 || fields[0] != "P6" || fields[3] != "255" || !w || !h || width <= 0 || height <= 0 ||
        Size - at != qint64(width) * height * 3)
        return {};
    return QImage(Data + at, width, height, qsizetype(width) * 3, QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

QPixmap ProductPicture() {
    // Stored with the program: drawing it (with its four fonts) at every start cost more than the
    // rest of the splash window together. Its pixels are stored as they are, uncompressed: a
    // compressed picture took longer to unpack than the rest of the splash window to make.
    InitSplashResource();
    const QString path = QStringLiteral(":/splash/ProductPicture.ppm");
    const QResource stored(path);
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression)
        if (const QImage pixels = PixelsInPlace(stored.data(), stored.size()); !pixels.isNull())
            return QPixmap::fromImage(pixels);
    return QPixmap(path, "PPM");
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
