/*
 * Builds the dialogs in code and checks what the user typed before it reaches the reference table
 * or the caller. The two entry dialogs work on a TRefObject the caller has set: showing fills the
 * controls, and OK checks the texts, inserts the record in add mode and then writes its fields
 * through the setters. The other two dialogs write no record; their Prepare has to be called by
 * the owner, and the result stays in the controls or in the public fields. A dialog closes on OK
 * only when its check answers true, so a refused input can be corrected in place.
 */
#include "RefDialogs.h"

#include "RefFields.h"

#include "core/Named.h"
#include "core/ProgramText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <functional>

namespace {

void ShowError(QWidget* Parent, const QString& Text) {
    UiServices().MessageBox(Parent, Text, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

// OK, Отмена and, where the dialog has help, Помощь in a row at the bottom right.
QHBoxLayout* Buttons(QDialog* D, QPushButton*& Ok, QPushButton*& Cancel, QPushButton** Help) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    Ok = Named(new QPushButton(QStringLiteral("OK")), "ButtonOK");
    Cancel = Named(new QPushButton(QStringLiteral("Отмена")), "ButtonCancel");
    Ok->setDefault(true);
    row->addWidget(Ok);
    row->addWidget(Cancel);
    QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
    if (Help) {
        *Help = Named(new QPushButton(QStringLiteral("Помощь")), "ButtonHelp");
        row->addWidget(*Help);
        QObject::connect(*Help, &QPushButton::clicked, D, [] {
            // Caught here because an exception must not travel out of a slot into Qt's event loop.
            try {
                ShowHelpTopic(StartupText::HelpFile, QStringLiteral("reference"));
            } catch (const ETerravox& e) {
                ShowError(nullptr, e.Message());
            }
        });
    }
    return row;
}

QString BoundText(double X) {
    // The C locale writes a decimal point whatever the user's settings are. Fifteen significant
    // digits keep 0.1 as "0.1", where seventeen would show 0.10000000000000001.
    return QLocale::c().toString(X, 'g', 15);
}

// Inserts the record when it is new and lets Write set its fields; a refusal of the GIS or of
// the book is shown to the user and keeps the dialog open.
bool WriteRecord(QWidget* Dialog, TRefObject& Record, bool EditMode, const std::function<void()>& Write) {
    try {
        // The insert comes first because the setters called by Write update an existing row, found
        // by the RowID that Insert obtains.
        if (!EditMode)
            Record.Insert();
        Write();
    } catch (const EGisRefused& e) {
        ShowError(Dialog, e.Message());
        return false;
    } catch (const ETerravox& e) {
        ShowError(Dialog, e.Message());
        return false;
    }
    return true;
}

} // namespace

// --- TrfmAddObject

TrfmAddObject::TrfmAddObject(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("rfmAddObject"));
    auto* form = new QVBoxLayout(this);
    form->addWidget(Named(new QLabel(QStringLiteral("Наименование колонки в MapInfo")), "Label1"));
    cbName = Named(new QComboBox, "cbName");
    cbName->setEditable(true);
    form->addWidget(cbName);
    form->addWidget(Named(new QLabel(QStringLiteral("Значение")), "Label2"));
    edValue = Named(new QLineEdit, "edValue");
    form->addWidget(edValue);
    form->addWidget(Named(new QLabel(QStringLiteral("Тип колонки в MapInfo")), "Label3"));
    cbType = Named(new QComboBox, "cbType");
    cbType->setEditable(true);
    cbType->addItems({QStringLiteral("Char(x)"), QStringLiteral("Integer"), QStringLiteral("Float"),
                      QStringLiteral("Logical"), QStringLiteral("Date"), QStringLiteral("Smallint"),
                      QStringLiteral("Decimal(x,x)")});
    form->addWidget(cbType);
    form->addLayout(Buttons(this, ButtonOK, ButtonCancel, &ButtonHelp));
    // accept is called only after the record has been written, so closing with OK means success.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        if (ButtonOKClick())
            accept();
    });
    connect(cbName, &QComboBox::currentTextChanged, this, [this] { cbNameChange(); });
    resize(320, 200);
}

void TrfmAddObject::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Filling happens on showing, not in the constructor, because FRefObject and FLayerTable are
    // set by the caller in between.
    Prepare();
}

