#pragma once
// A plan of one parcel of many points, for tests that compare two ways of importing it.

#include "Kpt10Parts.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>

// kpt10 with its parcel's ring replaced by Count points on a circle, each coordinate with more
// digits than a double holds, errors of many forms, numbers that need quoting.
inline QByteArray ManyPointsDocument(int Count) {
    const TKpt10 kpt = ReadKpt10(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kpt10.xml"));
    EXPECT_TRUE(kpt.Opened);
    const char* const errors[] = {"0.1", "0.123456789012345678", "0", "2.5e-3", "1000000.0000001", "0,3"};
    QRandomGenerator random(115);
    QByteArray units;
    QByteArray first;
    for (int k = 1; k <= Count; ++k) {
        const double angle = 2 * M_PI * k / Count;
        const double radius = 100 + random.generateDouble();
        const QByteArray x = QByteArray::number(512345.0 + radius * std::cos(angle), 'f', 13);
        const QByteArray y = QByteArray::number(-2198765.0 + radius * std::sin(angle), 'f', 13);
        const QByteArray number = k % 11 == 0 ? "н&quot;" + QByteArray::number(k) + "&quot;" : QByteArray::number(k);
        const QByteArray unit = "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" + QByteArray::number(k) +
                                "\"><Ordinate X=\"" + x + "\" Y=\"" + y + "\" OrdNmb=\"" + QByteArray::number(k) +
                                "\" NumGeopoint=\"" + number + "\" DeltaGeopoint=\"" + errors[k % 6] + "\"" +
                                (k % 5 == 0 ? QByteArray(" GeopointZacrep=\"00001\"") : QByteArray()) +
                                "/></SpelementUnit>";
        units += unit;
        if (k == 1)
            first = unit;
    }
    QByteArray parcel = kpt.Parcel12();
    const qsizetype from = parcel.indexOf("<SpelementUnit");
    const qsizetype to = parcel.lastIndexOf("</SpelementUnit>") + qsizetype(sizeof("</SpelementUnit>") - 1);
    parcel.replace(from, to - from, units + first);
    QByteArray doc = kpt.Doc;
    return doc.replace(kpt.From, kpt.To - kpt.From, parcel);
}

