/*
 * Runs a batch wizard that saves MapInfo tables into another folder in a new projection, with two
 * small dialogs that keep projection clauses as named templates in the settings file. The clause
 * lives in the read-only EditNewProj field, filled from MapInfo's chooser, from a template or from
 * the saved settings; text from the settings file goes through ReadProjectionClause first. During
 * a run BeforeWork empties the result list, ProcessItem checks each target and has SaveTableAs
 * send the MapBasic command, and AfterWork opens the collected results when the check box asks for
 * it.
 */
#include "ChangeProjDlg.h"

#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "core/ValueKinds.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The shared table wizard texts are taken first and the ones specific to this wizard laid over
// them. The reference t is bound to c.Texts itself, so the assignments below land in the returned
// configuration and not in a copy.
TBatchConfig ChangeProjConfig() {
    TBatchConfig c;
    c.Tag = 390;
    c.FormName = QStringLiteral("ChangeProjDlg");
    c.ClientHeight = 443;
    TBatchTexts& t = c.Texts = TableWizardTexts();
    t.Caption = QStringLiteral("Сменить проекцию таблиц");
    t.FirstTitle = QStringLiteral("Выбор таблиц для смены проекции");
    t.RunTitle = QStringLiteral("Смена проекции таблиц");
    t.FolderRefusal = QStringLiteral("Укажите каталог с таблицами MapInfo для смены проекции");
    t.ListRefusal = QStringLiteral("Укажите файлы таблиц MapInfo для смены проекции");
    t.WaitText = QStringLiteral("Ждите, идет процесс смены проекциии таблиц...");
    t.FilesPhrase = QStringLiteral("смены проекции файлов");
    t.FolderPhrase = QStringLiteral("смены проекции файлов каталога");
    t.OpenPhrase = QStringLiteral("смены проекции таблиц");
    t.EndText = QStringLiteral("Процесс смены проекции таблиц завершен.");
    return c;
}

void ShowError(QWidget* Parent, const QString& Text) {
    UiServices().MessageBox(Parent, Text, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

// Builds the shared button row and hands the buttons back through the reference parameters. Only
// Cancel is connected here: what OK does differs between the dialogs, so each connects it after
// the call. The caller must add the returned row to its own layout, which then owns it.
QHBoxLayout* DialogButtons(QDialog* D, QPushButton*& Ok, QPushButton*& Cancel, QPushButton*& Help) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    Ok = new QPushButton(QStringLiteral("OK"), D);
    Ok->setObjectName(QStringLiteral("OKBtn"));
    Ok->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Отмена"), D);
    Cancel->setObjectName(QStringLiteral("CancelBtn"));
    Help = new QPushButton(QStringLiteral("Помощь"), D);
    Help->setObjectName(QStringLiteral("HelpBtn"));
    row->addWidget(Ok);
    row->addWidget(Cancel);
    row->addWidget(Help);
    QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
    return row;
}

const QString ClauseCaption = QStringLiteral("Параметры проекции");

// The words a CoordSys clause is made of; anything else between its separators is a number.
bool ClauseWord(const QString& Token) {
    static const QStringList Words{QStringLiteral("CoordSys"), QStringLiteral("Earth"),   QStringLiteral("NonEarth"),
                                   QStringLiteral("Projection"), QStringLiteral("Units"), QStringLiteral("Bounds"),
                                   QStringLiteral("Affine")};
    // Case is ignored, so "coordsys" and "CoordSys" are the same word. A keyword left out of this
    // list is taken for a number by ReadProjectionClause, so a clause that uses it would be
    // refused.
    return Words.contains(Token, Qt::CaseInsensitive);
}

// The place in the settings file a template or a setting lies at.
QString SettingsPlace(const QString& Section, const QString& What) {
    // The three values go in with one arg call, which replaces the markers in a single pass; a
    // section or template name that itself contains %1 is therefore not expanded again.
    return QStringLiteral("Файл %1, раздел [%2], %3").arg(QDir::toNativeSeparators(SettingsFilePath()), Section, What);
}

} // namespace

