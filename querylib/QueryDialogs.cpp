/*
 * Builds and runs the two dialogs that collect a query's parameter values and its name, text and
 * browse flag. The caller first fills a dialog, with PrepareQuery or SetupForQuery, then runs it
 * and, once it is accepted, reads ResultLines or the input widgets. Both setup calls overwrite
 * what the last use left, so one instance can serve many queries. Each OKClick checks the input
 * against a field table whose keys are the widgets' object names, and a refused value keeps the
 * dialog open with the focus on it.
 */
#include "QueryDialogs.h"
#include "QueryLibraryFile.h"

#include "core/ProgramText.h"
#include "editor/EEditor.h"
#include "frame/DataMod.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

// A null DataModule, or a Help call that returns false, leads to the fallback: the same keyword
// looked up in the program's help file.
void ShowQueryHelp(TDataModule* DataModule) {
    if (!DataModule || !DataModule->Help(HelpCommandTopic, QueryText::HelpKeyword))
        ShowHelpKeyword(StartupText::HelpFile, QueryText::HelpKeyword);
}

namespace {

// The stretch comes first and takes the spare width, which keeps the buttons at the right edge.
// The row has no parent here; the caller's addLayout gives it one.
QHBoxLayout* ButtonRow(QPushButton* OK, QPushButton* Cancel, QPushButton* Help) {
    auto* Row = new QHBoxLayout;
    Row->addStretch();
    Row->addWidget(OK);
    Row->addWidget(Cancel);
    Row->addWidget(Help);
    return Row;
}

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
// of them. With this off, Enter presses a button only where the dialog calls setDefault itself.
QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* B = new QPushButton(Caption, Parent);
    B->setObjectName(QLatin1String(Name));
    B->setAutoDefault(false);
    return B;
}

} // namespace

// The first string of each entry must equal the object name of its input widget, because
// TAddQueryDlg::OKClick looks the rule up by objectName(). Renaming a widget means renaming its
// entry.
const TFieldTable& AddQueryFields() {
    // Texts of the library's XML document, of any length: tab and line breaks are kept, no other
    // control character.
    static const TFieldTable Table{
        QStringLiteral("AddQueryDlg"),
        {TFieldDecl{QStringLiteral("EditName"), QStringLiteral("TQueryRecord.Name"), QStringLiteral("Наименование запроса"),
                    DocumentTextSpec(0), {}},
         TFieldDecl{QStringLiteral("eeText"), QStringLiteral("TQueryRecord.Text"), QStringLiteral("Текст запроса"),
                    DocumentTextSpec(0), {}}}};
    return Table;
}

// One entry serves all rows of the grid; TfmParse::OKClick finds it by the grid's object name and
// adds the parameter's name to a copy of the caption.
const TFieldTable& ParseFields() {
    // A value replaces its parameter within one line of the statement: it may be empty, but holds
    // no line break or other control character.
    static const TFieldTable Table{
        QStringLiteral("fmParse"),
        {TFieldDecl{QStringLiteral("vleParams"), QStringLiteral("TQueryParam.Value"), QStringLiteral("Значение параметра"),
                    EmptyAllowed(TextSpec(0, {})), {}}}};
    return Table;
}

// --- TfmParse

