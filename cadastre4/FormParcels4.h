#pragma once
// The parcel pages of a schema-04 plan over their states (Parcels4Model.h): the formation section
// and the section of new parts, the new and changed parcels, the three parcel parts and the new
// part. A page holding child pages mirrors its lists in the window's tree: each child is a node
// under the page's node, a page in the window's page panel and a row of one of the page's grids.
//
//     auto* host = new TFormParcels4(Section, PanelFrame);  // node set by the window, then
//     host->AttachChildren();                                // nodes and pages of the children
//     host->FPanels[0]->AddChild("TFormNewParcel4");         // "Добавить": row, node, page shown

#include "Encumbrance4Frame.h"
#include "Parcels4Model.h"

#include "cadastre/ChildListPanel.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TFrameGeoInformation4;
class QTreeWidgetItem;

// A page holding child-page lists of schema 04.
class TChildListHost4 : public TChildListHost {
public:
    virtual TChildPages4& ChildPages() = 0;
    TChildSet& ChildSet() override { return ChildPages(); }
    // A new last child of that class in List (the changed parcel renames some parts).
    virtual TChildPage4* CreateChild(const TChildList4& List, const QString& ChildClass);
    // The list's first class when no menu names one.
    TChildPage* NewChild(const TChildList& List, const QString& ChildClass) override;
    // The page of the plan's pages; a child of a class without page is shown as kept.
    TFormAbstract* CreateChildForm(TChildPage& Child, QWidget* Parent) override;
    // Kinds whose pages are not built cannot be added.
    bool CanAdd(const TChildList& List) const override;
};

// The lists of these pages show the grid above the buttons (TChildListPanel::ButtonsBelow).
using TChildListPanel4 = TChildListPanel;

// The items of a parts menu for "Добавить".
QList<TChildListPanel::TMenuItem> PanelMenu4(const QList<TPartMenuItem4>& Menu);

// The area with its accuracy on one row of Form, bound to Area.
void AddAreaRow4(QFormLayout* Form, QWidget* Parent, TArea4& Area, QLineEdit*& EditArea, QLineEdit*& EditInnc,
                 const QString& Caption = QStringLiteral("Уточненная площадь"));

// The plan's coordinate systems for the geodata frames of a child page: those its section hands
// down, else those of the plan window showing Widget.
TClassifierList PlanCoordSystems4(const TChildPage4& Page, const QWidget* Widget);

// A child page: its node caption and its row in the parent's list follow the identifying edit.
class TFormChildPage4 : public TFormChildPage, private IEncumbrance4Host {
    Q_OBJECT
public:
    TFormChildPage4(TChildPage4& Child, QWidget* Parent);
    ~TFormChildPage4() override;
    TChildPage4& Child() const { return FChild; }
    TFrameGeoInformation4* FrameGeoInformation4 = nullptr;
    TFrameEncumbrance4* FrameEncumbrance = nullptr;
    // The plan's coordinate systems into the geodata frame (on showing the page or its tab).
    void RefreshCoordSystems();
    void PageControlMainChange();

protected:
    void showEvent(QShowEvent* Event) override;
    // The identifying edit: every keystroke renames the node and the caption field of the row.
    QLineEdit* IdentifyingEdit(QWidget* Parent, TTextField& Field);
    QWidget* AddTab(const QString& Name, const QString& Caption);
    QWidget* AddGeodataTab(const QString& Name, TViewed<Geo04::TGeodataModel>& Geo);
    TFrameEncumbrance4* AddEncumbrance(QWidget* Parent, TViewed<TEncumbrance4>& Encumbrance);
    QPlainTextEdit* AddNoteTab(const QString& Name, TTextField& Note);
    QWidget* FFocusEdit = nullptr; // focused on showing the page

private:
    // IEncumbrance4Host: the encumbrance's documents go through the schema-04 document dialog.
    bool EditDocument(TDocumentRow& Row, bool Add, const QString& ElementName, const QString& CodePrefix) override;

    TChildPage4& FChild;
    TViewed<Geo04::TGeodataModel>* FGeo = nullptr;
    TViewed<TEncumbrance4>* FEncumbrance = nullptr;
};

// "Образование участков".
class TFormParcels4 : public TFormAbstract, public TChildListHost4 {
    Q_OBJECT
public:
    TFormParcels4(TParcels4Page& Page, QWidget* Parent);
    TPageModel* Model() const override { return &FPage; }
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Children; }
    void UpdateControls() override;
    QComboBox* ComboBoxMethod;
    TChildListPanel4 *NewParcels, *ChangeParcels, *SpecifyRelatedParcels;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TParcels4Page& FPage;
};

