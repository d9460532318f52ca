/*
 * Shows how the chosen rows of a coordinate file were parsed and builds the objects from them on
 * request. Prepare has to run first: it loads the lines and the state that the later steps read.
 * ButtonRefreshClick then turns the range in the two fields into FRows and refills the list, and
 * btDoneClick repeats that before it checks and builds, so the list, the fields and the built
 * objects agree. FTable is only read here and must name the target layer before the build.
 */
#include "CoordFilesDialog.h"

#include "core/Named.h"
#include "core/Errors.h"
#include "frame/ExceptionReport.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/Undo.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

// The field names are the lookup keys used by CheckRowRange and by the dialog, and match the
// object names of the edits. The limits are those of int, the type CheckRowRange narrows the
// values to. The two messages also serve to tell which field failed.
const TFieldTable& CoordFileRowsFields() {
    // Any whole number: one below the first line or past the last is brought into the file.
    static const TFieldTable Table{
        QStringLiteral("ParseASCIIDlg"),
        {TFieldDecl{QStringLiteral("edBegRow"), QStringLiteral("Begin"), QStringLiteral("Начальная строка"),
                    WholeSpec(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()), BeginRowError},
         TFieldDecl{QStringLiteral("edEndRow"), QStringLiteral("End"), QStringLiteral("Конечная строка"),
                    WholeSpec(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()), EndRowError}}};
    return Table;
}

TParseASCIIDlg::TParseASCIIDlg(QWidget* AParent, TStateMachine* AMachine) : QDialog(AParent), FMachine(AMachine) {
    setObjectName(QStringLiteral("ParseASCIIDlg"));
    resize(514, 362);
    // Centred on the screen; placed by its tool-window owner it would open at the screen's edge.
    move(PrimaryWorkArea().center() - rect().center());
    auto* V = new QVBoxLayout(this);
    auto* G = new QGridLayout;
    G->addWidget(new QLabel(QStringLiteral("Начальная строка"), this), 0, 0);
    edBegRow = Named(new QLineEdit(this), "edBegRow");
    G->addWidget(edBegRow, 0, 1);
    G->addWidget(new QLabel(QStringLiteral("Конечная строка"), this), 0, 2);
    edEndRow = Named(new QLineEdit(this), "edEndRow");
    G->addWidget(edEndRow, 0, 3);
    ButtonRefresh = Named(new QPushButton(QStringLiteral("Разобрать заново"), this), "ButtonRefresh");
    G->addWidget(ButtonRefresh, 0, 4);
    V->addLayout(G);
    V->addWidget(new QLabel(QStringLiteral("Разбор данных"), this));
    lvMain = Named(new QTreeWidget(this), "lvMain");
    lvMain->setRootIsDecorated(false);
    lvMain->setHeaderLabels({QStringLiteral("№ строки"), QStringLiteral("Текст строки"),
                             QStringLiteral("Информация о разборе")});
    lvMain->setColumnWidth(0, 65);
    lvMain->setColumnWidth(1, 180);
    lvMain->setColumnWidth(2, 250);
    V->addWidget(lvMain, 1);
    auto* H = new QHBoxLayout;
    btDone = Named(new QPushButton(QStringLiteral("Построить"), this), "btDone");
    btDone->setDefault(true);
    CancelBtn = Named(new QPushButton(QStringLiteral("Отмена"), this), "CancelBtn");
    HelpBtn = Named(new QPushButton(QStringLiteral("Помощь"), this), "HelpBtn");
    H->addStretch(1);
    H->addWidget(btDone);
    H->addWidget(CancelBtn);
    H->addWidget(HelpBtn);
    V->addLayout(H);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Exceptions are caught inside the slot, as Qt does not support throwing them through a
    // signal.
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] {
        try {
            ButtonRefreshClick();
        } catch (...) {
            ReportException(std::current_exception());
        }
    });
    // A negative answer keeps the dialog open. After a build, or after a reported exception,
    // control reaches accept() and the dialog closes.
    connect(btDone, &QPushButton::clicked, this, [this] {
        try {
            // A refused range waits to be corrected or narrowed.
            if (btDoneClick() < 0)
                return;
        } catch (...) {
            ReportException(std::current_exception());
        }
        accept();
    });
}

// The file is read before anything is changed, so a file that cannot be read leaves the former
// lines, fields and state in place. An empty file shows the range 1 to 0 and an empty list.
void TParseASCIIDlg::Prepare(const QString& AFileName, int32_t AState) {
    FLines = ReadCoordFile(AFileName);
    FFileName = AFileName;
    edBegRow->setText(QStringLiteral("1"));
    edEndRow->setText(QString::number(FLines.size()));
    if (const QString Caption = FileDialogCaption(AState); !Caption.isEmpty())
        setWindowTitle(Caption);
    // Set before the refresh, which passes the state to ParseRows to choose the object marks.
    FOperationState = AState;
    ButtonRefreshClick();
}

