#pragma once
// Cadastral extracts: the parcel's border read from the extract's XML (or from the XML inside a
// ZIP archive) into numbered points and borders, one packet per contour, and the rings walked
// from them.

#include "platform/xml/SafeXml.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>

struct TExtractPoint {
    double X = 0; // as the cadastre writes it: north
    double Y = 0; // east
};

struct TExtractBorder {
    int Point1 = 0;
    int Point2 = 0;
};

// The points (by unit number) and borders of one contour of the parcel.
struct TExtractPacket {
    QHash<int, TExtractPoint> Points;
    QVector<TExtractBorder> Borders;
};

// One ring of the walk: the point numbers in border order, and their map coordinates (the
// document's X and Y in the program's coordinate order) for the points found.
struct TExtractRing {
    QVector<int> Numbers;
    QVector<double> MapX;
    QVector<double> MapY;
};

// The contours of the first parcel in the extract text, read in every layout the cadastre import
// reads: by its Border elements, or walked from its units where it has none; points are numbered
// by their unit's number (by position where a unit has none). Raises with a message when the text
// is no well-formed XML, declares a DTD or holds no border.
// 256 MB: far beyond any extract of one parcel.
extern const SafeXml::TSizeLimit ExtractSizeLimit;

QVector<TExtractPacket> ReadExtractXml(const QByteArray& AXml, const QString& AOrigin,
                                       const SafeXml::TSizeLimit& ALimit = ExtractSizeLimit);
// The same of an extract file: streamed from the file itself, or the first XML entry of a ZIP
// archive; either larger than ALimit is refused before it is read.
QVector<TExtractPacket> ReadExtractFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit = ExtractSizeLimit);

// Every ring of the packet, each walked from its border with the smallest Point1 along Point2.
// A chain ends where no unused border goes on, the ring then running over the points visited so
// far; a border's point missing from the points is skipped. Raises when no ring has three points.
QVector<TExtractRing> WalkExtractRings(const TExtractPacket& APacket);

// Builds one region of every ring of every packet in ATable and answers its RowID.
int BuildExtractRegion(const QVector<TExtractPacket>& APackets, const QString& ATable);

inline const QString ExtractUndoHint = QStringLiteral("Отменить создание объектов по кадастровым выпискам");