void TrfmAddObject::Prepare() {
    // Clearing and filling the box changes its text, which would run cbNameChange, ask the GIS for
    // a column type and overwrite cbType. The block lasts to the end of the method and so covers
    // setEditText too.
    const QSignalBlocker block(cbName);
    cbName->clear();
    try {
        // The names come as one text. A run of commas and blanks counts as one separator, so "ID,
        // NAME" gives ID and NAME without an empty item between them.
        cbName->addItems(JoinColumnNames(FLayerTable)
                             .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts));
    } catch (...) {
        // A layer that is not open offers no columns; the name can still be typed.
    }
    if (FRefObject) {
        cbName->setEditText(FRefObject->FName);
        edValue->setText(FRefObject->FValue);
        cbType->setEditText(FRefObject->FType);
    }
    cbName->setFocus();
}

// Follows each change of the column name, typed or chosen, and replaces the type with that of the
// layer's column. When the lookup fails the type is emptied, and OK then asks for it.
void TrfmAddObject::cbNameChange() {
    QString type;
    try {
        type = ColumnTypeClause(FLayerTable, cbName->currentText().trimmed());
    } catch (...) {
    }
    cbType->setEditText(type);
}

// FRefObject must be set: it is used below without a test. Name and type are trimmed, while the
// value goes on as typed, since blanks may belong to it.
bool TrfmAddObject::ButtonOKClick() {
    const QString name = cbName->currentText().trimmed();
    const QString type = cbType->currentText().trimmed();
    if (name.isEmpty()) {
        cbName->setFocus();
        ShowError(this, RefText::NoColumnName);
        return false;
    }
    if (type.isEmpty()) {
        cbType->setFocus();
        ShowError(this, RefText::NoColumnType);
        return false;
    }
    // The table's own columns, naming column and table; then each field by its kind, on the text
    // as it is written. Checked whole before anything is written: a new record goes in with all
    // three or not at all.
    QString value;
    // Points to the control being read, so that the handler can put the focus on the one refused.
    // It moves on before each ReadField call.
    QWidget* at = edValue;
    try {
        // These are the limits of the columns in the open table, which may be narrower than the
        // widths declared in the field tables; the ReadField calls below apply the declared ones.
        FRefObject->CheckTexts(name, edValue->text(), type);
        at = cbName;
        ReadField(RefAddObjectFields().Field(QStringLiteral("cbName")), name);
        at = edValue;
        value = ReadField(RefAddObjectFields().Field(QStringLiteral("edValue")), edValue->text()).toString();
        at = cbType;
        ReadField(RefAddObjectFields().Field(QStringLiteral("cbType")), type);
    } catch (const ETerravox& e) {
        at->setFocus();
        ShowError(this, e.Message());
        return false;
    }
    // The setters skip a text equal to the record's own. In edit mode an unchanged column
    // therefore causes no UPDATE; in add mode Insert has stored the record's earlier texts and the
    // setters replace those that differ.
    return WriteRecord(this, *FRefObject, FEditMode, [&] {
        FRefObject->SetName(name);
        FRefObject->SetValue(value);
        FRefObject->SetType(type);
    });
}

// --- TrfmAddLayer

TrfmAddLayer::TrfmAddLayer(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("rfmAddLayer"));
    auto* form = new QVBoxLayout(this);
    form->addWidget(Named(new QLabel(QStringLiteral("Наименование таблицы в MapInfo")), "Label1"));
    cbName = Named(new QComboBox, "cbName");
    cbName->setEditable(true);
    form->addWidget(cbName);
    form->addLayout(Buttons(this, ButtonOK, ButtonCancel, &ButtonHelp));
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        if (ButtonOKClick())
            accept();
    });
    resize(300, 110);
}

void TrfmAddLayer::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // FReferenceTable and FRefObject have to be set before the dialog is shown, as both are read
    // here.
    Prepare();
}

void TrfmAddLayer::Prepare() {
    cbName->clear();
    QStringList tables;
    // Without a list from the GIS the box merely offers nothing; a table name can still be typed.
    try {
        ListUserTables(tables);
    } catch (...) {
    }
    for (const QString& t : tables)
        if (t.compare(FReferenceTable, Qt::CaseInsensitive) != 0)
            cbName->addItem(t);
    // Comes after the filling, because adding the first items to an empty box can change the text
    // shown.
    if (FRefObject)
        cbName->setEditText(FRefObject->FName);
    cbName->setFocus();
}

