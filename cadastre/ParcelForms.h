/*
 * Puts windows over the parcel states: each form takes a state object in its constructor and keeps
 * a reference to it, so that object has to outlive the form. Section forms and parcel forms are
 * also list hosts, and a host gives its list panels the child pages stored inside its own state.
 * Forms that are themselves entries of such a list derive from the child page base, so a parcel
 * form plays both roles at once: child of a section and host of its parts. UpdateControls is the
 * shared call for bringing the widgets in line with the state.
 */
#pragma once
// The parcel pages of a schema-03 plan over their states (ParcelModels.h): the three section
// pages, the new, changed and existing parcels, the adjacent parcels' border changes and the
// parts. A page holding child pages mirrors its list in the window's tree: each child is a node
// under the page's node and a row of the page's list.

#include "ChildListPanel.h"
#include "ParcelModels.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class TFrameEncumbrance;
class TFrameEncumbrances;
class TFrameGeoInformation;

// A page holding child-page lists.
class TParcelListHost : public TChildListHost {
public:
    // The one accessor a host has to supply. ChildSet returns the same object under its general
    // type, so both views always reach a single list.
    virtual TChildPages& ChildPages() = 0;
    TChildSet& ChildSet() override { return ChildPages(); }
    TChildPage* NewChild(const TChildList& List, const QString& ChildClass) override;
    TFormAbstract* CreateChildForm(TChildPage& Child, QWidget* Parent) override;
};

class TFormParcelSection : public TFormAbstract, public TParcelListHost {
    Q_OBJECT
public:
    TFormParcelSection(TParcelSectionPage& Page, QWidget* Parent);
    TPageModel* Model() const override { return &FPage; }
    TFormAbstract* HostForm() override { return this; }
    TChildPages& ChildPages() override { return FPage.Children; }
    // A section has no fields of its own to show, so updating it comes down to its child lists.
    void UpdateControls() override { RefreshLists(); }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TParcelSectionPage& FPage;
};

// A child page: keeps its node caption and its row in the parent's list current.
class TFormParcelChild : public TFormChildPage {
    Q_OBJECT
public:
    TFormParcelChild(TParcelChild& Child, QWidget* Parent);
    TParcelChild& Child() const { return FChild; }

private:
    // A reference cannot be bound again, so another child needs another form.
    TParcelChild& FChild;
};

// New, changed and existing parcels: the part list, encumbrances, and for two of them geodata.
class TFormParcelBase : public TFormParcelChild, public TParcelListHost {
    Q_OBJECT
public:
    TFormParcelBase(TParcelWithParts& Parcel, QWidget* Parent);
    ~TFormParcelBase() override;
    TFormAbstract* HostForm() override { return this; }
    TChildPages& ChildPages() override { return FParcel.Parts; }

    QLineEdit *EditBlock, *EditInnerNumbers;
    TChildListPanel* PartList = nullptr;
    TFrameEncumbrances* FrameEncumbrances = nullptr;
    // Starts as null because the parcel kinds differ: a changed parcel saves no geometry and a new
    // parcel has no EZ switch. Code shared by the three kinds has to test these pointers before
    // use.
    TFrameGeoInformation* FrameGeoInformation = nullptr;
    QCheckBox* CheckBoxEZ = nullptr;
    QLineEdit *EditDeleteNumbers = nullptr, *EditInsertNumbers = nullptr;

    void UpdateControls() override;
    void CheckBoxEZClick();

protected:
    QWidget* AddPartsTab();
    QWidget* AddGeodataTab(TViewed<Geo03::TGeodataModel>& Geo);
    void AddEncumbrancesTab();
    // The two captions are parameters because the kinds differ in what may be inserted: a changed
    // parcel takes numbers or designations, an existing one only cadastral numbers.
    void AddEZTab(bool& EZ, TTextField& DeleteNumbers, TTextField& InsertNumbers, const QString& Check,
                  const QString& InsertLabel);
    void PageControlMainChange();

private:
    TParcelWithParts& FParcel;
    // Null until a state is attached, unlike FParcel, which is bound from construction on.
    TViewed<Geo03::TGeodataModel>* FGeo = nullptr;
    bool* FEZ = nullptr;
    TTextField *FDeleteNumbers = nullptr, *FInsertNumbers = nullptr;
    QList<QLabel*> FEZLabels;
};

