#pragma once
// One reader for a coordinate that a document or a file gives as text: read whole, or refused
// with words that name the value as given. Empty and blank texts are no numbers (never 0).

#include <QString>

// The coordinates a cadastral document can hold: the bounds the layer tables are made with.
struct TCoordinateRange {
    double Min = -5000000;
    double Max = 15000000;
};
// A distance between two coordinates of that range, either way: a longer one leaves every map.
inline constexpr TCoordinateRange DistanceRange{-20000000, 20000000};

// Reads Text (nullptr: the value is absent) as MyStrToFloat reads it, either decimal separator
// and blanks around allowed. Answers an empty string when Value holds the number; otherwise the
// refusal's words, beginning with Name: "X отсутствует.", "X = \"abc\" не является числом.",
// "X = 1e400 вне допустимых границ (от -5000000 до 15000000)." Value is then left as it was.
QString ReadCoordinateText(const QString* Text, const QString& Name, double& Value, TCoordinateRange Range = {});