bool TrfmAddLayer::ButtonOKClick() {
    const QString name = cbName->currentText().trimmed();
    if (name.isEmpty()) {
        cbName->setFocus();
        ShowError(this, RefText::NoLayerName);
        return false;
    }
    try {
        // Only the name changes here, but the value and type are checked with it because Insert
        // checks the three together and would refuse the record later.
        FRefObject->CheckTexts(name, FRefObject->FValue, FRefObject->FType);
        ReadField(RefAddLayerFields().Field(QStringLiteral("cbName")), name);
    } catch (const ETerravox& e) {
        cbName->setFocus();
        ShowError(this, e.Message());
        return false;
    }
    return WriteRecord(this, *FRefObject, FEditMode, [&] { FRefObject->SetName(name); });
}

// --- TrfmSelectReference

TrfmSelectReference::TrfmSelectReference(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("rfmSelectReference"));
    setWindowTitle(QStringLiteral("Выбор таблицы со справочными данными"));
    auto* form = new QVBoxLayout(this);
    rbCreate = Named(new QRadioButton(QStringLiteral("Создать новый справочник")), "rbCreate");
    rbOpen = Named(new QRadioButton(QStringLiteral("Открыть таблицу-справочник")), "rbOpen");
    rbSelect = Named(new QRadioButton(QStringLiteral("Выбрать справочник из открытых таблиц")), "rbSelect");
    // Set before the signals are connected, so no toggled reaches RadioClick; the call at the end
    // of the constructor sets the first state of the list.
    rbCreate->setChecked(true);
    lbTables = Named(new QListWidget, "lbTables");
    form->addWidget(rbCreate);
    form->addWidget(rbOpen);
    form->addWidget(rbSelect);
    form->addWidget(lbTables);
    form->addLayout(Buttons(this, ButtonOK, ButtonCancel, nullptr));
    // Nothing is checked on OK: the choice is left in the radio buttons and in the list's current
    // row.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    // One switch fires toggled twice, for the button going off and for the one going on.
    // RadioClick merely reads the present state, so the repetition does no harm.
    for (QRadioButton* r : {rbCreate, rbOpen, rbSelect})
        connect(r, &QRadioButton::toggled, this, [this] { RadioClick(); });
    resize(320, 260);
    RadioClick();
}

// Not tied to showing: the owner calls it before the dialog is run, otherwise the list stays
// empty.
void TrfmSelectReference::Prepare() {
    lbTables->clear();
    QStringList tables;
    try {
        ListUserTables(tables);
    } catch (...) {
    }
    lbTables->addItems(tables);
    // Preselects a row, so that choosing an open table has a current row whenever the list is not
    // empty.
    if (lbTables->count() > 0)
        lbTables->setCurrentRow(0);
    RadioClick();
}

void TrfmSelectReference::RadioClick() {
    lbTables->setEnabled(rbSelect->isChecked());
}

// --- TrfmChooseLayers

TrfmChooseLayers::TrfmChooseLayers(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("rfmChooseLayers"));
    setWindowTitle(QStringLiteral("Создание карты"));
    auto* form = new QVBoxLayout(this);
    form->addWidget(Named(new QLabel(QStringLiteral("Укажите создаваемые слои")), "Label1"));
    clbLayers = Named(new QListWidget, "clbLayers");
    form->addWidget(clbLayers);
    form->addWidget(Named(new QLabel(QStringLiteral("Каталог для создания карты")), "Label2"));
    auto* folderRow = new QHBoxLayout;
    deFolder = Named(new QLineEdit, "deFolder");
    ButtonFolder = Named(new QPushButton(QStringLiteral("...")), "ButtonFolder");
    ButtonFolder->setToolTip(QStringLiteral("Укажите каталог"));
    ButtonFolder->setFixedWidth(28);
    folderRow->addWidget(deFolder);
    folderRow->addWidget(ButtonFolder);
    form->addLayout(folderRow);
    auto* size = Named(new QGroupBox(QStringLiteral("Размеры карты")), "gbBounds");
    auto* grid = new QFormLayout(size);
    edMinX = Named(new QLineEdit, "edMinX");
    edMinY = Named(new QLineEdit, "edMinY");
    edMaxX = Named(new QLineEdit, "edMaxX");
    edMaxY = Named(new QLineEdit, "edMaxY");
    grid->addRow(QStringLiteral("Минимальный X, м"), edMinX);
    grid->addRow(QStringLiteral("Минимальный Y, м"), edMinY);
    grid->addRow(QStringLiteral("Максимальный X, м"), edMaxX);
    grid->addRow(QStringLiteral("Максимальный Y, м"), edMaxY);
    form->addWidget(size);
    form->addLayout(Buttons(this, ButtonOK, ButtonCancel, nullptr));
    // Stored as a member and looked up at the click, so a replacement set after construction takes
    // effect.
    BrowseFolder = [](QWidget* P, const QString& Start) {
        return QFileDialog::getExistingDirectory(P, QStringLiteral("Укажите каталог"), Start);
    };
    connect(ButtonFolder, &QPushButton::clicked, this, [this] {
        const QString f = BrowseFolder(this, deFolder->text());
        // An empty answer means the browser was cancelled; the folder entered before is kept.
        if (!f.isEmpty())
            deFolder->setText(f);
    });
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        if (ButtonOKClick())
            accept();
    });
    resize(340, 420);
}

