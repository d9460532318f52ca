#pragma once
// The tab "Смежные участки" of the specified parcel and unified land use pages, and the dialog
// that edits one neighbour. Both are thin views over NeighbourModel.h.
//
//     auto* box = new TNeighbourListBox(Model.Neighbours, Tabs);   // a page's tab
//     box->ShowRows();                                              // after the page loaded
//
//     TFormAddRelatedParcel4& d = FormAddRelatedParcel4();
//     d.OpenForRecord(rmAdd, List, PointId);    // rmEdit: List, PointId, NeighbourId
//     d.Execute();                               // OK wrote and posted the row

#include "NeighbourModel.h"

#include "cadastre/PartyDialogs.h"

class QLabel;
class QTableWidget;
class TTextGridBox;

class TFormAddRelatedParcel4 : public TFormRecordOf<TNeighbourRecord> {
    Q_OBJECT
public:
    explicit TFormAddRelatedParcel4(QWidget* Parent = nullptr);

    QLineEdit *EditNumber, *EditNameRight;
    TTextGridBox* Owners; // grid GridOwner, buttons ButtonAdd, ButtonEdit, ButtonDelete

    void OpenForRecord(int Mode, TNeighbourList& List, int PointId, int NeighbourId = 0, bool TemplateMode = false);
    // OK: an owner cell still being typed is taken first.
    void ButtonOKClick();
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

TFormAddRelatedParcel4& FormAddRelatedParcel4();

// The boundary points (editable grid GridDef) and the neighbours of the current point
// (read-only grid GridRP), each with "Добавить", "Изменить" and "Удалить".
class TNeighbourListBox : public QWidget {
    Q_OBJECT
public:
    TNeighbourListBox(TNeighbourList& List, QWidget* Parent);

    QTableWidget *GridDef, *GridRP;
    QPushButton *ButtonAddDef, *ButtonEditDef, *ButtonDeleteDef;
    QPushButton *ButtonAddRP, *ButtonEditRP, *ButtonDeleteRP;

    // Appends a point and starts typing its designation.
    void ButtonAddDefClick();
    void ButtonEditDefClick();
    // After "Удалить запись?": the point with its neighbours.
    void ButtonDeleteDefClick();
    // The neighbour dialog for the current point.
    void ButtonAddRPClick();
    void ButtonEditRPClick();
    void ButtonDeleteRPClick();
    void GridRPDblClick();

    // Id of the point row that is current; 0 when the list is empty.
    int CurrentPointId() const;
    // Shows the model again (after a load), keeping the current point when it still exists.
    void ShowRows();

private:
    void ShowNeighbours();
    void UpdateButtons();
    void PointChanged(int Row, int Column);
    int CurrentNeighbourId() const;
    TNeighbourList& FList;
    int FCurrentPointId = 0;
};
