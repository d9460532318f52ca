/*
 * Stands in for two windows so that tests can drive the main tool window without a screen. The
 * tool double holds its distance, length and width as text: setters format a number, getters parse
 * it back, and the page picked by the operation's tag decides which getters answer. Refused text
 * is reported to the coordinates double, and the exception still reaches the caller. The last
 * class wires the two together and puts them into the set of windows.
 */
#pragma once
// The coordinates window and the construction tool window without the windows, for the tests that
// hand them to the main tool window: the page shown and the values of its edits kept.

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "mainwindow/ButtonsForm.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

class TCoordsFormDouble final : public MainWindowTest::TCoordsFormStub {
public:
    // Throws on every call, so a caller always meets the case of no object being selected.
    int SelectedObjectNumber() const override {
        throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
    }
};

class TToolWinDouble final : public MainWindowTest::TToolWinStub {
public:
    // Takes the refusals of the edits; nullptr: none shown.
    ICoordsForm* Coords = nullptr;

    void ShowForOperation(int ATag) override { FPage = ToolPageForTag(ATag); }
    TToolPage Page() const override { return FPage; }
    // Earlier refusals are cleared before the page is looked at, so even a page without a
    // distance, which gives 0, wipes them. After SetDistance(12.5), idRotatedRect reads 0 while
    // idMoveParallel reads the stored text.
    double GetDistance() override {
        if (Coords)
            Coords->ClearCritical();
        switch (FPage) {
        case idExtension:
        case idLineAtAAngle:
        case idMoveParallel:
        case idRegionPlus:
        case idChangeGeometry:
        case idOrthogonalRegion:
            return Read(FDistance, QStringLiteral("Неверно введено расстояние! Повторите ввод."));
        default:
            return 0;
        }
    }
    void SetDistance(double ADistance) override { FDistance = Text(ADistance); }
    double GetRectLength() override {
        if (Coords)
            Coords->ClearCritical();
        return FPage == idRotatedRect
                   ? Read(FLength, QStringLiteral("Неверно введена длина! Повторите ввод."))
                   : 0;
    }
    double GetRectWidth() override {
        if (Coords)
            Coords->ClearCritical();
        return FPage == idRotatedRect
                   ? Read(FWidth, QStringLiteral("Неверно введена ширина! Повторите ввод."))
                   : 0;
    }
    void SetRectLength(double ALength) override { FLength = Text(ALength); }
    void SetRectWidth(double AWidth) override { FWidth = Text(AWidth); }
    double GetActiveAngle() override {
        if (Coords)
            Coords->ClearCritical();
        // The angle is kept as a number, so unlike the distance it has no text to refuse.
        return FPage == idLineAtAAngle || FPage == idRegionPlus || FPage == idRotate ? FAngle : 0;
    }
    void SetActiveAngle(double ADegrees) override { FAngle = ADegrees; }
    bool ExtensionByDistance() const override { return FByDistance; }
    TExtensionDirection ExtensionDirection() const override { return FDirection; }
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override {
        FByDistance = AByDistance;
        FDirection = ADirection;
    }

private:
    // "." whatever the locale, so that the text reads back the same everywhere.
    static QString Text(double Value) { return FloatToDotStr(Value); }
    double Read(const QString& Text, const QString& Refusal) const {
        try {
            return MyStrToFloat(Text);
        } catch (...) {
            if (Coords)
                Coords->AddCritical(Refusal);
            // Rethrown so that the caller stops instead of working on with a made-up number; the
            // message alone would not stop it.
            throw;
        }
    }

    TToolPage FPage = idNone;
    QString FDistance = QStringLiteral("0.00000000");
    QString FLength = QStringLiteral("0");
    QString FWidth = QStringLiteral("0");
    double FAngle = 0;
    bool FByDistance = false;
    TExtensionDirection FDirection = TExtensionDirection::Line;
};

class TCoordsDoubles {
public:
    TCoordsDoubles() { Tool.Coords = &Form; }
    // A copy's Tool would still point at the Form of the source object.
    TCoordsDoubles(const TCoordsDoubles&) = delete;
    TCoordsDoubles& operator=(const TCoordsDoubles&) = delete;

    // The two windows as the program hands them to the main tool window.
    TButtonsFormWindows Windows(TButtonsFormWindows AWindows = MainWindowTest::NoWindows()) {
        // Only these two entries are replaced, and they point into this object, so it must outlive
        // their use.
        AWindows.CoordsForm = &Form;
        AWindows.ToolWin = &Tool;
        return AWindows;
    }

    TCoordsFormDouble Form;
    TToolWinDouble Tool;
};
