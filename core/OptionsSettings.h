#pragma once
// The program-wide settings in memory: the fields of the options dialog, read directly by
// every subsystem. Keys of terravox.ini carry the same names (see SettingsFile.h).

#include <QString>

struct TOptionsSettings {
    // [Parameters]
    bool FShowSplash = true;
    bool FAlpaBlend = false;
    int FAlpaBlendValue = 255;
    bool FScreenSnap = true;
    bool FUpdateCoords = true;
    bool FFullExpand = true;
    bool FShowKolvo = true;
    int FMethodKolvo = 0;
    bool FShowGrid = false;
    QString FGridLayer = QStringLiteral("Косметический слой");
    QString FOldGridLayer = QStringLiteral("Косметический слой"); // not stored: the layer at load
    QString FCrossStyle = QStringLiteral("Symbol (49, 0, 12)");
    QString FNumberStyle = QStringLiteral("Symbol (31, 0, 8)");
    QString FLabelStyle = QStringLiteral("Font (\"Arial CYR\",0,9,0)");
    double FGridBegX = 0;
    double FGridBegY = 0;
    double FGridStep = 1.0;
    bool FGridScaleEffect = false;
    double FGridScaleMin = 0;
    double FGridScaleMax = 0;
    bool FGridLabel = true;
    int FGridLabelMode = 0;
    int FXYLRound = 2;
    bool FDegrees = false;
    bool FSec = false;
    int FCoordSystem = 0; // 1: displayed X is the map's y (surveyors' axis order)
    // Plan picture size factors: pictures are sized exactly, so 1.0 prints at the stated scale.
    double FWidthKoeff = 1.0;
    double FHeightKoeff = 1.0;
    int FMethod = 0;
    bool FLeftAngles = true;
    double FBaseLineX1 = 0;
    double FBaseLineY1 = 0;
    double FBaseLineX2 = 0;
    double FBaseLineY2 = 0;
    QString FLabelPrefix;
    QString FLabelPostfix;
    bool FAutoUpdate = false;

    // [Settings]
    bool FNumberPoints = true;
    bool FArrows = false;
    bool FCheckPoint = true;
    bool FAllowOverlap = true;
    bool FcbForAll = false;
    bool FShowAreaOrLength = true;
    bool FIntelliLabeling = true;
    bool FcbThroughNumbering = false;
    bool FcbExcludeAdjacent = false;
    int FThroughMethod = 0;
    int FFirstNumber = 1;
    bool FcbQLPanelVisible = true;
    bool FcbQLStatusVisible = true;
    bool FcbQLAutoFind = true;
    bool FcbNumShowCoords = false;
    bool FCheckBoxPointTable = false;
    QString FEditPointTable;
    QString FEditPointNameCol;
    QString FEditPointXCol;
    QString FEditPointYCol;
    bool FPointInObject = true;

    // [Reference]
    QString FRefTable; // default: the program's folder + "reference.tab" (DefaultRefTable)
    int FRefMethod = 1;
    int FRefSecurity = 1;
};

// The settings of this run.
TOptionsSettings& Options();

// The least opacity the program's windows get: 20 % of full. Below it a compositing desktop
// shows nothing of them, and the user cannot find the settings to undo it.
inline constexpr int AlphaBlendMin = 51;
inline constexpr int AlphaBlendMax = 255;
// An opacity that keeps the windows visible: a value no opacity at all (a damaged file) gives
// full opacity, one too faint the least visible one.
int VisibleAlphaBlend(int Value);