// Checks a clause read from the settings file and returns it unchanged, or throws EValueRefused.
// The text is split at spaces, brackets and commas. In CoordSys Earth Projection 8, 1001, "m", 39
// the first three tokens are known words, "m" is skipped as quoted text, and 8, 1001 and 39 are
// read as numbers. A misspelt word such as Eart is no keyword, so it goes to the number check.
QString ReadProjectionClause(const QString& Clause, const QString& Place, bool EmptyAllowed) {
    try {
        // This has to come before the text check, which wants something given. A wizard whose
        // projection was never saved reads an empty string here, and that is no error.
        if (EmptyAllowed && Clause.isEmpty())
            return Clause;
        // No control character, and something given.
        ReadValue(TextSpec(0, {}), Clause, ClauseCaption);
        // Numbers as wide as the bounds a layer takes (±1e15).
        const TValueRule Number = DecimalSpec(-1e15, 1e15);
        bool first = true;
        for (qsizetype i = 0; i < Clause.size();) {
            const QChar c = Clause.at(i);
            if (c.isSpace() || c == u'(' || c == u')' || c == u',') {
                ++i;
                continue;
            }
            qsizetype end = i + 1;
            // Quoted text is passed over whole, so separators inside it do not split it and its
            // content is not held against the word list. The scan resumes just after the closing
            // quote; without one there is no end to resume from, and the clause is refused.
            if (c == u'"') {
                end = Clause.indexOf(u'"', i + 1);
                if (end < 0)
                    throw EValueRefused(QStringLiteral("«%1»: кавычка не закрыта.").arg(ClauseCaption));
                i = end + 1;
                first = false;
                continue;
            }
            // A token also ends at a quote, not only at a separator, so Units"m" gives the word
            // Units and then a quoted text. The loop stops on the ending character without
            // consuming it, leaving it to the next round.
            while (end < Clause.size() && !Clause.at(end).isSpace() && Clause.at(end) != u'(' &&
                   Clause.at(end) != u')' && Clause.at(end) != u',' && Clause.at(end) != u'"')
                ++end;
            const QString token = Clause.mid(i, end - i);
            if (first && token.compare(QStringLiteral("CoordSys"), Qt::CaseInsensitive) != 0)
                throw EValueRefused(QStringLiteral("«%1»: описание проекции начинается не с CoordSys.").arg(ClauseCaption));
            first = false;
            if (!ClauseWord(token))
                ReadValue(Number, token, ClauseCaption);
            i = end;
        }
    } catch (const EValueRefused& E) {
        // Refusals raised above and those from ReadValue both pass here and get the place in
        // front, so the user can find the bad entry in the file.
        throw EValueRefused(Place + QStringLiteral(": ") + E.Message());
    }
    return Clause;
}

// ---------------------------------------------------------------------------------------------
// Template dialogs

