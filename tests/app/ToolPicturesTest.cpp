// The pictures of the main tool window's actions: one per image index, each its own drawing.

#include "frame/DataMod.h"
#include "frame/ToolPictures.h"
#include "mainwindow/ButtonBar.h"
#include "widgets/ImageList.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const QString ResourceDir = QStringLiteral(":/tools");

QString PictureFile(const TBarAction& Action) {
    return ResourceDir + QLatin1Char('/') + Action.Name + QStringLiteral(".svg");
}

QImage Argb(const QImage& Image) {
    return Image.convertToFormat(QImage::Format_ARGB32);
}

// The image at Index as the bar shows it (the list keeps no other accessor).
QImage ListImage(const TVxImageList& List, int Index) {
    return Argb(List.Icon(Index).pixmap(List.ImageSize()).toImage());
}

int OpaquePixels(const QImage& Image) {
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (qAlpha(Image.pixel(x, y)) > 64)
                ++n;
    return n;
}

// Pixels where the two drawings plainly differ, in colour or coverage.
int DifferentPixels(const QImage& A, const QImage& B) {
    int n = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (d > 48)
                ++n;
        }
    return n;
}

std::vector<const TBarAction*> PicturedActions() {
    std::vector<const TBarAction*> r;
    for (const TBarAction& a : BarActions())
        if (a.ImageIndex >= 0)
            r.push_back(&a);
    return r;
}

int MaxImageIndex() {
    int m = -1;
    for (const TBarAction* a : PicturedActions())
        m = std::max(m, a->ImageIndex);
    return m;
}

class ToolPicturesTest : public ::testing::TestWithParam<int> {
protected:
    QSize Size() const { return QSize(GetParam(), GetParam()); }
};

// Each action's own file is at its image index from From on, drawn; the indices no action uses are
// blank. Below From the list holds what it held.
void ExpectEveryPictureAtItsIndex(const TVxImageList& List, int From = 0) {
    const QSize size = List.ImageSize();
    ASSERT_EQ(List.Count(), MaxImageIndex() + 1);

    QSet<int> used;
    for (const TBarAction* a : PicturedActions()) {
        if (a->ImageIndex < From)
            continue;
        SCOPED_TRACE(a->Name.toStdString());
        used.insert(a->ImageIndex);
        const QImage own = RenderToolPicture(PictureFile(*a), size);
        ASSERT_FALSE(own.isNull());
        const QImage shown = ListImage(List, a->ImageIndex);
        EXPECT_GE(OpaquePixels(shown), size.width()) << "picture is (nearly) blank";
        EXPECT_EQ(shown, Argb(own));
    }
    for (int i = From; i < List.Count(); ++i) {
        if (!used.contains(i)) {
            EXPECT_EQ(OpaquePixels(ListImage(List, i)), 0) << "index " << i;
        }
    }
}

TEST_P(ToolPicturesTest, EveryActionHasItsPictureAtItsIndex) {
    TVxImageList list(Size());
    LoadToolPictures(list);
    ExpectEveryPictureAtItsIndex(list);
}

