/*
 * Turns page-model behaviour into values a test can compare: a refused action becomes one string,
 * a save becomes bare XML text. Geometry goes in as parsed XML through LoadFromXml, and neighbours
 * go in through a record's OpenForRecord and Accept, so test data takes the models' own input
 * paths. The typed accessors cast to references, which makes a page of the wrong type throw
 * instead of yielding null.
 */
#pragma once
// Helpers of the refinement page tests: plans, geodata, failures.

#include "tests/common/FileBytes.h"
#include "cadastre/BoundaryPlan.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/EZ4Model.h"
#include "cadastre4/Specify4Model.h"

#include <QFile>

#include <functional>

namespace SpecifyTest {



// A refusal comes back as "ControlName|Message", a normal return as an empty string. Exceptions
// unrelated to EControlException pass through to the test.
inline QString Failure(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

// What a page writes under a root "R", without the declaration.
inline QString Written(TPageModel& Page, bool Template = false) {
    TXmlDocument out(QStringLiteral("R"));
    TSaveContext c;
    c.TemplateMode = Template;
    Page.SaveToXml(out.Root(), c);
    const QByteArray b = out.ToBytes();
    // Cutting at the first "<R" drops the declaration but keeps the root, so expected texts start
    // with "<R".
    return QString::fromUtf8(b.mid(b.indexOf("<R")).trimmed());
}

// Squares in the plan's first coordinate system, shifted along X; one gives a bare
// Entity_Spatial, several give Contours of the kind's element.
inline void SetSquares(Geo04::TGeodataModel& Geo, QList<int> Shifts, const QString& ContourElement = {},
                       const QString& NameAttr = {}) {
    QString body;
    int n = 0;
    for (int shift : Shifts) {
        const QString s = QString::number(shift);
        // The shift is pasted in front of the decimals: 100 gives X 100.00, 100.50, 100.00 and
        // 100.00 again. The fourth unit repeats point 1 to close the ring.
        QString es = QStringLiteral(R"(<Entity_Spatial Ent_Sys="ID_1"><Spatial_Element>)"
                                    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
                                    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.50" Y="10.25" Num_Geopoint="2"/></Spelement_Unit>)"
                                    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="20.00" Num_Geopoint="3"/></Spelement_Unit>)"
                                    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
                                    R"(</Spatial_Element></Entity_Spatial>)")
                         .arg(s);
        // Several shifts need ContourElement and NameAttr, since empty ones would not form
        // well-formed XML. Contours are numbered from 1.
        if (Shifts.size() > 1)
            es = QStringLiteral("<%1 %2=\"%3\"><Area><Area>105.5</Area><Unit>055</Unit></Area>%4</%1>")
                     .arg(ContourElement, NameAttr, QString::number(++n), es);
        body += es;
    }
    if (Shifts.size() > 1)
        body = QStringLiteral("<Contours>") + body + QStringLiteral("</Contours>");
    const TXmlDocument d = TXmlDocument::Parse((QStringLiteral("<Host>") + body + QStringLiteral("</Host>")).toUtf8());
    Geo.LoadFromXml(d.Root());
}

inline TEncumbrance4 Servitude() {
    TEncumbrance4 e;
    e.Init(Encumbrance4Kinds());
    e.Name.Text = QStringLiteral("Сервитут прохода");
    return e;
}

inline void AddNeighbour(TNeighbourList& List, int Point, const QString& Number, const QString& Right = {},
                         const QString& Owner = {}) {
    TNeighbourRecord r;
    r.OpenForRecord(rmAdd, List, Point);
    r.Number.Text = Number;
    r.NameRight.Text = Right;
    // Without an Owner the record gets no owner row at all.
    if (!Owner.isEmpty())
        r.Owners.Append({Owner, QStringLiteral("г. Москва, ул. Лесная, 3")});
    r.Accept();
}

// Field has to name an existing section, because the result is dereferenced before the cast.
template <class T> T& Page(const TBoundaryPlan& Plan, const char* Field) {
    return dynamic_cast<T&>(*Plan.Section(QString::fromLatin1(Field)));
}

template <class T> T& Added(TChildPage4* Page) {
    return dynamic_cast<T&>(*Page);
}

} // namespace SpecifyTest
