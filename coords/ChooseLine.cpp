/*
 * Picks the base line for an operation and leaves it in the operation's Rings1 as one ring of two
 * nodes. The MapBasic program is asked for its candidate lines; with two or more the user picks
 * one in a list, otherwise the side starting at the operation's own point index is taken. Each
 * change of the list's current row replaces the line highlighted on the map, and FLineRow
 * remembers which drawn row to remove.
 */
#include "ChooseLine.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/ValueKinds.h"
#include "gislink/MapBasicText.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>

namespace {

TMyPoint NodeAt(double X, double Y) {
    TMyPoint p;
    p.X = X;
    p.Y = Y;
    return p;
}

} // namespace

TChooseLine::TChooseLine(TOperation& AOperation, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FOperation(AOperation) {
    setObjectName(QStringLiteral("ChooseLine"));
    setWindowTitle(QStringLiteral("Выбор линии"));
    setProperty("helpKeyword", QStringLiteral("140"));
    auto* layout = new QVBoxLayout(this);
    lbLines = new QListWidget(this);
    lbLines->setObjectName(QStringLiteral("lbLines"));
    lbLines->setToolTip(QStringLiteral("Выберите линию, от которой\nбудет производиться построение"));
    layout->addWidget(lbLines);
    auto* buttons = new QHBoxLayout;
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    HelpBtn = new QPushButton(QStringLiteral("&Помощь"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(HelpBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The signal also fires for the keyboard and for setCurrentRow, so the highlight follows
    // without a click.
    connect(lbLines, &QListWidget::currentRowChanged, this, [this] { lbLinesClick(); });
    // The modal run is held in a member, so another function can stand in for exec().
    ExecDialog = [](QDialog& D) { return D.exec(); };
}

TChooseLine::~TChooseLine() {
    // An exception must not leave a destructor, so a failed removal is dropped.
    try {
        if (MapBasicReachable())
            ClearLineDrawing();
    } catch (...) {
    }
}

void TChooseLine::ClearLineDrawing() {
    RemoveCosmeticRow(FLineRow);
}

void TChooseLine::lbLinesClick() {
    // The old line goes first: FLineRow is overwritten below, and after that its row could no
    // longer be found.
    ClearLineDrawing();
    const int i = lbLines->currentRow();
    if (i < 0 || i >= FLines.size())
        return;
    const TLine& l = FLines[i];
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(l.X1));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(l.Y1));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX2, ExponentText(l.X2));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY2, ExponentText(l.Y2));
    FLineRow.WindowID = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("FrontWindow()")).trimmed());
    FLineRow.RowID = StrToIntStrict(MBApp->SendVerb(QStringLiteral("DrawBaseLine")).trimmed());
}

void TChooseLine::ChooseBaseLine() {
    const int n = StrToIntStrict(MBApp->SendVerb(QStringLiteral("UBound(LinesInPoint)")).trimmed());
    FLines.clear();
    // A node the program answers empty or with no number is no node at 0: the step fails.
    const auto value = [](int I, int J, const char* Axis) {
        const QString Name = QStringLiteral("LinesInPoint(%1).Points(%2).%3").arg(I).arg(J).arg(QLatin1String(Axis));
        try {
            return ReadNumberValue(PlaneCoordinateSpec({-DBL_MAX, DBL_MAX}), MBApp->SendVerb(Name), Name);
        } catch (const EValueRefused& Why) {
            throw EConvertError(Why.Message());
        }
    };
    for (int i = 1; i <= n; ++i)
        FLines << TLine{value(i, 1, "X"), value(i, 1, "Y"), value(i, 2, "X"), value(i, 2, "Y")};
    if (n < 2) {
        // An index out of range makes value() give an empty ring, which the check below refuses
        // too. The side needs nodes p and p + 1, so a ring of 4 accepts p from 0 to 2.
        const TMyPoints& ring = SelectedObjects.value(FOperation.Index1).Rings.value(FOperation.RingIndex1);
        const int p = FOperation.PointIndex1;
        if (p < 0 || p + 1 >= ring.size())
            throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
        FOperation.Rings1 = {TMyPoints{NodeAt(ring[p].X, ring[p].Y), NodeAt(ring[p + 1].X, ring[p + 1].Y)}};
        return;
    }
    lbLines->clear();
    for (int i = 1; i <= n; ++i)
        lbLines->addItem(QStringLiteral("Линия №") + QString::number(i));
    MBVars->SetGlobal(QStringLiteral("RefreshW"), QStringLiteral("1"));
    // However the dialog ends, the map is given back and the highlighted line taken.
    struct TRestore {
        TChooseLine* Self;
        ~TRestore() {
            try {
                MBVars->SetGlobal(QStringLiteral("RefreshW"), QStringLiteral("2"));
                Self->ClearLineDrawing();
            } catch (...) {
            }
        }
    } restore{this};
    // Selecting the first row draws its line through lbLinesClick, which reads FLines, so FLines
    // has to be filled by now.
    lbLines->setCurrentRow(0);
    ExecDialog(*this);
    // The dialog's result is not looked at: however it is closed, the current row is taken, and
    // with no current row the first line.
    const TLine& l = FLines[std::max(0, lbLines->currentRow())];
    FOperation.Rings1 = {TMyPoints{NodeAt(l.X1, l.Y1), NodeAt(l.X2, l.Y2)}};
}

void TBaseLineChooser::ChooseBaseLine(TOperation& Operation) {
    TChooseLine chooser(Operation);
    chooser.ChooseBaseLine();
}