// On a refused field the exception leaves before FRows and the list are touched, so both still
// show the last good range.
void TParseASCIIDlg::ButtonRefreshClick() {
    int Begin = 0, End = 0;
    try {
        CheckRowRange(edBegRow->text(), edEndRow->text(), int(FLines.size()), Begin, End);
    } catch (const ETerravox& E) {
        (E.Message() == BeginRowError ? edBegRow : edEndRow)->setFocus();
        throw;
    }
    edBegRow->setText(QString::number(Begin));
    // The end field is rewritten only when its value was clamped, for example from 99 to 40 in a
    // 40-line file; otherwise the user's text stays as typed.
    if (End != qint64(ReadNumberField(CoordFileRowsFields().Field(edEndRow->objectName()), edEndRow->text())))
        edEndRow->setText(QString::number(End));
    FRows = ParseRows(FLines, Begin, End, FOperationState);
    lvMain->clear();
    for (const TParseRow& R : FRows) {
        auto* Item = new QTreeWidgetItem(lvMain, {QString::number(R.LineNumber), R.Text, R.Info});
        Item->setToolTip(1, R.Text);
        Item->setToolTip(2, R.Info);
    }
    // The parse texts are read whole: their column takes their width, and the dialog grows to show
    // it as far as the screen lets it (beyond that the list scrolls sideways).
    int Widest = 0;
    const QFontMetrics Metrics(lvMain->font());
    for (const TParseRow& R : FRows)
        Widest = std::max(Widest, Metrics.horizontalAdvance(R.Info));
    // At least the column's starting width of 250; the 16 pixels leave a margin around the text,
    // so a widest text of 400 gives 416.
    const int Needed = std::max(250, Widest + 16);
    lvMain->setColumnWidth(2, Needed);
    // The room beside the list within the dialog (also before it is first laid out): the
    // margins, the list's frame and its scroll bar.
    const QMargins M = layout()->contentsMargins();
    const int Room = width() - M.left() - M.right() - 2 * lvMain->frameWidth() -
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A negative value is the shortage. With Room 480, columns of 65 and 180 and 416 needed, it is
    // -181, and a dialog 514 wide asks for 695.
    const int Spare = Room - lvMain->columnWidth(0) - lvMain->columnWidth(1) - Needed;
    if (Spare < 0) {
        const QRect Area = PrimaryWorkArea();
        const int Width = std::min(width() - Spare, Area.width());
        // The dialog only grows here; a later range with shorter texts does not shrink it.
        if (Width > width()) {
            resize(Width, height());
            // Growth goes to the right, so the window is shifted left when its frame leaves the
            // work area. The left edge has the last word, should the frame be wider than the area;
            // the height and y stay.
            if (!Area.contains(frameGeometry()))
                move(std::max(Area.left(), std::min(x(), Area.right() - frameGeometry().width())), y());
        }
    }
}

// Answers the number of objects built, which may be 0, or -1 when something was refused and shown
// to the user. Failures of the build itself are not caught here and go to the slot.
int TParseASCIIDlg::btDoneClick() {
    const TUndoSink Undo = [M = FMachine](int32_t AState, const QString& ATable, const QVector<int32_t>& ARows,
                              const QString& AHint) {
        // Without a state machine the objects are still built, just with no undo entry.
        if (M)
            M->Undo().Register(AState, ATable, ARows, AHint);
    };
    // The range the fields show is the range built, read again: a refused one builds nothing.
    try {
        ButtonRefreshClick();
    } catch (const EValueRefused& E) {
        UiServices().MessageBox(this, E.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return -1;
    }
    // Such a row counts as having no point, so building on would quietly drop it, split a polyline
    // in two or shift the pairing of lines.
    if (const QString Fault = BeyondNumberFault(FRows, FFileName); !Fault.isEmpty()) {
        UiServices().MessageBox(this, Fault, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return -1;
    }
    // Every object is checked against the layer before the first is inserted.
    if (const QString Fault = OutsideBoundsFault(FRows, FOperationState, TableRange(FTable), FTable, FFileName);
        !Fault.isEmpty()) {
        UiServices().MessageBox(this, Fault, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return -1;
    }
    // Nothing has been drawn up to here, so each refusal above leaves the table untouched.
    const int Count = BuildFromRows(FRows, FOperationState, FTable, Undo);
    UiServices().MessageBox(this, CreatedMessage(FOperationState, Count), MessageBoxTitle(), TMsgIcon::Information,
                            TMsgButtons::Ok);
    return Count;
}
