#include "ToolPictures.h"

#include <QPainter>
#include <QSvgRenderer>

#include <iterator>

// The resource sits in this static library: nothing else refers to its object file, so the
// linker would drop it without an explicit initialisation.
static void InitToolPictureResource() {
    static const bool Done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    (void)Done;
}

namespace {

struct TToolPicture {
    int Index;
    const char* Name; // the file in ":/tools", named after its action
};

// By image index; the gaps (2, 3, 13, 37) are indices no action uses.
constexpr TToolPicture ToolPictures[] = {
    {0, "ActionUndo"},
    {1, "ActionExtension"},
    {4, "ActionIntersection"},
    {5, "ActionJoining"},
    {6, "ActionJoiningWithPartition"},
    {7, "ActionInterpart"},
    {8, "ActionPartion"},
    {9, "ActionExplode"},
    {10, "ActionShowNodes"},
    {11, "ActionRotatedRect"},
    {12, "ActionOrthoRegion"},
    {14, "ActionLineActiveAngle"},
    {15, "ActionChangeAttr"},
    {16, "ActionLineZasechka"},
    {17, "ActionAngleZasechka"},
    {18, "ActionMasterPoint"},
    {19, "ActionParallelMove"},
    {20, "ActionRegionPlus"},
    {21, "ActionPoint"},
    {22, "ActionLine"},
    {23, "ActionPLine"},
    {24, "ActionRegion"},
    {25, "ActionReference"},
    {26, "ActionCoordsForm"},
    {27, "ActionMergeTables"},
    {28, "ActionPackTables"},
    {29, "ActionChangeGeometry"},
    {30, "ActionRotate"},
    {31, "ActionFindAttr"},
    {32, "ActionLayerInfo"},
    {33, "ActionChangeRotation"},
    {34, "ActionTruncCoords"},
    {35, "ActionQueryLibrary"},
    {36, "ActionReports"},
    {38, "ActionTransform"},
    {39, "ActionBublik"},
    {40, "ActionGrid"},
    {41, "ActionPicket"},
    {42, "ActionMasterResponse"},
    {43, "ActionChangeProj"},
    {44, "ActionImportMIF"},
    {45, "ActionExportMIF"},
    {46, "ActionCutMap"},
    {47, "ActionMP"},
    {48, "ActionZone"},
    {49, "ActionFixNumberPoints"},
    {50, "ActionExtractObjects"},
};

QString PictureFile(const TToolPicture& Picture) {
    return QStringLiteral(":/tools/%1.svg").arg(QLatin1String(Picture.Name));
}

// The preload living now; reached from the user-interface thread only.
TToolPicturePreload* CurrentPreload = nullptr;

QImage Blank(QSize Size) {
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage RenderToolPicture(const QString& FileName, QSize Size) {
    InitToolPictureResource();
    QSvgRenderer svg(FileName);
    if (!svg.isValid() || Size.isEmpty())
        return {};
    QImage image = Blank(Size);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(Size)));
    p.end();
    return image;
}

void LoadToolPictures(TVxImageList& List) {
    const QSize size = List.ImageSize();
    // Images already in the list keep their indices: a second load adds nothing.
    int next = List.Count();
    const std::vector<QImage>* rendered =
        CurrentPreload && CurrentPreload->Size() == size ? &CurrentPreload->Wait() : nullptr;
    for (size_t i = 0; i < std::size(ToolPictures); ++i) {
        const TToolPicture& t = ToolPictures[i];
        if (t.Index < next)
            continue;
        for (; next < t.Index; ++next)
            List.Add(Blank(size));
        const QImage image = rendered ? (*rendered)[i] : RenderToolPicture(PictureFile(t), size);
        List.Add(image.isNull() ? Blank(size) : image);
        ++next;
    }
}

TToolPicturePreload::TToolPicturePreload(QSize Size) : FSize(Size) {
    // The resource is registered here, before the thread reads it.
    InitToolPictureResource();
    FImages.resize(std::size(ToolPictures));
    FThread = std::thread([this] {
        for (size_t i = 0; i < std::size(ToolPictures); ++i)
            FImages[i] = RenderToolPicture(PictureFile(ToolPictures[i]), FSize);
    });
    CurrentPreload = this;
}

TToolPicturePreload::~TToolPicturePreload() {
    Wait();
    if (CurrentPreload == this)
        CurrentPreload = nullptr;
}

const std::vector<QImage>& TToolPicturePreload::Wait() {
    if (FThread.joinable())
        FThread.join();
    return FImages;
}
