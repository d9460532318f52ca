#include "GlobalsGeometry.h"

#include "Errors.h"
#include "GlobalsFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double HalfPi = std::numbers::pi / 2;

[[noreturn]] void RaiseZeroDivide() {
    throw EMathError(QStringLiteral("Деление на ноль"));
}

[[noreturn]] void RaiseInvalid() {
    throw EMathError(QStringLiteral("Недопустимая операция с плавающей точкой"));
}

// The hardware does not trap, so a NaN or an infinity becomes an exception here.
double Checked(double v) {
    if (std::isnan(v))
        RaiseInvalid();
    if (std::isinf(v))
        throw EMathError(QStringLiteral("Переполнение при операции с плавающей точкой"));
    return v;
}

bool Finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

bool ZeroTo15(double v) {
    return RoundTo(15, v) == 0;
}

bool Between(double v, double a, double b) {
    return std::min(a, b) <= v && v <= std::max(a, b);
}

// GetDirectAngle for arguments known not to be NaN.
double DirectAngle(double DX, double DY) {
    if (DX > 0 && DY != 0)
        return std::atan2(DX, DY);
    if (DX < 0 && DY != 0) {
        // A tiny negative DX would round up to 2π itself; the result stays below it.
        const double r = std::atan2(DX, DY) + TwoPi;
        return r < TwoPi ? r : std::nextafter(TwoPi, 0.0);
    }
    if (DX > 0)
        return HalfPi;
    if (DX < 0)
        return 3 * HalfPi;
    if (DY < 0)
        return Pi;
    return 0;
}

double RealAngle(double A) {
    return A <= HalfPi ? HalfPi - A : 5 * HalfPi - A;
}

double AnotherRealAngle(double A) {
    return A <= Pi ? A : A - TwoPi;
}

// Math angle of the construction direction: the base line P1P2, taken towards increasing x,
// turned counter-clockwise by Angle. A base line parallel to the y axis keeps its own sense
// and turns the same way as every other one, so a nearly vertical line gives nearly the same
// point as an exactly vertical one. NaN when the input is unusable.
double ConstructionAngle(double x1, double y1, double x2, double y2, double Angle) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    if (std::isnan(dx) || std::isnan(dy) || !std::isfinite(Angle))
        return std::nan("");
    double alpha = DirectAngle(dx, dy);
    if (alpha > Pi)
        alpha = DirectAngle(-dx, -dy);
    double theta = std::fmod(alpha - Angle, TwoPi);
    if (theta < 0)
        theta += TwoPi;
    if (theta >= TwoPi)
        theta = 0;
    return AnotherRealAngle(RealAngle(theta));
}

} // namespace

bool OneRay(double x1, double y1, double x2, double y2, double x3, double y3) {
    return (x2 - x1) * (x2 - x3) >= 0 && (y2 - y1) * (y2 - y3) >= 0;
}

int CrossPoint(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
               double& X, double& Y) {
    const double dx1 = x2 - x1;
    const double dy1 = y2 - y1;
    const double dx2 = x4 - x3;
    const double dy2 = y4 - y3;
    const double l = dx1 * dy2 - dx2 * dy1;
    if (l == 0)
        return 0;
    const double c1 = dy1 * x1 - dx1 * y1;
    const double c2 = dy2 * x3 - dx2 * y3;
    const double x = Checked((c2 * dx1 - c1 * dx2) / l);
    const double y = Checked((c2 * dy1 - c1 * dy2) / l);
    X = x;
    Y = y;
    return 1;
}

namespace {
// Foot of the perpendicular from Q onto the line through P with direction (dx, dy).
int FootOnLine(double px, double py, double dx, double dy, double qx, double qy, double& X, double& Y) {
    const double d = dx * dx + dy * dy;
    if (d == 0)
        return 0;
    const double c = dy * px - dx * py;
    const double e = dx * qx + dy * qy;
    const double x = Checked((c * dy + e * dx) / d);
    const double y = Checked((e * dy - c * dx) / d);
    X = x;
    Y = y;
    return 1;
}
} // namespace

int PerpendicularCrossPoint(double x1, double y1, double x2, double y2, double x0, double y0, double& X,
                            double& Y) {
    return FootOnLine(x1, y1, x2 - x1, y2 - y1, x0, y0, X, Y);
}

// The foot lies on the parallel through P0, so its distance from P1 is that of the two lines.
int PerpendicularLength(double x1, double y1, double x2, double y2, double x0, double y0, double& X,
                        double& Y) {
    return FootOnLine(x0, y0, x2 - x1, y2 - y1, x1, y1, X, Y);
}

double GetDirectAngle(double DX, double DY) {
    if (std::isnan(DX) || std::isnan(DY))
        RaiseInvalid();
    return DirectAngle(DX, DY);
}

double GetRealAngle(double A) {
    return Checked(RealAngle(A));
}

double GetAnotherRealAngle(double A) {
    return Checked(AnotherRealAngle(A));
}

int GetXYWithDAngle(double x1, double y1, double x2, double y2, double x0, double y0, double Distance,
                    double Angle, double& X, double& Y) {
    const double gamma = ConstructionAngle(x1, y1, x2, y2, Angle);
    const double x = x0 + Distance * std::cos(gamma);
    const double y = y0 + Distance * std::sin(gamma);
    if (!Finite(x, y))
        return 0;
    X = x;
    Y = y;
    return 1;
}

