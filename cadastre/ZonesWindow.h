#pragma once
// The territorial-zones window: the tree of one zones document (request page, zone list, one
// page per zone), the page of the selected node, the file commands; and the zones editor's
// declarant and base-document dialogs.

#include "CadastreServices.h"
#include "FormAbstract.h"
#include "PartyDialogs.h"
#include "ZoneRecords.h"
#include "ZonesFile.h"

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TFrameGeoInformation;
class TFormMainZones;

class TFormAddPersonZones : public TFormRecord {
    Q_OBJECT
public:
    explicit TFormAddPersonZones(QWidget* Parent = nullptr);
    TZonePersonRecord Record;
    TRecordDialogState& State() override { return Record; }
    void OpenForRecord(int Mode, TRecordTable& Table, int Kind, bool TemplateMode);
    QLineEdit *EditSurname, *EditFirst, *EditAddress, *EditAppointment;
    QPushButton* ButtonAddress;
    QCheckBox* CheckBoxUnderAge;
    QComboBox* ComboBoxSex;
    // "Сформировать": the address dialog over the record's address.
    void ButtonAddressClick();
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

class TFormAddGovernanceZones : public TFormRecord {
    Q_OBJECT
public:
    explicit TFormAddGovernanceZones(QWidget* Parent = nullptr);
    TZoneGovernanceRecord Record;
    TRecordDialogState& State() override { return Record; }
    QLineEdit* EditName;
    QComboBox* ComboBoxGovernance;
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

class TFormAddDocumentZones : public TFormRecord {
    Q_OBJECT
public:
    explicit TFormAddDocumentZones(QWidget* Parent = nullptr);
    TZoneDocumentRecord Record;
    TRecordDialogState& State() override { return Record; }
    QComboBox* ComboBoxDocument;
    QLineEdit *EditName, *EditNumber;
    QTableWidget* GridImage;
    QPushButton *ButtonAdd, *ButtonDelete, *ButtonView;
    void ComboBoxDocumentChange(int Index);
    void ButtonAddClick();
    void ButtonViewClick();
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

// "Электронный документ".
class TFormDocumentZones : public TFormAbstract {
    Q_OBJECT
public:
    TFormDocumentZones(TZonesDocument& Doc, QWidget* Parent);
    TPageModel* Model() const override { return &FDoc.Document; }
    void UpdateControls() override;
    QComboBox* ComboBoxAction;
    QLineEdit* EditRequestText;
    QTableWidget *GridChanges, *GridDeclarant, *GridCoordSys;
    QAction *MenuFL, *MenuUL, *MenuGov, *MenuAgent;
    QPushButton *ButtonEditDeclarant, *ButtonDeleteDeclarant;
    QPushButton *ButtonAddChange, *ButtonEditChange, *ButtonDeleteChange;
    QPushButton *ButtonAddCS, *ButtonEditCS, *ButtonDeleteCS;
    void AddDeclarant(int Type);
    void ButtonEditDeclarantClick();
    void ButtonDeleteDeclarantClick();
    // Current changes and coordinate systems, edited in their grids.
    void ButtonAddChangeClick();
    void ButtonEditChangeClick();
    void ButtonDeleteChangeClick();
    void ButtonAddCSClick();
    void ButtonEditCSClick();
    void ButtonDeleteCSClick();
    void UpdateButtons();

private:
    void RunDeclarantDialog(TFormMainZones& Window, int Mode, int Type);
    void ShowChanges();
    void ShowCoordSystems();
    void ChangeTyped(int Id, int Column, const QString& Text);
    void CoordSysTyped(int Id, int Column, const QString& Text, bool Done);
    TZonesDocument& FDoc;
};

// "Зоны".
class TFormZones : public TFormAbstract {
    Q_OBJECT
public:
    TFormZones(TFormMainZones& Window, QWidget* Parent);
    TPageModel* Model() const override;
    void UpdateControls() override;
    QTableWidget* GridZones;
    QPushButton *ButtonAddNewParcel, *ButtonGoNewParcel, *ButtonDeleteNewParcel;
    void UpdateButtons();

private:
    TFormMainZones& FWindow;
};

// "Зона".
class TFormZone : public TFormAbstract {
    Q_OBJECT
public:
    TFormZone(TFormMainZones& Window, TZonePage& Zone, QWidget* Parent);
    TPageModel* Model() const override { return &FZone; }
    TZonePage& Zone() const { return FZone; }
    void UpdateControls() override;
    // The frame's geometry into the page state, before a save.
    void CommitGeometry();
    QTabWidget *PageControlMain, *PageControlZone;
    QLineEdit *EditDistrict, *EditAccountNumber, *EditNameZone, *EditNumberZone, *EditIndex, *EditAuthority, *EditMin,
        *EditMax;
    QComboBox *ComboBoxKind, *ComboBoxCode;
    QPlainTextEdit* MemoContentRestrictions;
    QTableWidget *GridUtilization, *GridDoc;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete; // permitted uses
    QPushButton *ButtonDocAdd, *ButtonDocEdit, *ButtonDocDelete;
    TFrameGeoInformation* FrameGeoInformation;
    void ComboBoxKindChange();
    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();
    void ButtonDocAddClick();
    void ButtonDocEditClick();
    void ButtonDocDeleteClick();
    void ShowDocuments();
    void ShowUtilizations();

private:
    void RunDocumentDialog(int Mode);
    void UtilizationTyped(int Id, const QString& Text);
    TFormMainZones& FWindow;
    TZonePage& FZone;
};

class TFormMainZones : public QWidget, public IDocumentWindow {
    Q_OBJECT
public:
    explicit TFormMainZones(QWidget* Parent = nullptr);
    ~TFormMainZones() override;

