#pragma once
// The territorial-zones window: the tree of one zones document (request page, zone list, one
// page per zone), the page of the selected node, the file commands; and the zones editor's
// declarant and base-document dialogs.

#include "CadastreServices.h"
#include "DocumentWindow.h"
#include "FormAbstract.h"
#include "PartyDialogs.h"
#include "ZoneRecords.h"
#include "ZonesFile.h"

#include <functional>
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
struct TSelectionWindowSet;

class TFormAddPersonZones : public TFormRecordOf<TZonePersonRecord> {
    Q_OBJECT
public:
    explicit TFormAddPersonZones(QWidget* Parent = nullptr);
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

class TFormAddGovernanceZones : public TFormRecordOf<TZoneGovernanceRecord> {
    Q_OBJECT
public:
    explicit TFormAddGovernanceZones(QWidget* Parent = nullptr);
    QLineEdit* EditName;
    QComboBox* ComboBoxGovernance;
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

class TFormAddDocumentZones : public TFormDocumentRecord<TZoneDocumentRecord> {
    Q_OBJECT
public:
    explicit TFormAddDocumentZones(QWidget* Parent = nullptr);
    QLineEdit* EditNumber;
    QTableWidget* GridImage;
    QPushButton *ButtonAdd, *ButtonDelete, *ButtonView;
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
    // Told when a coordinate system is added (true), renamed or deleted, so that the zones' lists
    // follow at once.
    std::function<void(bool Added)> CoordSystemsChanged;
    // The zones that refer to a system by its Cs_Id, as a message names them.
    std::function<QStringList(const QString& CsId)> CoordSystemUsers;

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
    // The document's coordinate systems again in the geodata's list; Added: a zone without a
    // system takes the only one, as a fill from the map does.
    void CoordSystemsChanged(bool Added);

private:
    void RunDocumentDialog(int Mode);
    void UtilizationTyped(int Id, const QString& Text);
    TFormMainZones& FWindow;
    TZonePage& FZone;
};

class ICoordsForm;

class TEditsKeeper;

class TFormMainZones : public TDocumentWindow {
    Q_OBJECT
public:
    explicit TFormMainZones(const TSelectionWindowSet* Selection = nullptr, QWidget* Parent = nullptr);
    ~TFormMainZones() override;

    QAction* ActionNew;
    QTreeWidgetItem *FRootNode = nullptr, *FDocumentNode = nullptr, *FZonesNode = nullptr;

    TZonesDocument& Doc() const { return *FDoc; }
    // Shows Doc, brought back from a copy a killed program left, in place of the document on screen.
    void RestoreDocument(std::unique_ptr<TZonesDocument> Doc);
    // What keeps the document's unsaved edits in a copy as the user works.
    TEditsKeeper& EditsKeeper() const { return *FKeeper; }
    const QString& FFileName() const { return FDoc->FileName; }
    bool TemplateMode() const { return FDoc->TemplateMode; }
    // The largest file the window opens.
    SafeXml::TSizeLimit SizeLimit = ZonesFileSizeLimit;

    void ActionNewExecute();

    void UpdateCaption() override;
    void ListCoordSystems(QComboBox* Combo) const;
    // The document's list of coordinate systems changed: every zone follows it.
    void CoordSystemsChanged(bool Added);
    // The zones whose geometry refers to the system CsId, each as "зона \"number\"".
    QStringList CoordSystemUsers(const QString& CsId) const;
    // The zone list's commands.
    TFormZone* AddZone(TZonePage* Zone, bool Select);
    void DeleteZone(int Row);
    // The page of every zone, built now where not yet shown.
    QList<TFormZone*> ZoneForms();
    // The page of a zone's node, built on first need; nullptr for another node.
    TFormZone* ZonePage(QTreeWidgetItem* Node);
    // The document's and the zone list's pages: built with the tree once the window has shown;
    // before that when first asked for, or at the first show.
    TFormDocumentZones* DocumentForm();
    TFormZones* ZonesForm();

    TFormAddPersonZones& FormAddPersonZones();
    TFormAddGovernanceZones& FormAddGovernanceZones();
    // The legal-entity dialog over the zones file's fields.
    TFormAddOrganization& FormAddOrganizationZones();
    TFormAddDocumentZones& FormAddDocumentZones();

protected:
    QString DocumentFileName() const override { return FDoc->FileName; }
    void SetDocumentFileName(const QString& FileName) override { FDoc->FileName = FileName; }
    void SetDocumentStamp(const TFileStamp& Stamp) override { FDoc->Stamp = Stamp; }
    void SetTemplateMode(bool Template) override { FDoc->TemplateMode = Template; }
    QString DefaultFileName() const override;
    void RenewGuid() override { FDoc->Document.RenewGuid(); }
    void OpenDocument(const QString& File) override;
    void RunSave() override;
    void FormShow() override;
    void FormHide() override;
    // A classifier the editor needs and the program lacks is named as the window first opens.
    void FirstShow() override;

private:
    // The page of the root, the document or the zone-list node, built on first need; nullptr for
    // another node.
    TFormAbstract* SectionPage(QTreeWidgetItem* Node);
    // The other windows that show the selection; nullptr: none.
    const TSelectionWindowSet* FSelection = nullptr;
    // A zone's node, its page not built yet; the node keeps the zone (ZoneModelRole).
    QTreeWidgetItem* AddZoneNode(TZonePage* Zone);
    static constexpr int ZoneModelRole = Qt::UserRole + 2;
    void SwapDocument(std::unique_ptr<TZonesDocument> Doc);
    // The geometry edited in the zone pages shown, into their zones.
    void CommitShownGeometry();
    TEditsKeeper* FKeeper = nullptr; // a child of the window
    void ClearTree();
    void BuildTree();
    std::unique_ptr<TZonesDocument> FDoc;
    std::vector<TFormAbstract*> FPages;
    TFormAddPersonZones* FPersonDialog = nullptr;
    TFormAddGovernanceZones* FGovernanceDialog = nullptr;
    TFormAddOrganization* FOrganizationDialog = nullptr;
    TFormAddDocumentZones* FDocumentDialog = nullptr;
};
