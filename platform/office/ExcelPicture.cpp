// Pictures on a sheet: the drawing part, embedded media and anchors placed by the sheet's
// geometry, so that a picture sits where Top and Left say.

#include "ExcelInternal.h"
#include "OfficeSession.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>

using namespace OfficeXml;

namespace {
// Drawing parts store lengths as whole EMU, 914400 to the inch; with 72 points to the inch that is
// 914400 / 72 = 12700.
constexpr double EmuPerPoint = 12700;

// Extension stays empty until a known signature is found, and ReadImage uses that as its sign of
// an unrecognised file.
struct TImage {
    QByteArray Data;
    QString Extension, ContentType;
    double Width = 0, Height = 0;  // points
};

// The picture's natural size from its own header: pixels and resolution (96 dpi when unset).
TImage ReadImage(const QString& FileName) {
    const QString Native = NativeName(FileName);
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) {
        throw EOfficeError(QStringLiteral("Файл рисунка «%1» не найден или не может быть прочитан.").arg(Native));
    }
    TImage Image;
    Image.Data = File.readAll();
    const QByteArray& D = Image.Data;
    // The cast to quint8 matters where char is signed: byte 0xFF would otherwise widen to
    // 4294967295 instead of 255. There is no bounds check, so callers compare with D.size() first.
    auto U8 = [&](qsizetype I) { return quint32(quint8(D[I])); };
    // Both formats store numbers high byte first: bytes 01 2C give 0x012C = 300.
    auto Be16 = [&](qsizetype I) { return (U8(I) << 8) | U8(I + 1); };
    auto Be32 = [&](qsizetype I) { return (Be16(I) << 16) | Be16(I + 2); };
    double DpiX = 96, DpiY = 96, Px = 0, Py = 0;
    // After the 8-byte signature comes the IHDR chunk: length at 8, type at 12, width at 16,
    // height at 20. The 33 bytes are 8 + 4 + 4 + 13 of data + 4 of checksum.
    if (D.startsWith("\x89PNG\r\n\x1a\n") && D.size() >= 33 && D.mid(12, 4) == "IHDR") {
        Image.Extension = QStringLiteral("png");
        Image.ContentType = QStringLiteral("image/png");
        Px = Be32(16);
        Py = Be32(20);
        // Each chunk is length, type, data and checksum, so the next one starts 12 + Length bytes
        // further on.
        for (qsizetype I = 8; I + 12 <= D.size();) {
            const quint32 Length = Be32(I);
            const QByteArray Type = D.mid(I + 4, 4);
            // The density applies only with unit 1, pixels per metre: 3780 * 0.0254 = 96.012 dpi.
            // With another unit the two numbers give just a pixel shape, and 96 dpi stays.
            if (Type == "pHYs" && Length >= 9 && I + 17 <= D.size() && U8(I + 16) == 1) {
                DpiX = Be32(I + 8) * 0.0254;
                DpiY = Be32(I + 12) * 0.0254;
            }
            // The density chunk has to precede the image data, so the search can stop there; a
            // length larger than the whole file means damaged data.
            if (Type == "IDAT" || Length > quint32(D.size())) break;
            I += 12 + qsizetype(Length);
        }
    } else if (D.startsWith("\xFF\xD8")) {
        Image.Extension = QStringLiteral("jpeg");
        Image.ContentType = QStringLiteral("image/jpeg");
        // Walks the JPEG segments after the two-byte start marker. A segment is FF, a marker byte,
        // then a two-byte length that counts itself but not the marker.
        for (qsizetype I = 2; I + 4 <= D.size();) {
            if (U8(I) != 0xFF) break;
            const quint32 Marker = U8(I + 1);
            // These markers stand alone with no length field, so reading one would take image
            // bytes for a length.
            if (Marker == 0xD8 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) {
                I += 2;
                continue;
            }
            const quint32 Length = Be16(I + 2);
            // The explicit length 5 keeps the closing zero byte in the comparison.
            if (Marker == 0xE0 && I + 18 <= D.size() && D.mid(I + 4, 5) == QByteArray("JFIF\0", 5)) {
                const quint32 Units = U8(I + 11), X = Be16(I + 12), Y = Be16(I + 14);
                // Unit 1 is dots per inch, unit 2 dots per centimetre: 118 * 2.54 = 299.72 dpi.
                // Unit 0 states only a pixel shape and leaves 96.
                if (Units == 1 && X && Y) DpiX = X, DpiY = Y;
                if (Units == 2 && X && Y) DpiX = X * 2.54, DpiY = Y * 2.54;
            }
            // Frame headers carry the size, height before width. C4, C8 and CC lie in the same
            // range but are not frame headers.
            if (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC &&
                I + 9 <= D.size()) {
                Py = Be16(I + 5);
                Px = Be16(I + 7);
                break;
            }
            // The step is at least 2 even for a zero length, so the loop ends on damaged files
            // too.
            I += 2 + Length;
        }
    }
    // One check covers an unknown signature, a size that was never found and a zero density, which
    // would divide by zero below.
    if (Image.Extension.isEmpty() || Px <= 0 || Py <= 0 || DpiX <= 0 || DpiY <= 0) {
        throw EOfficeError(QStringLiteral("Файл «%1» не является рисунком PNG или JPEG.").arg(Native));
    }
    // Pixels over dpi are inches, times 72 points: 300 pixels at 96 dpi give 225 points.
    Image.Width = Px * 72 / DpiX;
    Image.Height = Py * 72 / DpiY;
    return Image;
}

