/*
 * Helpers for tests of schema-04 plan pages: they locate fixtures, reach a plan's section as its
 * concrete page type, fill a new parcel, and turn what a page does into text to compare. A refusal
 * becomes the control's name and message, and a save becomes the XML it wrote. They keep no state
 * between calls, but fixture paths depend on the TERRAVOX_FIXTURES environment variable.
 */
#pragma once

#include "tests/common/FileBytes.h"
#include "cadastre/BoundaryPlan.h"
#include "cadastre4/Annex4Pages.h"
#include "cadastre4/Document4Page.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/Title4Page.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <functional>

inline QString Plan4Fixture(const QString& Name) {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre4/") + Name;
}



// "ControlName|message" of the EControlException the action raises; empty when none.
inline QString Failure(const std::function<void()>& Action) {
    // Other exception types pass through to the test, so an unexpected failure is not taken for a
    // refusal.
    try {
        Action();
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

template <class T> T& Page(const TBoundaryPlan& Plan, const char* Field) {
    // The cast is to a reference, so a section of another type throws std::bad_cast instead of
    // giving a null pointer.
    return dynamic_cast<T&>(*Plan.Section(QString::fromLatin1(Field)));
}

// The element the page writes under a bare root, as text without the declaration.
inline QString Written(TPageModel& Page, bool Template = false) {
    // The result keeps the root's own tag, so expected texts must include R around the page's
    // element.
    TXmlDocument out(QStringLiteral("R"));
    TSaveContext c;
    c.TemplateMode = Template;
    Page.SaveToXml(out.Root(), c);
    const QByteArray b = out.ToBytes();
    return QString::fromUtf8(b.mid(b.indexOf("<R")).trimmed());
}

// A new parcel's page with what it asks for: a triangle in the coordinate system "ID_1".
inline void FillNewParcel(TNewParcel4Page& P) {
    P.Block.Text = QStringLiteral("50:01:0000001");
    P.SetIdentifyingText(QStringLiteral(":ЗУ1"));
    P.Area.Area.Text = QStringLiteral("1200");
    P.Area.Innc.Text = QStringLiteral("12");
    P.Address.FOKATO = QStringLiteral("46421000000");
    P.Address.FKLADR = QStringLiteral("5000000000000");
    P.Address.FRegion = QStringLiteral("50");
    P.Address.FOther = QStringLiteral("д. Липки, уч. 5");
    P.UtilizationCode = QStringLiteral("141001000000");
    // The fourth point repeats the first, with the same number 1, to close the ring. Host only
    // wraps the geometry, as LoadFromXml is handed the parent of Entity_Spatial.
    const TXmlDocument geo = TXmlDocument::Parse(
        R"(<Host><Entity_Spatial Ent_Sys="ID_1"><Spatial_Element>)"
        R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="100.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
        R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="100.50" Y="10.25" Num_Geopoint="2"/></Spelement_Unit>)"
        R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="120.00" Y="20.00" Num_Geopoint="3"/></Spelement_Unit>)"
        R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="100.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
        R"(</Spatial_Element></Entity_Spatial></Host>)");
    P.Geo().LoadFromXml(geo.Root());
}
