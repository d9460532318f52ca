#pragma once
// The boundary refinement pages of a schema-04 plan over their states (Specify4Model.h,
// EZ4Model.h): the two refinement sections, the specified parcel, the unified land use with
// its entry parcels, and the adjacent parcel with its parts. Child lists mirror the tree as the
// formation pages do (FormParcels4.h).

#include "EZ4Model.h"
#include "FormParcels4.h"

class QRadioButton;
class TNeighbourListBox;

// "Уточнение границ" of one parcel: TFormSpecifyParcel4; of several adjacent parcels:
// TFormSpecifyParcelsApproximal4 (no adjacent parcel list).
class TFormSpecifySection4 : public TFormAbstract, public TChildListHost4 {
    Q_OBJECT
public:
    TFormSpecifySection4(TPageModel& Page, TChildPages4& Children, const QList<const TChildList4*>& Lists,
                         const QString& Name, const QString& NodeCaption, QWidget* Parent);
    TPageModel* Model() const override { return &FPage; }
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FChildren; }
    void UpdateControls() override { RefreshLists(); }
    TChildListPanel4 *ChangeParcels, *EZ, *SpecifyRelatedParcels = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TPageModel& FPage;
    TChildPages4& FChildren;
};

class TFormSpecifyParcel4 : public TFormSpecifySection4 {
    Q_OBJECT
public:
    TFormSpecifyParcel4(TSpecifyParcel4Page& Page, QWidget* Parent);
};

class TFormSpecifyParcelsApproximal4 : public TFormSpecifySection4 {
    Q_OBJECT
public:
    TFormSpecifyParcelsApproximal4(TSpecifyParcelsApproximal4Page& Page, QWidget* Parent);
};

// The edits of the optional areas ("Площадь по ГКН", "Оценка расхождения", minimum, maximum).
struct TSpecifyAreaEdits4 {
    QLineEdit *EditAreaInGKN, *EditDeltaArea, *EditMinArea, *EditMaxArea;
};

// "Уточнение участка".
class TFormExistParcel4 : public TFormChildPage4, public TChildListHost4 {
    Q_OBJECT
public:
    TFormExistParcel4(TExistParcel4Page& Page, QWidget* Parent);
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Parts; }
    TChildPage4* CreateChild(const TChildList4& List, const QString& ChildClass) override;
    void UpdateControls() override;

    QLineEdit *EditBlock, *EditZU, *EditInnerNumbers, *EditArea, *EditAreaInnc;
    TSpecifyAreaEdits4 Areas;
    QPlainTextEdit* MemoNote;
    TChildListPanel4* SubParcels; // "Добавить" with PopupMenuSubParcel
    TNeighbourListBox* Neighbours;

private:
    TExistParcel4Page& FPage;
};

// "Уточнение ЕЗ".
class TFormExistEZ4 : public TFormChildPage4, public TChildListHost4 {
    Q_OBJECT
public:
    TFormExistEZ4(TExistEZ4Page& Page, QWidget* Parent);
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Items; }
    TChildPage4* CreateChild(const TChildList4& List, const QString& ChildClass) override;
    void UpdateControls() override;

    QLineEdit *EditBlock, *EditZU, *EditInnerNumbers, *EditArea, *EditAreaInnc, *EditExistEntryParcel,
        *EditDeleteNumbers;
    TSpecifyAreaEdits4 Areas;
    QPlainTextEdit* MemoNote;
    TChildListPanel4 *SubParcels, *NewEntryParcels, *ExistEZEntryParcels;
    TNeighbourListBox* Neighbours;

private:
    TExistEZ4Page& FPage;
};

// "Новый участок, включаемый в состав ЕЗ".
class TFormNewEntryParcel4 : public TFormChildPage4 {
    Q_OBJECT
public:
    TFormNewEntryParcel4(TNewEntryParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;
    QLineEdit *EditDefinition, *EditArea, *EditAreaInnc;
    QComboBox* ComboBoxName;

private:
    TNewEntryParcel4Page& FPage;
};

// "Уточняемый участок, входящий в состав ЕЗ".
class TFormExistEZEntryParcel4 : public TFormChildPage4 {
    Q_OBJECT
public:
    TFormExistEZEntryParcel4(TExistEZEntryParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;
    QLineEdit *EditNumber, *EditArea, *EditAreaInnc, *EditAreaInGKN;
    QPlainTextEdit* MemoNote;

private:
    TExistEZEntryParcel4Page& FPage;
};

// "Уточнение границ смежного участка": four kinds, each on its own tab.
class TFormSpecifyRelatedParcel4 : public TFormChildPage4, public TChildListHost4 {
    Q_OBJECT
public:
    TFormSpecifyRelatedParcel4(TSpecifyRelatedParcel4Page& Page, QWidget* Parent);
    ~TFormSpecifyRelatedParcel4() override;
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Parts; }
    void UpdateControls() override;

    QLineEdit *EditZU, *EditNumberRecord;
    QLabel* Label2;
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4;
    TFrameGeoInformation4 *FrameAllBorder, *FrameContours;
    QTableWidget *GridChange, *GridDelete;
    QPushButton *ButtonChangeAdd, *ButtonChangeEdit, *ButtonChangeDelete;
    QPushButton *ButtonDeleteAdd, *ButtonDeleteEdit, *ButtonDeleteDelete;
    TChildListPanel4* SubParcels;

    // The checked kind's tab is the only one of the four shown.
    void RadioButton1Click();
    // Appends a row and starts typing its first cell.
    void ButtonChangeAddClick();
    void ButtonChangeEditClick();
    // After "Удалить запись?".
    void ButtonChangeDeleteClick();
    void ButtonDeleteAddClick();
    void ButtonDeleteEditClick();
    void ButtonDeleteDeleteClick();
    void UpdateButtons();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowRows(QTableWidget* Grid, int CurrentId = 0);
    void Typed(QTableWidget* Grid, int Row, int Column, const QString& Text);
    QList<TBorderPointRow>& RowsOf(QTableWidget* Grid) const;
    QWidget* BorderGrid(QWidget* Tab, QTableWidget*& Grid, const QString& Name, const QStringList& Titles,
                        const QString& Prefix, QPushButton*& Add, QPushButton*& Edit, QPushButton*& Delete);
    void AddRow(QTableWidget* Grid);
    void EditRow(QTableWidget* Grid);
    void DeleteRow(QTableWidget* Grid);
    TSpecifyRelatedParcel4Page& FPage;
    QList<QWidget*> FKindTabs;
};

// "Часть участка" of an adjacent parcel.
class TFormSRPSubParcel4 : public TFormChildPage4 {
    Q_OBJECT
public:
    TFormSRPSubParcel4(TSRPSubParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;
    QLineEdit* EditNumberRecord;

private:
    TSRPSubParcel4Page& FPage;
};