// Takes the bounds from FMinX to FMaxY, which the owner sets first. Layers checked or unchecked in
// an earlier run are forgotten, as the list is built anew.
void TrfmChooseLayers::Prepare(const QVector<TChosenLayer>& Layers) {
    edMinX->setText(BoundText(FMinX));
    edMinY->setText(BoundText(FMinY));
    edMaxX->setText(BoundText(FMaxX));
    edMaxY->setText(BoundText(FMaxY));
    clbLayers->clear();
    for (const TChosenLayer& l : Layers) {
        auto* item = new QListWidgetItem(l.Name, clbLayers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The identifier travels with the item, since a name alone need not tell two layer entries
        // apart.
        item->setData(Qt::UserRole, l.IdRec);
    }
}

QString TrfmChooseLayers::Folder() const {
    QString f = deFolder->text().trimmed();
    // An empty folder stays empty; with a slash added it would mean the root. "maps" becomes
    // "maps/", and "maps/" is left as it is.
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

bool TrfmChooseLayers::ButtonOKClick() {
    // Values gather in a local and reach the fields after the last check, so a refused attempt
    // leaves the earlier bounds and layers as they were.
    TMapBounds b;
    // Each bound by its kind, refused naming it; then the minimum below the maximum.
    const std::pair<QLineEdit*, double*> bounds[] = {{edMinX, &b.MinX}, {edMinY, &b.MinY}, {edMaxX, &b.MaxX}, {edMaxY, &b.MaxY}};
    // The field is looked up by the control's object name, so the names given in the constructor
    // and those in RefChooseLayersFields must agree.
    for (const auto& [edit, value] : bounds)
        try {
            *value = ReadNumberField(RefChooseLayersFields().Field(edit->objectName()), edit->text());
        } catch (const ETerravox& e) {
            ShowError(this, e.Message());
            edit->setFocus();
            return false;
        }
    // Written as a negated "less than", which refuses equal bounds as well: 100 and 100 would give
    // a map of no width.
    if (!(b.MinX < b.MaxX) || !(b.MinY < b.MaxY)) {
        ShowError(this, RefText::BadBounds);
        edMinX->setFocus();
        return false;
    }
    if (deFolder->text().trimmed().isEmpty()) {
        ShowError(this, RefText::NoFolder);
        deFolder->setFocus();
        return false;
    }
    // mkpath also answers true for a folder that exists already. It runs last of the checks, so no
    // folder is made for bounds that are refused.
    if (!QDir().mkpath(deFolder->text().trimmed())) {
        ShowError(this, QStringLiteral("Не удалось создать каталог \"%1\".").arg(deFolder->text().trimmed()));
        deFolder->setFocus();
        return false;
    }
    FMinX = b.MinX;
    FMinY = b.MinY;
    FMaxX = b.MaxX;
    FMaxY = b.MaxY;
    // Emptied before the checked items are collected. With none checked it stays empty and the
    // dialog still closes.
    FLayers.clear();
    for (int i = 0; i < clbLayers->count(); ++i) {
        const QListWidgetItem* item = clbLayers->item(i);
        if (item->checkState() == Qt::Checked)
            FLayers.push_back({item->text(), item->data(Qt::UserRole).toInt()});
    }
    return true;
}