    bool Visible() const override { return isVisible(); }
    void SetVisible(bool AVisible) override { setVisible(AVisible); }

    QToolBar* ActionToolBarMain;
    QAction *ActionNew, *ActionOpen, *ActionSave, *ActionSaveAs, *ActionSaveMask;
    QTreeWidget* TreeViewStruct;
    QSplitter* Splitter1;
    QStackedWidget* PanelFrame;
    QTreeWidgetItem *FRootNode = nullptr, *FDocumentNode = nullptr, *FZonesNode = nullptr;

    TZonesDocument& Doc() const { return *FDoc; }
    const QString& FFileName() const { return FDoc->FileName; }
    bool TemplateMode() const { return FDoc->TemplateMode; }
    bool OpenOnStart() const { return FOpenOnStart; }

    void ActionNewExecute();
    void ActionOpenExecute();
    void ActionSaveExecute();
    void ActionSaveAsExecute();
    void ActionSaveMaskExecute();

    void ShowPage(TFormAbstract* Page);
    void UpdateCaption();
    void ListCoordSystems(QComboBox* Combo) const;
    // The zone list's commands.
    TFormZone* AddZone(TZonePage* Zone, bool Select);
    void DeleteZone(int Row);
    QList<TFormZone*> ZoneForms() const;
    TFormZones* ZonesForm() const;

    TFormAddPersonZones& FormAddPersonZones();
    TFormAddGovernanceZones& FormAddGovernanceZones();
    TFormAddDocumentZones& FormAddDocumentZones();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void FormShow();
    void FormHide();
    void SwapDocument(std::unique_ptr<TZonesDocument> Doc);
    void ClearTree();
    void BuildTree();
    void LoadSettings();
    void RunSave();
    QString AskSaveName(const QString& Proposed);
    std::unique_ptr<TZonesDocument> FDoc;
    std::vector<TFormAbstract*> FPages;
    bool FOpenOnStart = false;
    TFormAddPersonZones* FPersonDialog = nullptr;
    TFormAddGovernanceZones* FGovernanceDialog = nullptr;
    TFormAddDocumentZones* FDocumentDialog = nullptr;
};

extern TFormMainZones* FormMainZonesWindow;