class TFormNewParcel : public TFormParcelBase {
    Q_OBJECT
public:
    TFormNewParcel(TNewParcelPage& Page, QWidget* Parent);
    QLineEdit *EditPrevNumbers, *EditProvNumbers, *EditArea, *EditAreaInnc, *EditAdditionalName, *EditDefinition,
        *EditAddress, *EditForestCategory;
    // Item order matters here. The state translates codes to positions with MethodIndexOf,
    // NameIndexOf and ForestUseIndexOf, so the items have to keep the order of MethodNames,
    // ParcelNames and ForestUseNames. Those functions give -1 for an unknown code, which for a
    // QComboBox means no selection.
    QComboBox *ComboBoxAreaUnit, *ComboBoxCategory, *ComboBoxName, *ComboBoxMethod, *ComboBoxForestUse;
    QPushButton *ButtonAddress, *ButtonAdd, *ButtonEdit, *ButtonDelete;
    QCheckBox* CheckBoxNaturalObject;
    QTableWidget* GridUtilization;

    void UpdateControls() override;
    void ButtonAddressClick();
    void CheckBoxNaturalObjectClick();
    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();

private:
    void ShowUtilizations();
    void UpdateUtilizationButtons();
    TNewParcelPage& FPage;
    TClassifierList FUtilizationKinds;
    QList<QLabel*> FForestLabels;
};

class TFormChangeParcel : public TFormParcelBase {
    Q_OBJECT
public:
    TFormChangeParcel(TChangeParcelPage& Page, QWidget* Parent);
    QLineEdit *EditZU, *EditProvNumbers;
    void UpdateControls() override;

private:
    TChangeParcelPage& FPage;
};

class TFormExistParcel : public TFormParcelBase {
    Q_OBJECT
public:
    TFormExistParcel(TExistParcelPage& Page, QWidget* Parent);
    QLineEdit *EditZU, *EditArea, *EditAreaInnc;
    QComboBox* ComboBoxAreaUnit;
    void UpdateControls() override;

private:
    TExistParcelPage& FPage;
};

// Not a list host: its border changes are rows of a grid, not child pages.
class TFormSpecifyRelatedParcel : public TFormParcelChild {
    Q_OBJECT
public:
    TFormSpecifyRelatedParcel(TSpecifyRelatedParcelPage& Page, QWidget* Parent);
    QLineEdit* EditZU;
    QTableWidget* GridChange;
    QPushButton *ButtonChangeAdd, *ButtonChangeEdit, *ButtonChangeDelete;

    void UpdateControls() override;
    void ButtonChangeAddClick();
    void ButtonChangeEditClick();
    void ButtonChangeDeleteClick();
    void UpdateButtons();

private:
    void ShowRows();
    void CellChanged(int Row, int Column);
    TSpecifyRelatedParcelPage& FPage;
};

// "Часть участка" and "Образуемая часть участка".
class TFormSubParcel : public TFormParcelChild {
    Q_OBJECT
public:
    TFormSubParcel(TSubParcelPage& Page, QWidget* Parent);
    ~TFormSubParcel() override;
    // A new part's field table declares EditZU but no EditNumberPP, and an ordinary part's the
    // reverse. A form has a use for one of the two, so both start as null.
    QLineEdit *EditNumberPP = nullptr, *EditZU = nullptr, *EditDefinition, *EditArea, *EditAreaInnc;
    QComboBox* ComboBoxAreaUnit;
    QCheckBox* CheckBoxRealty;
    TFrameEncumbrance* FrameEncumbrance;
    TFrameGeoInformation* FrameGeoInformation;

    void UpdateControls() override;

private:
    TSubParcelPage& FPage;
};

class TFormNewSubParcel : public TFormSubParcel {
    Q_OBJECT
public:
    using TFormSubParcel::TFormSubParcel;
};

// The three section classes differ in name only. The names equal the strings of
// TParcelSectionPage::OwnerClass, which key the list configurations, so keep them the same when
// renaming.
class TFormParcels : public TFormParcelSection {
    Q_OBJECT
public:
    using TFormParcelSection::TFormParcelSection;
};
class TFormSpecifyParcels : public TFormParcelSection {
    Q_OBJECT
public:
    using TFormParcelSection::TFormParcelSection;
};
class TFormNewSubParcels : public TFormParcelSection {
    Q_OBJECT
public:
    using TFormParcelSection::TFormParcelSection;
};

// The section page of a section state; nullptr for another state.
TFormAbstract* CreateParcelSectionForm(TPageModel& Page, QWidget* Parent);
TFormAbstract* CreateParcelChildForm(TParcelChild& Child, QWidget* Parent);