// Drawn ahead on a thread of their own, the pictures a list takes are exactly the direct drawings,
// at their indices; a preload of another size leaves the list drawn as before; images the list
// already holds stay where they are.
TEST_P(ToolPicturesTest, PreloadedPicturesAreTheDirectDrawings) {
    const struct {
        const char* Case;
        int PreloadSide;
        int Held; // images in the list before the load
    } cases[] = {
        {"same size", GetParam(), 0},
        {"same size, list holds the first five", GetParam(), 5},
        {"another size", GetParam() + 8, 0},
        {"another size, list holds the first five", GetParam() + 8, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const TToolPicturePreload preload(QSize(c.PreloadSide, c.PreloadSide));
        TVxImageList list(Size());
        QImage held(Size(), QImage::Format_ARGB32);
        held.fill(qRgba(10, 20, 30, 255));
        for (int i = 0; i < c.Held; ++i)
            list.Add(held);
        LoadToolPictures(list);
        ExpectEveryPictureAtItsIndex(list, c.Held);
        for (int i = 0; i < c.Held; ++i)
            EXPECT_EQ(ListImage(list, i), Argb(held)) << "index " << i;
    }
}

// Once the preload is gone, lists of its size are drawn directly again.
TEST_P(ToolPicturesTest, AfterThePreloadGoesListsAreDrawnDirectly) {
    auto preload = std::make_unique<TToolPicturePreload>(Size());
    preload->Wait();
    preload.reset();
    TVxImageList list(Size());
    LoadToolPictures(list);
    ExpectEveryPictureAtItsIndex(list);
}

// The data module's list, drawn when first asked for, holds every picture at its index whether the
// drawing started with the program is of its size, of another size or absent; asked again, it is the
// same list.
TEST(DataModuleToolPictures, HoldsEveryPictureWithOrWithoutTheDrawingAtStart) {
    for (const int preloadSide : {0, 16, 24}) {
        SCOPED_TRACE(preloadSide);
        std::optional<TToolPicturePreload> preload;
        if (preloadSide > 0)
            preload.emplace(QSize(preloadSide, preloadSide));
        TDataModule module;
        const TVxImageList& list = module.ImageListTools();
        EXPECT_EQ(list.ImageSize(), TVxImageList().ImageSize());
        ExpectEveryPictureAtItsIndex(list);
        EXPECT_EQ(&module.ImageListTools(), &list);
        EXPECT_EQ(module.ImageListTools().Count(), list.Count());
    }
}

// No two pictures look alike, neither in colour nor in the grey of a disabled button.
TEST_P(ToolPicturesTest, PicturesAreDistinct) {
    TVxImageList list(Size());
    LoadToolPictures(list);
    const auto actions = PicturedActions();
    std::vector<QImage> colour, grey;
    for (const TBarAction* a : actions) {
        colour.push_back(ListImage(list, a->ImageIndex));
        grey.push_back(Argb(TVxImageList::GrayImage(colour.back())));
    }
    // A real difference, not a shade: a few pixels per row of the picture.
    const int least = GetParam();
    for (size_t i = 0; i < actions.size(); ++i)
        for (size_t j = i + 1; j < actions.size(); ++j) {
            SCOPED_TRACE(actions[i]->Name.toStdString() + " / " + actions[j]->Name.toStdString());
            EXPECT_GE(DifferentPixels(colour[i], colour[j]), least);
            EXPECT_GE(DifferentPixels(grey[i], grey[j]), least);
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ToolPicturesTest, ::testing::Values(16, 24));

// The resource holds exactly one valid drawing per pictured action, all on the same 24-unit grid.
TEST(ToolPictureFiles, EachParsesOnTheCommonGridAndBelongsToAnAction) {
    TVxImageList list;
    LoadToolPictures(list); // brings the resource in
    QSet<QString> expected;
    for (const TBarAction* a : PicturedActions())
        expected.insert(QFileInfo(PictureFile(*a)).fileName());

    QSet<QString> present;
    const QFileInfoList files = QDir(ResourceDir).entryInfoList(QDir::Files);
    for (const QFileInfo& f : files) {
        SCOPED_TRACE(f.fileName().toStdString());
        present.insert(f.fileName());
        EXPECT_TRUE(f.fileName().endsWith(QLatin1String(".svg")));
        QSvgRenderer svg(f.filePath());
        ASSERT_TRUE(svg.isValid());
        EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, 24, 24));
    }
    EXPECT_EQ(present, expected);
}

// A drawing that cannot be read gives no image rather than an empty one that looks like a picture;
// loading into a list that already holds images keeps them where they are.
TEST(ToolPictureFiles, BrokenOrMissingFileAndRepeatedLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile broken(dir.filePath(QStringLiteral("broken.svg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect");
    broken.close();
    EXPECT_TRUE(RenderToolPicture(broken.fileName(), QSize(16, 16)).isNull());
    EXPECT_TRUE(RenderToolPicture(dir.filePath(QStringLiteral("none.svg")), QSize(16, 16)).isNull());
    EXPECT_TRUE(RenderToolPicture(ResourceDir + QStringLiteral("/ActionUndo.svg"), QSize()).isNull());

    TVxImageList list;
    LoadToolPictures(list);
    const int count = list.Count();
    const QImage undo = ListImage(list, 0);
    LoadToolPictures(list);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(ListImage(list, 0), undo);
}

// Review sheet, written only on request: every picture at 24 and 16 pixels, on white and in the
// grey of a disabled button, enlarged three times, in the bar's category order.
TEST(ToolPictureSheet, WritesTheContactSheetWhenAsked) {
    const QString out = qEnvironmentVariable("TERRAVOX_TOOL_PICTURE_SHEET");
    if (out.isEmpty())
        GTEST_SKIP() << "set TERRAVOX_TOOL_PICTURE_SHEET to a PNG file name";
    TVxImageList big(QSize(24, 24)), small(QSize(16, 16));
    LoadToolPictures(big);
    LoadToolPictures(small);
    QStringList names;
    for (const TBarCategory& c : BuiltInLayout().Categories)
        names << c.Items;
    for (const TBarAction& a : BarActions())
        if (!names.contains(a.Name))
            names << a.Name;
    constexpr int Zoom = 3, Columns = 4, CellW = 330, CellH = 24 * Zoom + 22;
    QImage sheet(Columns * CellW, int((names.size() + Columns - 1) / Columns) * CellH, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (int i = 0; i < names.size(); ++i) {
        const TBarAction* a = FindBarAction(names[i]);
        const int x0 = (i % Columns) * CellW + 6, y0 = (i / Columns) * CellH + 4;
        p.setPen(Qt::black);
        p.drawText(x0, y0 + 10, QStringLiteral("%1 %2").arg(a->ImageIndex).arg(a->Name));
        int x = x0;
        for (const TVxImageList* list : {&big, &small})
            for (bool enabled : {true, false}) {
                QImage img = ListImage(*list, a->ImageIndex);
                if (!enabled)
                    img = TVxImageList::GrayImage(img);
                const QSize s = img.size() * Zoom;
                p.drawImage(QRect(QPoint(x, y0 + 14), s), img);
                p.drawImage(x + s.width() + 2, y0 + 14, img);
                x += s.width() + list->ImageSize().width() + 8;
            }
    }
    p.end();
    ASSERT_TRUE(sheet.save(out));
}

} // namespace