// Rounded to a whole number because the format takes no fractions: 72.5 points become 920750.
QString Emu(double Points) { return QString::number(qint64(std::llround(Points * EmuPerPoint))); }
}  // namespace

// Finds the drawing through the sheet's relations. Without one it returns null, or with Create
// sets up all that a drawing needs: the part, its content type, the relation and the sheet's
// drawing element.
xmlDoc* TExcelWorksheet::Drawing(bool Create) {
    TOfficePackage& P = FBook->Package();
    for (const auto& R : P.Relations(FPart)) {
        if (R.Type == ExcelTypes::Drawing) return P.Xml(P.ResolveTarget(FPart, R.Target));
    }
    if (!Create) return nullptr;
    const QString Part = P.FreePartName(QStringLiteral("xl/drawings/drawing"), QStringLiteral(".xml"));
    // The root declares the xdr and a prefixes that the picture fragments rely on.
    P.Put(Part, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xdr:wsDr xmlns:xdr=\"") +
                    NsXdr + "\" xmlns:a=\"" + NsA + "\"></xdr:wsDr>");
    P.SetOverride(Part, ExcelTypes::DrawingContent);
    const QString Id = P.AddRelation(FPart, ExcelTypes::Drawing, Part);
    xmlNode* Node = NewElement(Root(), "drawing");
    SetAttrNs(Node, "r", NsRel, "id", Id);
    // The schema fixes the order of a worksheet's children, so the element cannot simply be
    // appended.
    InsertInOrder(Root(), Node, WorksheetOrder());
    Touch();
    return P.Xml(Part);
}

// Searches the tree anew on each call, so a handle needs to keep only its id. It throws rather
// than return null, and callers use the result unchecked.
xmlNode* TExcelWorksheet::Anchor(int Id) {
    xmlDoc* Doc = Drawing(false);
    if (Doc) {
        for (xmlNode* A = OfficeXml::Root(Doc)->children; A; A = A->next) {
            if (!IsElement(A, nullptr)) continue;
            xmlNode* Pic = Child(A, "pic");
            xmlNode* Props = Child(Child(Pic, "nvPicPr"), "cNvPr");
            if (Props && Attr(Props, "id").toInt() == Id) return A;
        }
    }
    throw EOfficeError(QStringLiteral("Рисунок %1 на листе «%2» не найден (он удален).").arg(Id).arg(FName));
}

