#pragma once
// Cadastral extracts: the parcel's border read from the extract's XML (or from the XML inside a
// ZIP archive) into numbered points and borders, one packet per contour, and the rings walked
// from them.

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

// The points (by Ord_Nmb) and borders of one contour of the parcel.
struct TExtractPacket {
    QHash<int, TExtractPoint> Points;
    QVector<TExtractBorder> Borders;
};

// One ring of the walk: the point numbers in border order, and their map coordinates (east,
// north) for the points found.
struct TExtractRing {
    QVector<int> Numbers;
    QVector<double> MapX;
    QVector<double> MapY;
};

// The contours of the first parcel in the extract text, read in every layout the cadastre import
// reads: by its Border elements, or walked from its ordinates where it has none. Raises with a
// message when the text is no well-formed XML, declares a DTD or holds no border.
QVector<TExtractPacket> ReadExtractXml(const QByteArray& AXml, const QString& AOrigin);
// The XML of the extract file: the file itself, or the one XML entry of a ZIP archive.
QByteArray ExtractXmlOfFile(const QString& AFileName);
// Both of the above.
QVector<TExtractPacket> ReadExtractFile(const QString& AFileName);

// Every ring of the packet, each walked from its border with the smallest Point1 along Point2.
// A chain ends where no unused border goes on, the ring then running over the points visited so
// far; a border's point missing from the points is skipped. Raises when no ring has three points.
QVector<TExtractRing> WalkExtractRings(const TExtractPacket& APacket);

// Builds one region of every ring of every packet in ATable and answers its RowID.
int BuildExtractRegion(const QVector<TExtractPacket>& APackets, const QString& ATable);

inline const QString ExtractUndoHint = QStringLiteral("Отменить создание объектов по кадастровым выпискам");
