/*
 * Turns an operation's numeric tag into a page of the construction tool window through a fixed
 * switch, keeping no state and touching no window.
 */
#include "CoordsServices.h"

TToolPage ToolPageForTag(int ATag) {
    switch (ATag) {
    case 20:
        return idExtension;
    case 70:
        return idPartion;
    case 120:
        return idRotatedRect;
    case 130:
        return idOrthogonalRegion;
    case 140:
        return idLineAtAAngle;
    case 150:
        return idChangeAttr;
    case 170:
        return idLineZasechka;
    case 180:
        return idAngleZasechka;
    case 200:
        return idMoveParallel;
    case 210:
        return idRegionPlus;
    case 260:
        return idRotate;
    case 270:
        return idFind;
    case 280:
        return idChangeGeometry;
    case 320:
        return idChangeByPass;
    case 330:
        return idTruncCoords;
    case 350:
        return idBublik;
    case 360:
        return idPicket;
    case 420:
        return idCutMap;
    // Tags match exactly, not by range: 70 gives idPartion, while 71 or 75 ends here.
    default:
        return idNone;
    }
}