namespace {
// The cell and offset (EMU) holding a point along the rows or the columns.
template <typename TSize>
std::pair<int, qint64> Locate(double Points, TSize SizeOf) {
    // Rows and columns count from 1 here and from 0 in the result. With rows of 15 points, 40
    // falls in the third (30 to 45), giving index 2 and offset 10 * 12700 = 127000.
    double Start = 0;
    for (int I = 1; I < 1048576; ++I) {
        const double Size = SizeOf(I);
        // The strict comparison puts a point on a border into the next cell at offset 0, and
        // passes over hidden rows and columns, whose size is 0.
        if (Points < Start + Size) {
            return {I - 1, qint64(std::llround((Points - Start) * EmuPerPoint))};
        }
        Start += Size;
    }
    return {1048575, 0};
}
}  // namespace

// Writes one position in two forms: as cell and offset in the anchor corners, and as plain EMU in
// the picture's own xfrm. It marks nothing as changed; callers do that.
static void PlaceAnchor(TExcelWorksheet& Sheet, xmlNode* Anchor, double Left, double Top, double Width, double Height) {
    auto Rows = [&](int R) { return Sheet.RowHeight(R); };
    // A pixel is 1/96 inch and a point 1/72, hence 0.75. LeftOf uses the same factor, so a picture
    // placed at LeftOf lands on the column's edge.
    auto Cols = [&](int C) { return Sheet.ColumnPixels(C) * 0.75; };
    auto Set = [&](const char* Corner, double X, double Y) {
        xmlNode* Node = Child(Anchor, Corner);
        const auto [Col, ColOff] = Locate(X, Cols);
        const auto [Row, RowOff] = Locate(Y, Rows);
        SetText(Child(Node, "col"), QString::number(Col));
        SetText(Child(Node, "colOff"), QString::number(ColOff));
        SetText(Child(Node, "row"), QString::number(Row));
        SetText(Child(Node, "rowOff"), QString::number(RowOff));
    };
    Set("from", Left, Top);
    // A template's own pictures may span cells; ours carry their size, which every office suite
    // takes as it stands, whatever width it gives columns the sheet leaves at the default.
    if (Child(Anchor, "to")) Set("to", Left + Width, Top + Height);
    // A one-cell anchor holds its size here, where a two-cell anchor has its "to" corner.
    if (xmlNode* Ext = Child(Anchor, "ext")) {
        SetAttr(Ext, "cx", Emu(Width));
        SetAttr(Ext, "cy", Emu(Height));
    }
    // Extent reads the size back from here and SetAnchorSize the position, so these values must
    // follow the anchor.
    xmlNode* Xfrm = Child(Child(Child(Anchor, "pic"), "spPr"), "xfrm");
    SetAttr(Child(Xfrm, "off"), "x", Emu(Left));
    SetAttr(Child(Xfrm, "off"), "y", Emu(Top));
    SetAttr(Child(Xfrm, "ext"), "cx", Emu(Width));
    SetAttr(Child(Xfrm, "ext"), "cy", Emu(Height));
}

