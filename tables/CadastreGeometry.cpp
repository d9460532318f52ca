#include "CadastreGeometry.h"

#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "gislink/MapBasicText.h"
#include "platform/gis/GisDeferred.h"
#include "platform/xml/CadastreDocument.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

using namespace CadastreXml;

namespace {
const QString kPointTable = QStringLiteral("PointTable");

int WholeNumber(const QString& Text) {
    bool ok = false;
    const int n = Text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Texts are cut to their column's width before they are quoted.
QString Quoted(const QString& Text, int Width) {
    return MBString(Text.left(Width));
}

// A number attribute as MyStrToFloat reads it. Coordinates are nearly always plain decimals with
// ".", which it reads whenever the separator of the locale is "." or ","; those are read here
// from the attribute's bytes, without asking the locale for each number.
double NumberAttr(const xmlNode* Node, const char* Name, bool DotRead) {
    if (DotRead && Node)
        for (const xmlAttr* a = Node->properties; a; a = a->next)
            if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), Name) == 0) {
                const xmlNode* t = a->children;
                if (!t || t->next || t->type != XML_TEXT_NODE || !t->content)
                    break;
                const char* text = reinterpret_cast<const char*>(t->content);
                const size_t n = std::strlen(text);
                size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
                if (n == 0 || n > 40)
                    break;
                int digits = 0, dots = 0;
                for (size_t k = i; k < n; ++k) {
                    if (text[k] >= '0' && text[k] <= '9')
                        ++digits;
                    else if (text[k] == '.')
                        ++dots;
                    else
                        digits = -1000;
                }
                if (digits < 1 || dots > 1)
                    break;
                double v = 0;
                const auto [end, ec] = std::from_chars(text + i, text + n, v);
                if (ec != std::errc() || end != text + n)
                    break;
                return text[0] == '-' ? -v : v;
            }
    return MyStrToFloat(Attr(Node, Name), 0);
}

bool LastUnitIs(const xmlNode* Element, bool WithNumber1, const char* Type) {
    const xmlNode* last = LastElement(Element);
    if (!last)
        return false;
    if (WithNumber1 && Attr(last, "SuNmb") != QLatin1String("1"))
        return false;
    return Attr(last, "TypeUnit") == QString::fromUtf8(Type);
}
} // namespace

TCadastreGeometry::TCadastreGeometry(IGisApplication& Gis, IMapBasicApplication& MB,
                                     const TCadastreClassifiers& Classifiers)
    : FGis(Gis), FMB(MB), FClassifiers(Classifiers) {}

QString TCadastreGeometry::ElementName(const char* Name) const {
    return CadastreElementName(DocKind, Name);
}

void TCadastreGeometry::BeginRun() {
    FPointRows.clear();
}

void TCadastreGeometry::PointsTableOpened(const QString& Table, bool Created) {
    TPointRows& rows = FPointRows[Table];
    rows.Complete = Created;
    rows.Count = 0;
    rows.Rows.clear();
    rows.Written.clear();
}

void TCadastreGeometry::SetGlobal(const QString& Name, const QString& Value) {
    FMB.MBGlobals().SetGlobal(Name, Value);
}

void TCadastreGeometry::Send(const QString& Verb) {
    GisPostVerb(FMB, Verb);
}

bool TCadastreGeometry::IsSinglePointElement(const xmlNode* Element, bool BuildingMode) const {
    return BuildingMode && Element && LocalName(Element) == ElementName("Spatial_Element") &&
           LastUnitIs(Element, true, "Точка");
}

bool TCadastreGeometry::IsCircleElement(const xmlNode* Element, bool BuildingMode) const {
    return BuildingMode && Element && LocalName(Element) == ElementName("Spatial_Element") &&
           LastUnitIs(Element, false, "Окружность");
}

bool TCadastreGeometry::IsPolylineObject(const xmlNode* Spatial, bool BuildingMode) const {
    if (!BuildingMode || !Spatial)
        return false;
    for (xmlNode* e = FirstElement(Spatial); e; e = NextElement(e))
        if (IsSinglePointElement(e, true))
            return true;
    return false;
}

