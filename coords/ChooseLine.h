#pragma once
// The line chooser: when several lines meet at the picked point, the user picks the base line of
// a line at an angle; the highlighted line is drawn on the map while the dialog is open.

#include "mainwindow/CoordsServices.h"

#include "gislink/MapInfoChannel.h"
#include "mainwindow/Operations.h"

#include <QDialog>
#include <functional>

class QListWidget;
class QPushButton;

class TChooseLine : public QDialog, public IChooseLine {
public:
    explicit TChooseLine(TOperation& AOperation, QWidget* Parent = nullptr);
    ~TChooseLine() override;

    QListWidget* lbLines;
    QPushButton* OKBtn;
    QPushButton* HelpBtn;

    // Leaves the base line in the operation's first section as two nodes.
    void ChooseBaseLine() override;
    void lbLinesClick();
    void ClearLineDrawing();

    // The modal run; tests answer it.
    std::function<int(QDialog& Dialog)> ExecDialog;

    struct TLine {
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    };
    QVector<TLine> FLines;
    TCosmeticRow FLineRow;

private:
    TOperation& FOperation;
};

// Makes a TChooseLine for each step that asks.
class TBaseLineChooser final : public IBaseLineChooser {
public:
    void ChooseBaseLine(TOperation& Operation) override;
};