// The image is read and the numbers checked before the package is touched, so a bad file or size
// leaves the workbook as it was. Returns the id by which Anchor finds the picture again.
int TExcelWorksheet::AddPictureAnchor(const QString& FileName, double Left, double Top, double Width, double Height,
                                      bool KeepNaturalSize) {
    const TImage Image = ReadImage(FileName);
    if (KeepNaturalSize) {
        Width = Image.Width;
        Height = Image.Height;
    }
    // Written as a negated "all good" test so that NaN, which fails every comparison, is refused
    // as well.
    if (!(Width > 0 && Height > 0 && Left >= 0 && Top >= 0)) {
        throw EOfficeError(QStringLiteral("Неверные размеры или положение рисунка «%1».").arg(NativeName(FileName)));
    }
    TOfficePackage& P = FBook->Package();
    // Has to precede the search below, since it may be what creates the relation being looked for.
    xmlDoc* Doc = Drawing(true);
    QString DrawingPart;
    for (const auto& R : P.Relations(FPart)) {
        if (R.Type == ExcelTypes::Drawing) DrawingPart = P.ResolveTarget(FPart, R.Target);
    }
    const QString Media = P.FreePartName(QStringLiteral("xl/media/image"), "." + Image.Extension);
    P.Put(Media, Image.Data);
    P.EnsureDefault(Image.Extension, Image.ContentType);
    // The relation belongs to the drawing, not the sheet, because r:embed is resolved against the
    // part that contains it.
    const QString RelId = P.AddRelation(DrawingPart, ExcelTypes::Image, Media);

    // Looks for the highest id in use, starting from 1.
    int Id = 1;
    for (xmlNode* A = OfficeXml::Root(Doc)->children; A; A = A->next) {
        if (!IsElement(A, nullptr)) continue;
        // Pictures, shapes and charts wrap cNvPr in differently named elements, so both levels are
        // walked without checking names.
        for (xmlNode* Kid = A->children; Kid; Kid = Kid->next) {
            for (xmlNode* Nv = Kid->children; Nv; Nv = Nv->next) {
                if (xmlNode* Props = Child(Nv, "cNvPr")) Id = std::max(Id, Attr(Props, "id").toInt());
            }
        }
    }
    // Ids of deleted pictures are not given again, so a handle never finds another picture.
    Id = std::max(Id, FLastPictureId) + 1;
    FLastPictureId = Id;
    // Position and size are zero placeholders that PlaceAnchor fills in. The visible number is one
    // less than the id: id 2 is shown as 1.
    const QByteArray Fragment =
        "<xdr:oneCellAnchor>"
        "<xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
        "<xdr:ext cx=\"0\" cy=\"0\"/>"
        "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" +
        QByteArray::number(Id) + "\" name=\"" + QStringLiteral("Рисунок %1").arg(Id - 1).toUtf8() +
        "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
        "<xdr:blipFill><a:blip r:embed=\"" +
        RelId.toUtf8() +
        "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>"
        "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
    xmlNode* Anchor = ImportFragment(Doc, Fragment);
    xmlAddChild(OfficeXml::Root(Doc), Anchor);
    // Run after attaching, so that the namespaces can be matched with those declared on the
    // drawing's root.
    xmlReconciliateNs(Doc, Anchor);
    PlaceAnchor(*this, Anchor, Left, Top, Width, Height);
    P.Touch(DrawingPart);
    Touch();
    return Id;
}

// Position comes from the xfrm offset, and PlaceAnchor then rewrites corners and sizes together
// from it.
void TExcelWorksheet::SetAnchorSize(int Id, double Width, double Height) {
    if (!(Width > 0 && Height > 0)) throw EOfficeError(QStringLiteral("Неверные размеры рисунка на листе «%1».").arg(FName));
    xmlNode* A = Anchor(Id);
    xmlNode* Xfrm = Child(Child(Child(A, "pic"), "spPr"), "xfrm");
    const double Left = Attr(Child(Xfrm, "off"), "x").toDouble() / EmuPerPoint;
    const double Top = Attr(Child(Xfrm, "off"), "y").toDouble() / EmuPerPoint;
    PlaceAnchor(*this, A, Left, Top, Width, Height);
    // The lambda's empty string is not reached: Anchor has already thrown if the sheet has no
    // drawing.
    FBook->Package().Touch(FBook->Package().ResolveTarget(FPart, [&] {
        for (const auto& R : FBook->Package().Relations(FPart)) {
            if (R.Type == ExcelTypes::Drawing) return R.Target;
        }
        return QString();
    }()));
    Touch();
}

// Relation id and document are taken from the node before it is removed, as both are needed
// afterwards.
void TExcelWorksheet::DeleteAnchor(int Id) {
    xmlNode* A = Anchor(Id);
    TOfficePackage& P = FBook->Package();
    QString DrawingPart;
    for (const auto& R : P.Relations(FPart)) {
        if (R.Type == ExcelTypes::Drawing) DrawingPart = P.ResolveTarget(FPart, R.Target);
    }
    xmlNode* Blip = Child(Child(Child(A, "pic"), "blipFill"), "blip");
    const QString RelId = Blip ? AttrNs(Blip, "embed", NsRel) : QString();
    xmlDoc* Doc = A->doc;
    OfficeXml::Remove(A);
    // The media part goes when nothing else in the drawing uses it.
    if (!RelId.isEmpty() && !Serialize(Doc).contains("\"" + RelId.toUtf8() + "\"")) {
        // The target must be read while the relation still exists.
        const QString Media = P.TargetOf(DrawingPart, RelId);
        P.RemoveRelation(DrawingPart, RelId);
        // InsertSheetCopy duplicates a drawing but shares its media, so another drawing may still
        // show this image. Other relation parts are searched by file name, since their paths are
        // relative.
        bool Shared = false;
        for (const QString& Part : P.Parts()) {
            if (!Part.endsWith(QLatin1String(".rels")) || Part == TOfficePackage::RelsPartOf(DrawingPart)) continue;
            Shared = Shared || P.Bytes(Part).contains(QFileInfo(Media).fileName().toUtf8());
        }
        if (!Shared && !Media.isEmpty()) P.Remove(Media);
    }
    P.Touch(DrawingPart);
    Touch();
}

