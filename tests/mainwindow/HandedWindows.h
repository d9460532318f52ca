/*
 * Builds the window set a TButtonsForm is constructed from, with every collaborator null except
 * the optional Program. The result is returned by value, so a test can change single fields before
 * constructing the form, as one that needs SystemTray false does.
 */
#pragma once
// The main tool window's collaborators for a test: every one named, none of them there; the test
// then hands those it uses.

#include "mainwindow/ButtonsForm.h"

namespace MainWindowTest {

// Program is stored as a bare pointer, so the caller keeps ownership and must keep it alive while
// the form uses it. Without an argument it is null too.
inline TButtonsFormWindows NoWindows(const IProgramWindows* Program = nullptr) {
    return TButtonsFormWindows{.Program = Program,
                               .CoordsInput = nullptr,
                               .Theodolite = nullptr,
                               .Transform = nullptr,
                               .CoordsForm = nullptr,
                               .ToolWin = nullptr,
                               .ToolWin2 = nullptr,
                               .TeodolitForm2 = nullptr,
                               .PackDlg = nullptr,
                               .MergeDlg = nullptr,
                               .TransformDlg = nullptr,
                               .MasterResponseDlg = nullptr,
                               .ChangeProjDlg = nullptr,
                               .ImportMIFDlg = nullptr,
                               .ExportMIFDlg = nullptr,
                               .LayerInfo = nullptr,
                               .Reference = nullptr,
                               .Reports = nullptr,
                               .FormMP = nullptr,
                               .LineChooser = nullptr,
                               .Automation = nullptr,
                               .DataModule = nullptr,
                               .SystemTray = true};
}

} // namespace MainWindowTest
