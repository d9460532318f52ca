#pragma once
// Selection fixtures: the objects the selection loader would deliver, as a small text file.
//   unit <GIS area unit>
//   object <kind> <area or length>
//   ring <owner ring, 0 for an outer boundary> <area>
//   <name> <x> <y>            one node per line, map order; the closing copy is added
// Lines starting with "#" are comments.

#include "core/SelectionTypes.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ostream>
#include <stdexcept>

struct TSelectionFixture {
    QString AreaUnit;
    QVector<TSelectedObject> Objects;
};

inline QString GeodataFixture(const QString& Name) {
    return QStringLiteral(GEODATA_FIXTURES "/") + Name;
}

inline void CloseRing(TSelectedObject& O) {
    if (!O.Rings.isEmpty() && !O.Rings.last().isEmpty())
        O.Rings.last() << O.Rings.last().first();
}

inline TSelectionFixture ReadSelectionFixture(const QString& Name) {
    QFile f(GeodataFixture(Name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture missing: " + Name.toStdString());
    TSelectionFixture s;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("unit "))) {
            s.AreaUnit = line.mid(5).trimmed();
            continue;
        }
        const QStringList w = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (w[0] == QLatin1String("object")) {
            if (!s.Objects.isEmpty())
                CloseRing(s.Objects.last());
            TSelectedObject o;
            o.Kind = w[1];
            o.AreaOrLength = w[2].toDouble();
            o.KindNumber = 1;
            s.Objects << o;
        } else if (w[0] == QLatin1String("ring")) {
            TSelectedObject& o = s.Objects.last();
            CloseRing(o);
            o.InPolygon << w[1].toInt();
            o.PAreaOrLength << w[2].toDouble();
            o.Rings << TMyPoints{};
        } else {
            TSelectedObject& o = s.Objects.last();
            TMyPoint p;
            p.Num = w[0];
            p.X = w[1].toDouble();
            p.Y = w[2].toDouble();
            p.ObjectIndex = int(s.Objects.size()) - 1;
            p.RingIndex = int(o.Rings.size()) - 1;
            p.PointIndex = int(o.Rings.last().size());
            o.Rings.last() << p;
        }
    }
    if (!s.Objects.isEmpty())
        CloseRing(s.Objects.last());
    return s;
}

inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}