TfmParse::TfmParse(QWidget* Parent, TDataModule* DataModule) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("fmParse"));
    resize(360, 260);
    Label1 = new QLabel(QStringLiteral("Введите необходимые параметры запроса"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    vleParams = new QTableWidget(0, 2, this);
    vleParams->setObjectName(QStringLiteral("vleParams"));
    vleParams->setHorizontalHeaderLabels({QStringLiteral("Параметр запроса"), QStringLiteral("Значение")});
    vleParams->horizontalHeader()->setStretchLastSection(true);
    vleParams->horizontalHeader()->resizeSection(0, 140);
    vleParams->verticalHeader()->hide();
    vleParams->setSelectionMode(QAbstractItemView::SingleSelection);
    vleParams->setEditTriggers(QAbstractItemView::AllEditTriggers);
    vleParams->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    miClearValues = PopupMenu->addAction(QStringLiteral("Очистить значения параметров"));
    miClearValues->setObjectName(QStringLiteral("miClearValues"));
    connect(miClearValues, &QAction::triggered, this, [this] { ClearValuesClick(); });
    // An item view reports the menu position in the coordinates of its viewport, not of the whole
    // widget, so it is mapped through viewport(); otherwise the header's height would shift the
    // menu.
    connect(vleParams, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu->popup(vleParams->viewport()->mapToGlobal(P)); });

    ButtonOK = Button(this, "ButtonOK", QStringLiteral("OK"));
    ButtonOK->setDefault(true);
    ButtonCancel = Button(this, "ButtonCancel", QStringLiteral("Отмена"));
    ButtonHelp = Button(this, "ButtonHelp", QStringLiteral("Помощь"));
    connect(ButtonOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The QPointer turns null if the data module is destroyed before the dialog, and ShowQueryHelp
    // then takes its fallback instead of following a dangling pointer.
    connect(ButtonHelp, &QPushButton::clicked, this, [Module = QPointer<TDataModule>(DataModule)] { ShowQueryHelp(Module); });

    auto* L = new QVBoxLayout(this);
    L->addWidget(Label1);
    L->addWidget(vleParams, 1);
    L->addLayout(ButtonRow(ButtonOK, ButtonCancel, ButtonHelp));
}

// Comments are stripped before the scan, so the parameters come from the statement itself. The
// names first get empty values, then LoadParamValues is given the list together with the query's
// name, and what it leaves there fills the grid.
bool TfmParse::PrepareQuery(const TQueryRecord& Query) {
    FQueryName = Query.Name;
    setWindowTitle(QStringLiteral("Параметры запроса \"") + FQueryName + QLatin1Char('"'));
    FLines = QueryLines(StripComments(Query.Text));
    // A query without parameters is run without showing the dialog, so OKClick never fills
    // ResultLines for it; this copy is then the statement that is sent.
    ResultLines = FLines;
    TQueryParams P;
    for (const QString& Name : ScanQueryParams(FLines))
        P.append({Name, QString()});
    LoadParamValues(P, FQueryName, RegistryFile);
    // The rows of the previously prepared query go first, since the dialog is reused.
    vleParams->setRowCount(0);
    for (const TQueryParam& Param : P) {
        const int Row = vleParams->rowCount();
        vleParams->insertRow(Row);
        auto* Name = new QTableWidgetItem(Param.Name);
        // Leaving out ItemIsEditable keeps the name column read-only; only the values in column 1
        // can be typed over.
        Name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        vleParams->setItem(Row, 0, Name);
        vleParams->setItem(Row, 1, new QTableWidgetItem(Param.Value));
    }
    return !P.isEmpty();
}

// A missing value cell counts as an empty value, but a name cell is taken for granted: whoever
// adds a row must give it an item in column 0, as PrepareQuery does.
TQueryParams TfmParse::Params() const {
    TQueryParams P;
    for (int Row = 0; Row < vleParams->rowCount(); ++Row) {
        const QTableWidgetItem* Value = vleParams->item(Row, 1);
        P.append({vleParams->item(Row, 0)->text(), Value ? Value->text() : QString()});
    }
    return P;
}

// Row must exist and already have an item in column 1; PrepareQuery creates one for each row, with
// an empty text when there is no value.
void TfmParse::SetParamValue(int Row, const QString& Value) {
    vleParams->item(Row, 1)->setText(Value);
}

void TfmParse::OKClick() {
    const TQueryParams P = Params();
    // Every value is read before any is remembered or substituted.
    for (int Row = 0; Row < P.size(); ++Row) {
        // A copy, because the caption is extended with the parameter's name for the message; the
        // shared table must keep its plain caption for the next row.
        TFieldDecl Field = ParseFields().Field(vleParams->objectName());
        Field.Caption += QLatin1Char(' ') + P[Row].Name;
        try {
            // Called only for its check: a refusal arrives as an exception and the value it
            // returns is not used.
            ReadField(Field, P[Row].Value);
        } catch (const EValueRefused& E) {
            UiServices().MessageBox(this, E.Message(), StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
            vleParams->setFocus();
            vleParams->setCurrentCell(Row, 1);
            // Leaves before anything is saved, so one refused value means no value is remembered
            // and ResultLines stays as it was.
            return;
        }
    }
    SaveParamValues(P, FQueryName, RegistryFile);
    // Rebuilt from FLines, which keeps the parameters unsubstituted; substituting into ResultLines
    // itself would fail to find names already replaced. Lines without an @ are copied as they are.
    ResultLines.clear();
    for (const QString& Line : FLines)
        ResultLines << (Line.contains(QLatin1Char('@')) ? SubstituteParams(Line, P) : Line);
    accept();
}

// Only the grid is emptied. The remembered values are overwritten when OK is pressed, so Cancel
// after clearing leaves them stored.
void TfmParse::ClearValuesClick() {
    for (int Row = 0; Row < vleParams->rowCount(); ++Row)
        SetParamValue(Row, QString());
}

// Runs at each showing and puts the cursor on the first value, so typing can start at once. The
// row check keeps setCurrentCell from being asked for a cell that does not exist.
void TfmParse::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (vleParams->rowCount() > 0) {
        vleParams->setFocus();
        vleParams->setCurrentCell(0, 1);
    }
}

// --- TAddQueryDlg

TAddQueryDlg::TAddQueryDlg(QWidget* Parent, TDataModule* DataModule) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("AddQueryDlg"));
    setWindowTitle(QueryText::AddCaption);
    resize(480, 360);
    Label1 = new QLabel(QStringLiteral("Наименование запроса"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    Label1->setBuddy(EditName);
    Label2 = new QLabel(QStringLiteral("Текст запроса"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    eeText = new TEnhancedEditor(this);
    eeText->setObjectName(QStringLiteral("eeText"));
    eeText->SetEditOptions(eoAutoIndent | eoSmartTab | eoAutoUnIndent | eoSyntaxHighligh | eoOverwriteBlocks |
                           eoUnstableMark | eoBadShift);
    // The user's stored settings for the language, when there are any, come over these.
    eeText->SetLanguage(laSQL);
    eeText->Loaded();
    // A query is mostly pasted from elsewhere: the desktop's clipboard keys work beside the
    // editor's own Ctrl+Insert, Shift+Insert and Shift+Delete.
    const quint8 AllShifts = ssShift | ssAlt | ssCtrl;
    eeText->SetKey(VK::Letter('V'), ssCtrl, AllShifts, ecPaste);
    eeText->SetKey(VK::Letter('C'), ssCtrl, AllShifts, ecCopy);
    eeText->SetKey(VK::Letter('X'), ssCtrl, AllShifts, ecCut);
    Label2->setBuddy(eeText);
    CheckBoxBrowse = new QCheckBox(QStringLiteral("Результат запроса показать в списке"), this);
    CheckBoxBrowse->setObjectName(QStringLiteral("CheckBoxBrowse"));

    // Unlike in the parameter dialog, no button is made the default one, so Enter in the name
    // field does not accept a half-filled query.
    ButtonOK = Button(this, "ButtonOK", QStringLiteral("OK"));
    ButtonCancel = Button(this, "ButtonCancel", QStringLiteral("Отмена"));
    ButtonHelp = Button(this, "ButtonHelp", QStringLiteral("Помощь"));
    connect(ButtonOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QPushButton::clicked, this, [Module = QPointer<TDataModule>(DataModule)] { ShowQueryHelp(Module); });

    auto* L = new QVBoxLayout(this);
    L->addWidget(Label1);
    L->addWidget(EditName);
    L->addWidget(Label2);
    L->addWidget(eeText, 1);
    L->addWidget(CheckBoxBrowse);
    L->addLayout(ButtonRow(ButtonOK, ButtonCancel, ButtonHelp));
}

// Any mode other than mdEdit is treated as adding, and Query is then ignored. Both branches set
// every input, or the previous query's entry would show through. The query's ID is not kept here;
// the caller must hold on to it for the update.
void TAddQueryDlg::SetupForQuery(int Mode, const TQueryRecord& Query) {
    if (Mode == mdEdit) {
        setWindowTitle(QueryText::EditCaption);
        EditName->setText(Query.Name);
        eeText->SetText(Query.Text);
        CheckBoxBrowse->setChecked(Query.Browse);
    } else {
        setWindowTitle(QueryText::AddCaption);
        EditName->clear();
        eeText->Clear();
        CheckBoxBrowse->setChecked(false);
    }
}

void TAddQueryDlg::OKClick() {
    // Zero is QDialog::Rejected: the result reads as not accepted until accept() is reached at the
    // end.
    setResult(0);
    QString Refusal;
    QWidget* At = nullptr;
    // The editor answers every line with its break, so a text of blank lines is no text.
    if (EditName->text().trimmed().isEmpty()) {
        Refusal = QueryText::NoName;
        At = EditName;
    } else if (eeText->GetText().trimmed().isEmpty()) {
        Refusal = QueryText::NoText;
        At = eeText;
    } else if (const QString Why = QueryUnstorable(EditName->text(), eeText->GetText()); !Why.isEmpty()) {
        // What the library cannot keep is said while the dialog still holds it.
        Refusal = Why;
        // The refusal came from name and text together, so the name is tried again with an empty
        // text to find the culprit: if it passes alone, the focus goes to the text, otherwise to
        // the name. The cast gives both branches of the conditional a common pointer type.
        At = QueryUnstorable(EditName->text(), QString()).isEmpty() ? static_cast<QWidget*>(eeText) : EditName;
    } else {
        // Then each field by its declared rule.
        const std::pair<QWidget*, QString> Fields[] = {{EditName, EditName->text()}, {eeText, eeText->GetText()}};
        // Goes through the name before the text and stops at the first refusal, so one message is
        // shown and the focus matches it.
        for (const auto& [Control, Text] : Fields) {
            try {
                ReadField(AddQueryFields().Field(Control->objectName()), Text);
            } catch (const EValueRefused& E) {
                Refusal = E.Message();
                At = Control;
                break;
            }
        }
    }
    if (!Refusal.isEmpty()) {
        UiServices().MessageBox(this, Refusal, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
        At->setFocus();
        return;
    }
    accept();
}

// The dialog is reused, and without this the focus would return to the widget that had it when the
// dialog was last closed.
void TAddQueryDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    EditName->setFocus();
}