TProjTemplateSaveDlg::TProjTemplateSaveDlg(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("ProjTemplateSaveDlg"));
    setWindowTitle(QStringLiteral("Сохранение параметров проекции в шаблон"));
    auto* main = new QVBoxLayout(this);
    auto* label4 = new QLabel(QStringLiteral("Наименование шаблона"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    EditProjTemplate = new QLineEdit(this);
    EditProjTemplate->setObjectName(QStringLiteral("EditProjTemplate"));
    main->addWidget(label4);
    main->addWidget(EditProjTemplate);
    main->addLayout(DialogButtons(this, OKBtn, CancelBtn, HelpBtn));
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    EditProjTemplate->setFocus();
    resize(360, 110);
}

// Accepts the dialog only once the name is usable; every early return leaves it open with the
// typed text kept. Nothing is written here: ButtonSaveProjClick stores the clause under this name
// after the dialog was accepted.
void TProjTemplateSaveDlg::OKBtnClick() {
    setResult(QDialog::Rejected);
    const QString name = EditProjTemplate->text();
    if (name.isEmpty()) {
        ShowError(this, QStringLiteral("Укажите наименование сохраняемого шаблона проекции"));
        return;
    }
    // Such a key would read back as another key or value.
    if (name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';')) ||
        name.trimmed() != name) {
        ShowError(this, QStringLiteral("Наименование шаблона не может содержать знак \"=\", начинаться с \"[\" "
                                       "или \";\", начинаться или заканчиваться пробелом"));
        return;
    }
    TIniFile ini(SettingsFilePath());
    // The question is asked only when the name is already taken. Any answer but Yes returns to the
    // dialog, where another name can be typed.
    if (ini.ValueExists(ProjTemplatesSection, name) &&
        UiServices().MessageBox(this,
                                QStringLiteral("Шаблон параметров проекции с указанным наименованием уже существует. "
                                               "Заменить его параметры?"),
                                MessageBoxTitle(), TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    accept();
}

TProjTemplateGetDlg::TProjTemplateGetDlg(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("ProjTemplateGetDlg"));
    setWindowTitle(QStringLiteral("Открыть проекцию из шаблона"));
    auto* main = new QVBoxLayout(this);
    auto* label4 = new QLabel(QStringLiteral("Шаблоны параметров проекции"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    main->addWidget(label4);
    vleProjTemplate = new QTableWidget(0, 2, this);
    vleProjTemplate->setObjectName(QStringLiteral("vleProjTemplate"));
    vleProjTemplate->setHorizontalHeaderLabels({QStringLiteral("Шаблон"), QStringLiteral("Параметры проекции")});
    vleProjTemplate->setColumnWidth(0, 199);
    vleProjTemplate->setColumnWidth(1, 356);
    vleProjTemplate->setSelectionBehavior(QAbstractItemView::SelectRows);
    vleProjTemplate->setSelectionMode(QAbstractItemView::SingleSelection);
    vleProjTemplate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vleProjTemplate->verticalHeader()->hide();
    main->addWidget(vleProjTemplate, 1);
    QHBoxLayout* row = DialogButtons(this, OKBtn, CancelBtn, HelpBtn);
    ButtonDelete = new QPushButton(QStringLiteral("Удалить"), this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    // Index 0 lies before the stretch that DialogButtons put first, so Delete stands at the left
    // edge, apart from OK, Cancel and Help.
    row->insertWidget(0, ButtonDelete);
    main->addLayout(row);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(vleProjTemplate, &QTableWidget::cellDoubleClicked, this, [this](int Row, int) {
        // The clicked row is made current before accepting, because CurrentClause reads the
        // current row once the dialog has closed.
        vleProjTemplate->setCurrentCell(Row, 0);
        accept();
    });
    connect(vleProjTemplate, &QTableWidget::currentCellChanged, this, [this] { UpdateOk(); });
    resize(600, 300);
    FillTemplates();
}

// Rebuilds the table from the settings file, both at creation and after a deletion. Templates are
// gathered in a list first, so the table gets either all of them or, when one is refused, none.
void TProjTemplateGetDlg::FillTemplates() {
    vleProjTemplate->setRowCount(0);
    TIniFile ini(SettingsFilePath());
    // Every template read before any is offered: a bad one refuses the file, naming its place.
    QVector<QPair<QString, QString>> templates;
    try {
        for (const QString& key : ini.ReadSection(ProjTemplatesSection))
            templates.append({key, ReadProjectionClause(ini.ReadString(ProjTemplatesSection, key, QString()),
                                                        SettingsPlace(ProjTemplatesSection,
                                                                      QStringLiteral("шаблон «%1»").arg(key)))});
    } catch (const EValueRefused& E) {
        ShowError(this, E.Message());
        templates.clear();
    }
    for (const auto& t : templates) {
        const int row = vleProjTemplate->rowCount();
        vleProjTemplate->insertRow(row);
        vleProjTemplate->setItem(row, 0, new QTableWidgetItem(t.first));
        vleProjTemplate->setItem(row, 1, new QTableWidgetItem(t.second));
    }
    if (vleProjTemplate->rowCount() > 0)
        vleProjTemplate->setCurrentCell(0, 0);
    // Called directly as well as by the signal: an empty table that had no current cell before
    // sends no currentCellChanged, and the buttons would stay enabled.
    UpdateOk();
}

void TProjTemplateGetDlg::UpdateOk() {
    // Without a template there is nothing to take: OK would wipe the projection.
    const bool any = vleProjTemplate->currentRow() >= 0;
    OKBtn->setEnabled(any);
    ButtonDelete->setEnabled(any);
}

// The clause is taken from the second column. An empty result means that no row is current or its
// cell is missing; ButtonOpenProjClick then leaves the wizard's projection as it was.
QString TProjTemplateGetDlg::CurrentClause() const {
    const int row = vleProjTemplate->currentRow();
    if (row < 0 || !vleProjTemplate->item(row, 1))
        return {};
    return vleProjTemplate->item(row, 1)->text();
}

void TProjTemplateGetDlg::ButtonDeleteClick() {
    const int row = vleProjTemplate->currentRow();
    if (row < 0)
        return;
    if (UiServices().MessageBox(this, QStringLiteral("Удалить выбранный шаблон параметров проекции?"),
                                MessageBoxTitle(), TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    TIniFile ini(SettingsFilePath());
    // The name in the first column is the key in the file. The key is deleted there and the table
    // read anew, so the rows show what the file now holds and the first remaining template becomes
    // current.
    ini.DeleteKey(ProjTemplatesSection, vleProjTemplate->item(row, 0)->text());
    FillTemplates();
}

// ---------------------------------------------------------------------------------------------
// The wizard

TChangeProjDlg::TChangeProjDlg(QWidget* Parent)
    : TFolderOutputWizard(ChangeProjConfig(), QStringLiteral("Сохранить таблицы в новой проекции в каталог"),
                          QStringLiteral("Выберите каталог для сохранения результирующих таблиц"),
                          QStringLiteral("Укажите каталог для сохранения таблиц в новой проекции"), Parent) {
    auto* label4 = new QLabel(QStringLiteral("Новая проекция для исходных таблиц"), PageFirst);
    label4->setObjectName(QStringLiteral("Label4"));
    OwnBox()->addWidget(label4);
    auto* projRow = new QHBoxLayout;
    EditNewProj = new QLineEdit(PageFirst);
    EditNewProj->setObjectName(QStringLiteral("EditNewProj"));
    // The field cannot be typed into, so its text changes only through code: the chooser, a
    // template or the loaded settings. The button-coloured background shows this to the user.
    EditNewProj->setReadOnly(true);
    EditNewProj->setStyleSheet(QStringLiteral("background: palette(button);"));
    projRow->addWidget(EditNewProj, 1);
    // Each call appends its button to projRow, so the order of the three calls below is the order
    // on screen. The caption is decoded as UTF-8 because the arrows are not Latin-1 characters;
    // the object names are plain ASCII.
    const auto tool = [&](const char* Name, const char* Text, const QString& Hint) {
        auto* b = new QToolButton(PageFirst);
        b->setObjectName(QLatin1String(Name));
        b->setText(QString::fromUtf8(Text));
        b->setToolTip(Hint);
        projRow->addWidget(b);
        return b;
    };
    ButtonNewProj = tool("ButtonNewProj", "...", QStringLiteral("Выбор проекции"));
    ButtonOpenProj = tool("ButtonOpenProj", "↑", QStringLiteral("Открыть проекцию из шаблона"));
    ButtonSaveProj = tool("ButtonSaveProj", "↓", QStringLiteral("Сохранить проекцию в шаблон"));
    OwnBox()->addLayout(projRow);
    CheckBoxOpenDest = new QCheckBox(QStringLiteral("Открыть результирующие таблицы в новой Карте"), PageFirst);
    CheckBoxOpenDest->setObjectName(QStringLiteral("CheckBoxOpenDest"));
    CheckBoxOpenDest->setChecked(true);
    OwnBox()->addWidget(CheckBoxOpenDest);
    connect(ButtonNewProj, &QToolButton::clicked, this, [this] { ButtonNewProjClick(); });
    connect(ButtonOpenProj, &QToolButton::clicked, this, [this] { ButtonOpenProjClick(); });
    connect(ButtonSaveProj, &QToolButton::clicked, this, [this] { ButtonSaveProjClick(); });
    connect(EditNewProj, &QLineEdit::textChanged, this, [this] { EditNewProjChange(); });
    FinishCreate();
    // textChanged fires only when the text really changes. If the projection is still empty at
    // this point, no signal has come, and this call is what disables the save button.
    EditNewProjChange();
}

// Settings are saved in this destructor because virtual calls still reach this class's overrides
// and its controls still exist; in a base destructor neither would hold. An exception leaving a
// destructor ends the program, so a failed save is dropped.
TChangeProjDlg::~TChangeProjDlg() {
    try {
        SaveSettings();
    } catch (...) {
    }
}

void TChangeProjDlg::EditNewProjChange() {
    ButtonSaveProj->setEnabled(!EditNewProj->text().isEmpty());
}

void TChangeProjDlg::ButtonNewProjClick() {
    // Every BeginHostDialog needs its EndHostDialog, so the call is made on the failure path too
    // before the exception goes on. When Eval throws, setText is not reached and the previous
    // projection stays.
    BeginHostDialog(winId());
    try {
        EditNewProj->setText(MapInfoApp->Eval(QStringLiteral("ChooseProjection$(") + MBString(EditNewProj->text()) +
                                              QStringLiteral(", 1)")));
    } catch (...) {
        EndHostDialog();
        throw;
    }
    EndHostDialog();
}

void TChangeProjDlg::ButtonOpenProjClick() {
    TProjTemplateGetDlg dlg(this);
    if (Exec(dlg) == QDialog::Accepted && !dlg.CurrentClause().isEmpty())
        EditNewProj->setText(dlg.CurrentClause());
}

void TChangeProjDlg::ButtonSaveProjClick() {
    TProjTemplateSaveDlg dlg(this);
    if (Exec(dlg) != QDialog::Accepted)
        return;
    TIniFile ini(SettingsFilePath());
    // The dialog is closed but still alive as a local, so its edit field can be read. WriteString
    // also serves the replacement of an existing template, which the dialog has already had
    // confirmed.
    ini.WriteString(ProjTemplatesSection, dlg.EditProjTemplate->text(), EditNewProj->text());
}

// The silent counterpart of CheckOwnInputs: it reports whether the inputs are there, while that
// one throws with a message saying what to fill in. A new required input belongs in both.
bool TChangeProjDlg::OwnInputsFilled() const {
    return TFolderOutputWizard::OwnInputsFilled() && !EditNewProj->text().isEmpty();
}

void TChangeProjDlg::CheckOwnInputs() {
    if (EditNewProj->text().isEmpty())
        throw EBatchRefusal(QStringLiteral("Укажите новую проекцию для исходных таблиц с помощью кнопки Выбор"));
    TFolderOutputWizard::CheckOwnInputs();
}

void TChangeProjDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    TFolderOutputWizard::LoadOwnSettings(Ini, Section);
    const QString key = QStringLiteral("EditNewProj.Text");
    try {
        // The final true lets an empty clause through, as a missing key reads as an empty string.
        // A refused clause throws before setText runs; the field is then cleared, and
        // OwnInputsFilled stays false until a projection is chosen.
        EditNewProj->setText(ReadProjectionClause(Ini.ReadString(Section, key, QString()),
                                                  SettingsPlace(Section, QStringLiteral("ключ %1").arg(key)), true));
    } catch (const EValueRefused& E) {
        // The projection is chosen again rather than taken as the file spoilt it.
        EditNewProj->clear();
        ShowError(this, E.Message());
    }
    CheckBoxOpenDest->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), true));
}

// The key names must stay the same as in LoadOwnSettings, or the values saved here would not be
// found at the next start.
void TChangeProjDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    TFolderOutputWizard::SaveOwnSettings(Ini, Section);
    Ini.WriteString(Section, QStringLiteral("EditNewProj.Text"), EditNewProj->text());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), CheckBoxOpenDest->isChecked());
}

