#pragma once
// The coordinate transformation wizard: tables (a folder tree, files, open tables) or the
// selected objects; the six parameters typed, computed from four control points or loaded from a
// ".key" file, control points picked on the map; then the run of TTransformRun.

#include "BatchWizard.h"
#include "TransformRun.h"
#include "mainwindow/OperationWindows.h"

#include <array>

class TStateMachine;
struct TFieldTable;

// The parameters of the second step, each read by its kind and refused in the wizard's words.
const TFieldTable& TransformFields();

class QAction;
class QMenu;
class QStandardItemModel;
class QTableView;
class QToolButton;
class TAngleEdit;
class TTransformBoundsDialog;

class TTransformDlg final : public TBatchWizard, public ITransformDlg, public ITransformWizard {
    Q_OBJECT
public:
    explicit TTransformDlg(QWidget* Parent = nullptr);
    ~TTransformDlg() override;
    // The main tool window's state machine, which takes the map picks into the grid; nullptr
    // while it does not exist.
    void SetMachine(TStateMachine* AMachine) { FMachine = AMachine; }
    TStateMachine* Machine() const { return FMachine; }

    // IBatchWizard (both bases)
    void ShowForOperation(int ATag) override { TBatchWizard::ShowForOperation(ATag); }
    bool Visible() const override { return TBatchWizard::Visible(); }

    // ITransformDlg
    void UpdateSelectionSource() override;
    bool PickPointDown() const override;

    // ITransformWizard: what a map click in the pick step writes into the grid.
    int SelectedColumn() const override;
    void SetSelectedColumn(int AColumn) override;
    void EditRow() override;
    void SetField(TControlPointField AField, double AValue) override;
    void PostRow() override;
    bool AtEnd() const override;
    void NextRow() override;

    // Handlers, by their designed names.
    void ButtonCalcClick();
    void SpeedButtonPickPointClick();
    void SpeedButtonClearClick();
    void SpeedButtonOpenClick();
    void SpeedButtonSaveClick();
    void GridMainEnter();
    void GridMainExit();

    // The grid's four rows as control points, and back.
    TControlPoints ControlPoints() const;
    void SetControlPoints(const TControlPoints& P);
    // The current row of the grid (0-based).
    int CurrentRow() const;

    // The bounds dialog, made on first need and kept for the program's life.
    TTransformBoundsDialog* BoundsDialog();
    bool HasBoundsDialog() const { return FBounds != nullptr; }
    TTransformRun& Run() { return FRun; }

    // Controls by their designed names.
    QRadioButton* RadioButton4;
    QWidget* PageParams;
    TAngleEdit* AngleEdit;
    QLineEdit* edScale;
    QLineEdit* edDX;
    QLineEdit* edDY;
    QLineEdit* edOx;
    QLineEdit* edOy;
    QCheckBox* CheckBoxTransformCopy;
    QStandardItemModel* cdsMain;
    QTableView* GridMain;
    QPushButton* ButtonCalc;
    QToolButton* SpeedButtonPickPoint;
    QToolButton* SpeedButtonClear;
    QToolButton* SpeedButtonOpen;
    QToolButton* SpeedButtonSave;
    QAction* ActionOpenKey;
    QAction* ActionSaveKey;
    QMenu* PopupMenuGrid;
    QWidget* PanelMap;

protected:
    bool OwnInputsFilled() const override { return true; }
    void CheckOwnInputs() override;
    void CheckPage(int Index) override;
    bool PageFilled(int Index) const override;
    void OnShowOwn() override;
    void RunWorker(const QList<TBatchItem>& Items) override;

private:
    void PageChanged(int Index);
    void FocusChanged(QWidget* Old, QWidget* Now);
    bool InGrid(const QWidget* W) const;
    double Cell(int Row, int Field) const;
    void SetCell(int Row, int Field, double Value);
    // The step-2 texts as parameters; shows the message of the first wrong one and refuses.
    TTransformParams ReadParams();
    void Error(const QString& Text);

    TTransformRun FRun;
    TTransformBoundsDialog* FBounds = nullptr;
    QMetaObject::Connection FFocusConnection;
    bool FInGrid = false;
    // The row being written by a map pick.
    bool FEditing = false;
    std::array<double, 5> FPending{};
    TStateMachine* FMachine = nullptr;
};