int TCadastreGeometry::CompareUnits(const TUnit& A, const TUnit& B, bool KeepDocumentOrder) const {
    if (A.Kind == TUnit::Point) {
        if (KeepDocumentOrder)
            return -1;
        const xmlNode* unitA = A.Ordinate->parent;
        const xmlNode* unitB = B.Ordinate ? B.Ordinate->parent : nullptr;
        for (const char* name : {"Su_Nmb", "SuNmb"})
            if (HasAttr(unitA, name)) {
                const int a = WholeNumber(Attr(unitA, name)), b = WholeNumber(Attr(unitB, name));
                return a < b ? -1 : a > b ? 1 : 0;
            }
        for (const char* name : {"Ord_Nmb", "OrdNmb"})
            if (HasAttr(A.Ordinate, name)) {
                const int a = WholeNumber(Attr(A.Ordinate, name)), b = WholeNumber(Attr(B.Ordinate, name));
                return a < b ? -1 : a > b ? 1 : 0;
            }
        return 0;
    }
    if (A.Kind == TUnit::Line)
        return A.UnitNumber < B.UnitNumber ? -1 : A.UnitNumber > B.UnitNumber ? 1 : 0;
    return 0;
}

void TCadastreGeometry::Coords(xmlNode* Ordinate, QString& XText, QString& YText) const {
    double x = NumberAttr(Ordinate, "X", FDotRead);
    double y = NumberAttr(Ordinate, "Y", FDotRead);
    if (CoordOrder == 1)
        std::swap(x, y);
    XText = ExponentText(x);
    YText = ExponentText(y);
}

