#pragma once
// The fields of the reference book's dialogs, each declared once with its kind: the dialogs read
// them through ReadField, the list of value paths is written from these tables, and the tests drive
// every field with every bad value of its kind. Inline, so that the list's test needs only core.

#include "core/ValueKinds.h"

// The column entry: the name and type of a GIS column and the value the entry transfers. The
// widths are those the reference table is made with; the table's own column is checked again as
// the entry is written. An entry may have no value.
inline const TFieldTable& RefAddObjectFields() {
    static const TFieldTable Table{
        QStringLiteral("rfmAddObject"),
        {TFieldDecl{QStringLiteral("cbName"), QStringLiteral("NAME"), QStringLiteral("Наименование колонки в MapInfo"),
                    TextSpec(254), {}},
         TFieldDecl{QStringLiteral("edValue"), QStringLiteral("VALUE"), QStringLiteral("Значение"),
                    EmptyAllowed(TextSpec(254)), {}},
         TFieldDecl{QStringLiteral("cbType"), QStringLiteral("TYPE"), QStringLiteral("Тип колонки в MapInfo"),
                    TextSpec(50), {}}}};
    return Table;
}

// The layer entry: the name of a GIS table.
inline const TFieldTable& RefAddLayerFields() {
    static const TFieldTable Table{
        QStringLiteral("rfmAddLayer"),
        {TFieldDecl{QStringLiteral("cbName"), QStringLiteral("NAME"), QStringLiteral("Наименование таблицы в MapInfo"),
                    TextSpec(254), {}}}};
    return Table;
}

// The bounds of the layer tables "Создание карты" makes: coordinates of the layers.
inline const TFieldTable& RefChooseLayersFields() {
    static const TFieldTable Table = [] {
        TFieldTable T{QStringLiteral("rfmChooseLayers"), {}};
        const char* const Bounds[][3] = {{"edMinX", "FMinX", "Минимальный X, м"},
                                         {"edMinY", "FMinY", "Минимальный Y, м"},
                                         {"edMaxX", "FMaxX", "Максимальный X, м"},
                                         {"edMaxY", "FMaxY", "Максимальный Y, м"}};
        for (const auto& b : Bounds)
            T.Fields << TFieldDecl{QLatin1String(b[0]), QLatin1String(b[1]), QString::fromUtf8(b[2]),
                                   PlaneCoordinateSpec(), {}};
        return T;
    }();
    return Table;
}