// "Сведения об образуемых частях".
class TFormNewSubParcels4 : public TFormAbstract, public TChildListHost4 {
    Q_OBJECT
public:
    TFormNewSubParcels4(TNewSubParcels4Page& Page, QWidget* Parent);
    TPageModel* Model() const override { return &FPage; }
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Children; }
    void UpdateControls() override { RefreshLists(); }
    TChildListPanel4* NewSubParcels;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TNewSubParcels4Page& FPage;
};

// "Образование участка".
class TFormNewParcel4 : public TFormChildPage4, public TChildListHost4 {
    Q_OBJECT
public:
    TFormNewParcel4(TNewParcel4Page& Page, QWidget* Parent);
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Parts; }
    void UpdateControls() override;

    QLineEdit *EditBlock, *EditDefinition, *EditPrevNumbers, *EditProvNumbers, *EditInnerNumbers, *EditArea,
        *EditAreaInnc, *EditAddress, *EditDocCategory, *EditForestCategory, *EditByDoc, *EditAdditionalName,
        *EditDocUtilization, *EditMinArea, *EditMaxArea;
    QComboBox *ComboBoxCategory, *ComboBoxForestUse, *ComboBoxUtilization;
    QPushButton *ButtonAddress, *ButtonDocCategoryAdd, *ButtonDocCategoryClear, *ButtonDocUtilizationAdd,
        *ButtonDocUtilizationClear;
    QCheckBox* CheckBoxNaturalObject;
    QLabel *Label37, *Label44;
    QPlainTextEdit* MemoNote;
    TChildListPanel4* SubParcels;

    void ButtonAddressClick();
    void ButtonDocCategoryAddClick();
    void ButtonDocCategoryClearClick();
    void ButtonDocUtilizationAddClick();
    void ButtonDocUtilizationClearClick();
    void CheckBoxNaturalObjectClick();

private:
    void ShowDocuments();
    TNewParcel4Page& FPage;
};

// "Изменение участка".
class TFormChangeParcel4 : public TFormChildPage4, public TChildListHost4 {
    Q_OBJECT
public:
    TFormChangeParcel4(TChangeParcel4Page& Page, QWidget* Parent);
    TFormAbstract* HostForm() override { return this; }
    TChildPages4& ChildPages() override { return FPage.Parts; }
    TChildPage4* CreateChild(const TChildList4& List, const QString& ChildClass) override;
    void UpdateControls() override;

    QLineEdit *EditBlock, *EditZU, *EditProvNumbers, *EditInnerNumbers, *EditDeleteNumbers;
    QCheckBox* CheckBoxEZ;
    QLabel* Label1;
    QPlainTextEdit* MemoNote;
    TChildListPanel4* SubParcels; // "Добавить" with PopupMenuSubParcel
    void CheckBoxEZClick();

private:
    TChangeParcel4Page& FPage;
};

// "Часть участка": the formed, existing and unchanged parts.
class TFormSubParcel4Base : public TFormChildPage4 {
    Q_OBJECT
public:
    TFormSubParcel4Base(TSubParcel4Base& Page, const QString& Name, const QString& TabCaption, bool HasInnc,
                        QWidget* Parent);
    void UpdateControls() override;
    QLabel* Label1;
    QLineEdit *EditDefinition, *EditArea, *EditAreaInnc = nullptr;
    QCheckBox* CheckBoxRealty;

private:
    TSubParcel4Base& FPart;
};

class TFormFormSubParcel4 : public TFormSubParcel4Base {
    Q_OBJECT
public:
    TFormFormSubParcel4(TFormSubParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;

private:
    TFormSubParcel4Page& FPage;
};

class TFormExistSubParcel4 : public TFormSubParcel4Base {
    Q_OBJECT
public:
    TFormExistSubParcel4(TExistSubParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;

private:
    TExistSubParcel4Page& FPage;
};

class TFormInvariableSubParcel4 : public TFormSubParcel4Base {
    Q_OBJECT
public:
    TFormInvariableSubParcel4(TInvariableSubParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;
    QTableWidget* GridContours;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;
    // Appends a contour row and starts typing its designation.
    void ButtonAddClick();
    void ButtonEditClick();
    // After "Удалить запись?".
    void ButtonDeleteClick();
    void UpdateButtons();

private:
    void ShowContours(int CurrentId = 0);
    void Typed(int Row, int Column, const QString& Text);
    TInvariableSubParcel4Page& FPage;
};

// "Образуемая часть участка".
class TFormNewSubParcel4 : public TFormChildPage4 {
    Q_OBJECT
public:
    TFormNewSubParcel4(TNewSubParcel4Page& Page, QWidget* Parent);
    void UpdateControls() override;
    QLineEdit *EditZU, *EditDefinition, *EditArea, *EditAreaInnc;
    QCheckBox* CheckBoxRealty;

private:
    TNewSubParcel4Page& FPage;
};