void TCadastreGeometry::BuildGeometry(const QString& Table, const QString& Points, const QString& Row,
                                      bool KeepDocumentOrder, bool BuildingMode, const QString& FileRef,
                                      xmlNode* Contours, xmlNode* Spatial) {
    FPoints = Points;
    FFileRef = FileRef;
    const QChar separator = LocaleDecimalSeparator();
    FDotRead = separator == QLatin1Char('.') || separator == QLatin1Char(',');
    const bool polyline = IsPolylineObject(Spatial, BuildingMode);
    SetGlobal(QStringLiteral("CurrentObject"), Row);
    SetGlobal(QStringLiteral("CurrentTable"), Table);
    FPolygon = 0;
    Send(polyline ? QStringLiteral("Create PLine WithOut Style") : QStringLiteral("Create Region WithOut Style"));

    // Contours by number, the first of equal numbers kept.
    std::vector<std::pair<int, xmlNode*>> contours;
    const QByteArray spatialName = ElementName("Entity_Spatial").toLatin1();
    if (Spatial) {
        contours.emplace_back(1, Spatial);
    } else if (Contours) {
        for (xmlNode* c = FirstElement(Contours); c; c = NextElement(c)) {
            xmlNode* es = Child(c, spatialName.constData());
            if (!es)
                continue;
            const QByteArray pp = ElementName("Number_PP").toLatin1();
            const QByteArray rec = ElementName("Number_Record").toLatin1();
            const QString text = HasAttr(c, pp.constData()) ? Attr(c, pp.constData()) : Attr(c, rec.constData());
            bool ok = false;
            const int number = text.trimmed().toInt(&ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' - недопустимое целое значение").arg(text));
            auto at = std::lower_bound(contours.begin(), contours.end(), number,
                                       [](const auto& a, int n) { return a.first < n; });
            if (at == contours.end() || at->first != number)
                contours.insert(at, {number, es});
        }
    }

    const QString elementName = ElementName("Spatial_Element");
    const QString typeAttr = ElementName("Type_Unit");
    const QByteArray typeName = typeAttr.toLatin1();
    const QByteArray numberName = ElementName("Su_Nmb").toLatin1();
    for (const auto& [number, es] : contours) {
        for (int pass = 0; pass < 2; ++pass)
            for (xmlNode* element = FirstElement(es); element; element = NextElement(element)) {
                if (LocalName(element) != elementName || IsCircleElement(element, BuildingMode) != (pass == 1))
                    continue;
                const bool keep = KeepDocumentOrder || ((DocKind == 4 || DocKind == 6) && ParcelType == 2);
                bool skipLast = DocKind >= 3;
                if (BuildingMode && DocKind >= 3)
                    skipLast = !IsSinglePointElement(element, true);
                const int count = ElementCount(element);
                const int read = skipLast && count > 1 ? count - 1 : count;
                std::vector<TUnit> units;
                bool hasPoints = false, hasLines = false;
                int i = 0;
                for (xmlNode* u = FirstElement(element); u && i < read; u = NextElement(u), ++i) {
                    if (CheckCancelled)
                        CheckCancelled();
                    const QString type = Attr(u, typeName.constData());
                    TUnit unit;
                    xmlNode* ord = ChildAny(u, "Ordinate");
                    if (type == QStringLiteral("Точка")) {
                        hasPoints = true;
                        if (!ord)
                            continue;
                        unit.Kind = TUnit::Point;
                        unit.Ordinate = ord;
                    } else if (type == QStringLiteral("Линия")) {
                        hasLines = true;
                        xmlNode* next = ord ? NextElement(ord) : nullptr;
                        if (!next || QualifiedName(next) != QLatin1String("Ordinate"))
                            continue;
                        unit.Kind = TUnit::Line;
                        unit.Ordinate = ord;
                        unit.Second = next;
                        unit.UnitNumber = WholeNumber(Attr(u, numberName.constData()));
                    } else if (type == QStringLiteral("Окружность")) {
                        if (!ord)
                            continue;
                        unit.Kind = TUnit::Circle;
                        unit.Ordinate = ord;
                        unit.Second = ChildAny(u, "R");
                    } else {
                        continue;
                    }
                    // Binary search; an equal unit already listed wins.
                    int low = 0, high = int(units.size()) - 1;
                    bool found = false;
                    while (low <= high) {
                        const int mid = (low + high) / 2;
                        const int c = CompareUnits(units[mid], unit, keep);
                        if (c < 0) {
                            low = mid + 1;
                        } else {
                            high = mid - 1;
                            if (c == 0) {
                                found = true;
                                low = mid;
                            }
                        }
                    }
                    if (!found)
                        units.insert(units.begin() + low, unit);
                }
                if (hasPoints) {
                    if (polyline || units.size() > 2) {
                        SetGlobal(QStringLiteral("CurrentPolygon"), QString::number(++FPolygon));
                        FPoint = 0;
                        for (const TUnit& u : units)
                            AddPointNode(u.Ordinate);
                    } else if (Log) {
                        Log(QStringLiteral("Предупреждение: обнаружен контур с количеством точек менее 3 - данный "
                                           "контур не создан в геообъекте"));
                    }
                }
                if (hasLines) {
                    if (units.size() > 1) {
                        SetGlobal(QStringLiteral("CurrentPolygon"), QString::number(++FPolygon));
                        FPoint = 0;
                        AddPointNode(units.front().Ordinate);
                        for (size_t k = 0; k + 1 < units.size(); ++k)
                            AddPointNode(units[k].Second);
                    } else if (Log) {
                        Log(QStringLiteral("Предупреждение: обнаружен контур с количеством линий менее 2 - данный "
                                           "контур не создан в геообъекте"));
                    }
                }
                for (const TUnit& u : units)
                    if (u.Kind == TUnit::Circle)
                        AddCircleNode(u.Ordinate, u.Second);
            }
    }
    if (FPolygon < 1) {
        Send(QStringLiteral("Delete Object"));
        return;
    }
    if (!polyline)
        Send(QStringLiteral("ReConvertRegion"));
    Send(QStringLiteral("Update Object"));
}

void TCadastreGeometry::AddPointNode(xmlNode* Ordinate) {
    if (CheckCancelled)
        CheckCancelled();
    SetGlobal(QStringLiteral("CurrentPoint"), QString::number(++FPoint));
    QString x, y;
    Coords(Ordinate, x, y);
    SetGlobal(QStringLiteral("CoordsOfPointX"), x);
    SetGlobal(QStringLiteral("CoordsOfPointY"), y);
    Send(QStringLiteral("Add Point"));
    if (FPoints.isEmpty())
        return;

    const QByteArray numName = ElementName("Num_Geopoint").toLatin1();
    QString number = Attr(Ordinate, numName.constData());
    if (!HasAttr(Ordinate, numName.constData()))
        number = Attr(Ordinate->parent, ElementName("Su_Nmb").toLatin1().constData());
    // Cut to the column before both the lookup and the write, so a long number is found again.
    number = number.left(15);
    const double mt = NumberAttr(Ordinate, ElementName("Delta_Geopoint").toLatin1().constData(), FDotRead);
    const QString monument = FClassifiers.Lookup(
        TCadastreClassifiers::GeopointZacrep, Attr(Ordinate, ElementName("Geopoint_Zacrep").toLatin1().constData()));
    const QString points = MBName(FPoints);
    const QString assignments = QStringLiteral("Номер=") + MBString(number) + QStringLiteral(",X=") + x +
                                QStringLiteral(",Y=") + y + QStringLiteral(",Mt=") + FloatToDotStr(mt) +
                                QStringLiteral(",Закреп=") + Quoted(monument, 254) + QStringLiteral(",ФайлДок=") +
                                Quoted(FFileRef, 254);
    // The lookup compares the number without letter case and the coordinates as the texts give
    // them (equal texts, equal numbers; the texts are of one fixed form).
    TPointRows& known = FPointRows[FPoints];
    const QString key = number.toCaseFolded() + QChar(1) + x + QChar(1) + y;
    // Most points recur with the same values and send nothing: the insert is made only when sent.
    const auto insert = [&] {
        const QString values = MBString(number) + QLatin1Char(',') + x + QLatin1Char(',') + y + QLatin1Char(',') +
                               FloatToDotStr(mt) + QLatin1Char(',') + Quoted(monument, 254) + QLatin1Char(',') +
                               Quoted(FFileRef, 254);
        FGis.Do(QStringLiteral("INSERT INTO ") + points + QStringLiteral(" (Номер,X,Y,Mt,Закреп,ФайлДок) VALUES (") +
                values + QLatin1Char(')'));
    };
    if (const auto at = known.Rows.constFind(key); at != known.Rows.constEnd()) {
        QString& written = known.Written[key];
        // The same values again: the row and its point object are as this update would leave them.
        if (written == assignments)
            return;
        written = assignments;
        const QString row = QString::number(at.value());
        FGis.Do(QStringLiteral("UPDATE ") + points + QStringLiteral(" SET ") + assignments +
                QStringLiteral(" WHERE RowID = ") + row);
        SetGlobal(QStringLiteral("CurrentPointTable"), FPoints);
        SetGlobal(QStringLiteral("CurrentPointObject"), row);
        Send(QStringLiteral("UpdatePointObject"));
        return;
    }
    if (known.Complete) {
        insert();
        const int row = ++known.Count;
        known.Rows.insert(key, row);
        known.Written.insert(key, assignments);
        SetGlobal(QStringLiteral("CurrentPointTable"), FPoints);
        SetGlobal(QStringLiteral("CurrentPointObject"), QString::number(row));
        Send(QStringLiteral("UpdatePointObject"));
        return;
    }
    FGis.Do(QStringLiteral("SELECT * FROM ") + points + QStringLiteral(" WHERE Номер = ") + MBString(number) +
            QStringLiteral(" And X = ") + x + QStringLiteral(" And Y = ") + y +
            QStringLiteral(" INTO PointTable NOSELECT"));
    try {
        const int found = FGis.Eval(QStringLiteral("TableInfo(PointTable, 8)")).trimmed().toInt();
        if (found < 1) {
            insert();
            const QString row = FGis.Eval(QStringLiteral("TableInfo(") + points + QStringLiteral(", 8)")).trimmed();
            known.Rows.insert(key, row.toInt());
            known.Written.insert(key, assignments);
            SetGlobal(QStringLiteral("CurrentPointTable"), FPoints);
            SetGlobal(QStringLiteral("CurrentPointObject"), row);
        } else {
            FGis.Do(QStringLiteral("UPDATE PointTable SET ") + assignments + QStringLiteral(" WHERE RowID = 1"));
            SetGlobal(QStringLiteral("CurrentPointTable"), kPointTable);
            SetGlobal(QStringLiteral("CurrentPointObject"), QStringLiteral("1"));
        }
        Send(QStringLiteral("UpdatePointObject"));
    } catch (...) {
        FGis.Do(QStringLiteral("Close Table PointTable"));
        throw;
    }
    FGis.Do(QStringLiteral("Close Table PointTable"));
}

void TCadastreGeometry::AddCircleNode(xmlNode* Centre, xmlNode* R) {
    if (CheckCancelled)
        CheckCancelled();
    QString x, y;
    Coords(Centre, x, y);
    SetGlobal(QStringLiteral("CoordsOfPointX"), x);
    SetGlobal(QStringLiteral("CoordsOfPointY"), y);
    const double r = R ? MyStrToFloat(Text(R), 0) : 0.03;
    SetGlobal(QStringLiteral("Radius"), ExponentText(r));
    Send(QStringLiteral("Add Circle"));
}