void TChangeProjDlg::OnShowOwn() {
    EditNewProjChange();
}

void TChangeProjDlg::BeforeWork() {
    // Without this, a second run of the same wizard would also open the tables of the first.
    FResultFiles.clear();
    MakeDestinationFolder();
}

void TChangeProjDlg::AfterWork() {
    if (CheckBoxOpenDest->isChecked())
        OpenResultsInMap(FResultFiles);
}

// The result keeps the source's file name: for an open table this is the name of the file behind
// it, which may differ from the table's alias.
QString TChangeProjDlg::Destination(const TBatchItem& Item) const {
    if (Item.IsFile())
        return ItemDestination(Item, QFileInfo(Item.Path).fileName());
    return ItemDestination(Item, QFileInfo(FileOfTable(Item.Table)).fileName());
}

// All checks on the target come before the first write, so a refused item leaves nothing behind.
// An open table is then saved under its own name, while a file is opened through TTableLease and
// saved under the alias that the lease passes in.
void TChangeProjDlg::ProcessItem(const TBatchItem& Item) {
    const QString dest = Destination(Item);
    Destinations().Check(dest);
    // A table is never saved over its own file, and another file is replaced only when the user says so.
    if (BatchPaths::Same(dest, Item.IsFile() ? Item.Path : FileOfTable(Item.Table)))
        throw EBatchRefusal(QStringLiteral("Таблица не может быть сохранена в свой же файл %1. Укажите другой каталог.")
                                .arg(QDir::toNativeSeparators(dest)));
    ConfirmReplace(dest, QStringLiteral("таблицей в новой проекции"));
    if (!Item.IsFile()) {
        SaveTableAs(Item.Table, dest, EditNewProj->text());
        return;
    }
    MakeFolderFor(dest);
    TTableLease::Use(Item.Path, [&](const QString& Alias) { SaveTableAs(Alias, dest, EditNewProj->text()); });
}

void TChangeProjDlg::SaveTableAs(const QString& T, const QString& Dest, const QString& Clause) {
    // The clause is command syntax, so it follows unquoted, as in Commit Table ... As ... CoordSys
    // Earth Projection 8, 1001, "m", 39; the table name and the path go through MBName and
    // MBString. The source table keeps its own projection, since the command writes a copy.
    MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(T) + QStringLiteral(" As ") + MBString(Dest) +
                   QLatin1Char(' ') + Clause);
    // Recorded only after the command has returned: if Do throws, the file is neither registered
    // as a destination nor opened by AfterWork.
    Destinations().Add(Dest);
    FResultFiles << Dest;
}
