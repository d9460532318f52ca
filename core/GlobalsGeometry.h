#pragma once
// Plane geometry helpers of the unit Globals.
//
// Plane map coordinates: x to the east, y to the north. A bearing is measured clockwise from
// north (+y) in [0, 2π); a math angle counter-clockwise from +x. Angles are in radians unless
// a name says degrees. Points come back through X, Y out-parameters, which keep their values
// whenever a function returns 0. A floating-point failure never leaves as NaN or infinity:
// the functions that report success return 0, the others throw EMathError.

#include "SelectionTypes.h"

// P1 and P3 lie on the same side of P2 in both coordinates (zero counts as the same side).
bool OneRay(double x1, double y1, double x2, double y2, double x3, double y3);

// Crossing of the infinite lines P1P2 and P3P4; 0 for parallel lines.
int CrossPoint(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
               double& X, double& Y);

// Foot of the perpendicular from P0 onto the line P1P2; 0 when P1 = P2.
int PerpendicularCrossPoint(double x1, double y1, double x2, double y2, double x0, double y0, double& X,
                            double& Y);

// Foot of the perpendicular from P1 onto the line through P0 parallel to P1P2; 0 when P1 = P2.
int PerpendicularLength(double x1, double y1, double x2, double y2, double x0, double y0, double& X,
                        double& Y);

// Bearing of the vector (DX, DY) in [0, 2π); 0 for the zero vector.
double GetDirectAngle(double DX, double DY);

// Bearing to math angle and back, for A in [0, 2π].
double GetRealAngle(double A);

// A in [0, 2π] brought into (−π, π].
double GetAnotherRealAngle(double A);

// P0 moved by Distance in the direction of the base line P1P2 (taken towards increasing x)
// turned counter-clockwise by Angle; 0 on a floating-point failure.
int GetXYWithDAngle(double x1, double y1, double x2, double y2, double x0, double y0, double Distance,
                    double Angle, double& X, double& Y);

// The point at |Distance| from P1 towards P2. xU, yU take no part. Throws EMathError when
// P1 = P2.
int GetXYWithD(double x1, double y1, double x2, double y2, double xU, double yU, double Distance, double& X,
               double& Y);

// Crossing of the base line P1P2 with the line through P3 in the construction direction of
// Angle; 0 on a floating-point failure.
int AngleCrossPoint(double x1, double y1, double x2, double y2, double x3, double y3, double Angle, double& X,
                    double& Y);

// Foot of the perpendicular from P onto the line through R in the construction direction of
// Angle over the base line P1P2; 0 on a floating-point failure.
int AngleCrossLength(double x1, double y1, double x2, double y2, double xP, double yP, double xR, double yR,
                     double Angle, double& X, double& Y);

// Angle between the lines P1P2 and P2P3 in degrees, in (0, 180] when P3 lies above the line
// P1P2 (right of it when P1P2 is vertical), in [−180, 0) otherwise; 0 for a zero-length side.
double GetAngleOnXY(double x1, double y1, double x2, double y2, double x3, double y3);

// Signed angle at P2 from the ray P2→P1 to the ray P2→P3, in degrees in [−180, 180).
double TurnAngleDegrees(double x1, double y1, double x2, double y2, double x3, double y3);

// Number of crossings between non-adjacent sides within each section of the selected object
// at 1-based position ObjectNumber; 0 for a position outside the selection.
int IsLinesCross(int ObjectNumber);

// Signed area of a closed ring, positive when it runs counter-clockwise.
double RingArea(const TMyPoints& Points);