int GetXYWithD(double x1, double y1, double x2, double y2, double /*xU*/, double /*yU*/, double Distance,
               double& X, double& Y) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double l = Checked(std::sqrt(dx * dx + dy * dy));
    if (l == 0)
        RaiseZeroDivide();
    const double d = std::fabs(Distance);
    double x = 0;
    double y = 0;
    // A nearly vertical line gets X from Y, so that no huge slope enters.
    if (ZeroTo15(dx)) {
        if (dy == 0)
            RaiseZeroDivide();
        y = Checked(y1 + d * dy / l);
        x = Checked(x1 + (dx / dy) * (y - y1));
    } else {
        x = Checked(x1 + d * dx / l);
        y = Checked(y1 + (dy / dx) * (x - x1));
    }
    X = x;
    Y = y;
    return 1;
}

int AngleCrossPoint(double x1, double y1, double x2, double y2, double x3, double y3, double Angle, double& X,
                    double& Y) {
    const double gamma = ConstructionAngle(x1, y1, x2, y2, Angle);
    if (!std::isfinite(gamma))
        return 0;
    const double dx = x2 - x1;
    double x = 0;
    double y = 0;
    if (!ZeroTo15(dx)) {
        const double m = (y2 - y1) / dx;
        const double t = std::tan(gamma);
        if (!Finite(m, t))
            return 0;
        if (ZeroTo15(m - t)) {
            // Parallel: the point of the base line level with P3.
            x = x3;
            y = y1 + m * (x3 - x1);
        } else {
            x = ((y3 - y1) + m * x1 - t * x3) / (m - t);
            y = y1 + m * (x - x1);
        }
    } else {
        // The base line is x = x1.
        x = x1;
        if (ZeroTo15(std::cos(gamma)))
            y = y3; // parallel
        else
            y = y3 + std::tan(gamma) * (x1 - x3);
    }
    if (!Finite(x, y))
        return 0;
    X = x;
    Y = y;
    return 1;
}

int AngleCrossLength(double x1, double y1, double x2, double y2, double xP, double yP, double xR, double yR,
                     double Angle, double& X, double& Y) {
    const double gamma = ConstructionAngle(x1, y1, x2, y2, Angle);
    if (!std::isfinite(gamma))
        return 0;
    const double g = RoundTo(15, gamma);
    double x = 0;
    double y = 0;
    if (g == RoundTo(15, HalfPi) || g == RoundTo(15, -HalfPi)) {
        x = xR;
        y = yP;
    } else if (g == 0 || g == RoundTo(15, -Pi) || g == RoundTo(15, Pi)) {
        x = xP;
        y = yR;
    } else {
        const double t = std::tan(gamma);
        x = ((1 / t) * xP + t * xR + yP - yR) / (t + 1 / t);
        y = yR + t * (x - xR);
    }
    if (!Finite(x, y))
        return 0;
    X = x;
    Y = y;
    return 1;
}

double GetAngleOnXY(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double ux = x2 - x1;
    const double uy = y2 - y1;
    const double vx = x3 - x2;
    const double vy = y3 - y2;
    if ((ux == 0 && uy == 0) || (vx == 0 && vy == 0))
        return 0;
    // The angle between the two lines, defined also for vertical sides and a right angle.
    double phi = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (phi > HalfPi)
        phi -= Pi;
    else if (phi <= -HalfPi)
        phi += Pi;
    bool above = false;
    if (ZeroTo15(ux)) {
        if (uy == 0)
            RaiseZeroDivide();
        above = x3 > x1 + (ux / uy) * (y3 - y1);
    } else {
        above = y3 > y1 + (uy / ux) * (x3 - x1);
    }
    if (above)
        phi = phi > 0 ? phi : phi + Pi;
    else
        phi = phi < 0 ? phi : phi - Pi;
    return Checked(phi * 180 / Pi);
}

double TurnAngleDegrees(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double ax = x1 - x2;
    const double ay = y1 - y2;
    const double bx = x3 - x2;
    const double by = y3 - y2;
    double result = Checked(std::atan2(ax * by - ay * bx, ax * bx + ay * by) * 180 / Pi);
    // Straight on is −180, never +180.
    if (result >= 180)
        result -= 360;
    return result;
}

int IsLinesCross(int ObjectNumber) {
    if (ObjectNumber < 1 || ObjectNumber > SelectedObjects.size())
        return 0;
    const TSelectedObject& object = SelectedObjects[ObjectNumber - 1];
    const bool polyline = object.Kind == KindPolyline;
    int count = 0;
    for (const TMyPoints& p : object.Rings) {
        // Side j joins nodes j − 1 and j; the last node repeats the first. The first side of a
        // ring and every side of a polyline skip the closing side.
        const int n = p.size();
        for (int j = 1; j <= n - 2; ++j) {
            const int s = (j == 1 || polyline) ? 1 : 0;
            for (int k = j + 2; k <= n - 1 - s; ++k) {
                const TMyPoint& a1 = p[j - 1];
                const TMyPoint& a2 = p[j];
                const TMyPoint& b1 = p[k - 1];
                const TMyPoint& b2 = p[k];
                double x = 0;
                double y = 0;
                if (CrossPoint(a1.X, a1.Y, a2.X, a2.Y, b1.X, b1.Y, b2.X, b2.Y, x, y) == 1 &&
                    Between(x, a1.X, a2.X) && Between(x, b1.X, b2.X) && Between(y, a1.Y, a2.Y) &&
                    Between(y, b1.Y, b2.Y))
                    ++count;
            }
        }
    }
    return count;
}

double RingArea(const TMyPoints& Points) {
    double sum = 0;
    for (int i = 0; i + 1 < Points.size(); ++i)
        sum += (Points[i].X + Points[i + 1].X) * (Points[i].Y - Points[i + 1].Y);
    return Checked(-sum / 2);
}