// ---------------------------------------------------------------------------------------------

TExcelPicture TExcelPictures::Insert(const QString& FileName) {
    OfficeCall();
    // The zero sizes are ignored: the last argument asks for the file's natural size. The corner
    // is that of the active cell.
    const int Id = FSheet->AddPictureAnchor(FileName, FSheet->LeftOf(FSheet->ActiveColumn()),
                                            FSheet->TopOf(FSheet->ActiveRow()), 0, 0, true);
    return TExcelPicture(FSheet, Id);
}

namespace {
// Read from the drawing at each call, so the result follows every resize, and a deleted picture
// throws through Anchor.
double Extent(TExcelWorksheet* Sheet, int Id, const char* Name) {
    xmlNode* Xfrm = Child(Child(Child(Sheet->Anchor(Id), "pic"), "spPr"), "xfrm");
    return Attr(Child(Xfrm, "ext"), Name).toDouble() / EmuPerPoint;
}
}  // namespace

double TExcelPicture::Width() const { return Extent(FSheet, FId, "cx"); }
double TExcelPicture::Height() const { return Extent(FSheet, FId, "cy"); }
void TExcelPicture::Delete() { FSheet->DeleteAnchor(FId); }

TExcelShape TExcelShapes::AddPicture(const QString& FileName, int LinkToFile, int SaveWithDocument, double Left,
                                     double Top, double Width, double Height) {
    OfficeCall();
    // Only embedding is supported, so a request to link, or not to save the image in the book, is
    // refused.
    if (LinkToFile != 0 || SaveWithDocument == 0) {
        throw EOfficeError(QStringLiteral("Рисунок «%1» может быть только встроен в книгу, а не связан с файлом.")
                               .arg(NativeName(FileName)));
    }
    return TExcelShape(FSheet, FSheet->AddPictureAnchor(FileName, Left, Top, Width, Height, false));
}

// Later anchors are drawn over earlier ones, so moving the node changes the stacking. Any command
// but msoSendToBack puts the picture on top.
void TExcelShape::ZOrder(int Command) {
    xmlNode* A = FSheet->Anchor(FId);
    xmlNode* Root = A->parent;
    xmlUnlinkNode(A);
    xmlNode* First = Child(Root, nullptr);
    if (Command == msoSendToBack && First) xmlAddPrevSibling(First, A);
    else xmlAddChild(Root, A);
    // Sets the size it already has, which marks drawing and sheet as changed. The node must be
    // back in the tree by now, as Anchor searches for it.
    FSheet->SetAnchorSize(FId, Width(), Height());
}

// Only stores the flag for the spreadsheet program; SetWidth and SetHeight still change one side
// and leave the other alone.
void TExcelShape::SetLockAspectRatio(int Lock) {
    xmlNode* A = FSheet->Anchor(FId);
    xmlNode* Locks = Child(Child(Child(Child(A, "pic"), "nvPicPr"), "cNvPicPr"), "picLocks");
    if (Locks) SetAttr(Locks, "noChangeAspect", Lock ? QStringLiteral("1") : QStringLiteral("0"));
    FSheet->SetAnchorSize(FId, Width(), Height());
}

double TExcelShape::Width() const { return Extent(FSheet, FId, "cx"); }
double TExcelShape::Height() const { return Extent(FSheet, FId, "cy"); }
void TExcelShape::SetWidth(double Points) { FSheet->SetAnchorSize(FId, Points, Height()); }
void TExcelShape::SetHeight(double Points) { FSheet->SetAnchorSize(FId, Width(), Points); }
