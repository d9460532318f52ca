#pragma once
// The kpt10.xml import fixture as tests build their documents from it: its text, its parcel ":12",
// and a small parcel ":11" to put before it.

#include <QByteArray>
#include <QFile>
#include <QString>

struct TKpt10 {
    bool Opened = false;
    QByteArray Doc;
    // The span of the parcel ":12" in Doc, its end tag included (From -1: not found).
    qsizetype From = -1, To = -1;
    QByteArray Parcel12() const { return Doc.mid(From, To - From); }
};

inline TKpt10 ReadKpt10(const QString& Path) {
    TKpt10 k;
    QFile source(Path);
    k.Opened = source.open(QIODevice::ReadOnly);
    k.Doc = source.readAll();
    k.From = k.Doc.indexOf("<Parcel CadastralNumber=\":12\"");
    k.To = k.Doc.indexOf("</Parcel>", k.From) + qsizetype(sizeof("</Parcel>") - 1);
    return k;
}

// A parcel of three points and the first again, none of them the fixture's.
inline const QByteArray Kpt10Parcel11 =
    "<Parcel CadastralNumber=\":11\" State=\"06\"><Name>01</Name><EntitySpatial EntSys=\"ID1\"><SpatialElement>"
    "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"300\" Y=\"300\" NumGeopoint=\"31\"/></SpelementUnit>"
    "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><Ordinate X=\"330\" Y=\"300\" NumGeopoint=\"32\"/></SpelementUnit>"
    "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\"><Ordinate X=\"330\" Y=\"330\" NumGeopoint=\"33\"/></SpelementUnit>"
    "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"300\" Y=\"300\" NumGeopoint=\"31\"/></SpelementUnit>"
    "</SpatialElement></EntitySpatial></Parcel>";
