/*
 * Holds two non-owned window pointers, null until their install functions set them.
 */
#include "DocumentServices.h"

IDocumentWindow* FormMP = nullptr;
IDocumentWindow* FormMainZones = nullptr;

void InstallFormMP(IDocumentWindow* Window) {
    FormMP = Window;
}

void InstallFormMainZones(IDocumentWindow* Window) {
    FormMainZones = Window;
}
