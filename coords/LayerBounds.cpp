#include "LayerBounds.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/ValueKinds.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

const TFieldTable& LayerBoundsFields() {
    // The dialog is filled with the front map's bounds, which a projection may set well beyond a
    // plane system's coordinates: any finite bound the GIS takes is a bound.
    static const TFieldTable Table = [] {
        TFieldTable T{QStringLiteral("BoundsDialog"), {}};
        const char* const Bounds[][3] = {
            {"MinX", "FMinX", "Мин X:"}, {"MaxX", "FMaxX", "Макс X:"}, {"MinY", "FMinY", "Мин Y:"}, {"MaxY", "FMaxY", "Макс Y:"}};
        for (const auto& b : Bounds)
            T.Fields << TFieldDecl{QLatin1String(b[0]), QLatin1String(b[1]), QString::fromUtf8(b[2]),
                                   DecimalSpec(-1e15, 1e15), BoundsError};
        return T;
    }();
    return Table;
}

bool ReadLayerBounds(const QString& AMinX, const QString& AMinY, const QString& AMaxX, const QString& AMaxY,
                     double& AMinXValue, double& AMinYValue, double& AMaxXValue, double& AMaxYValue) {
    // A bound left empty is no bound, never 0; all four are read before any is stored.
    double V[4] = {};
    try {
        const TFieldTable& T = LayerBoundsFields();
        V[0] = ReadNumberField(T.Field(QStringLiteral("MinX")), AMinX);
        V[1] = ReadNumberField(T.Field(QStringLiteral("MinY")), AMinY);
        V[2] = ReadNumberField(T.Field(QStringLiteral("MaxX")), AMaxX);
        V[3] = ReadNumberField(T.Field(QStringLiteral("MaxY")), AMaxY);
    } catch (const EValueRefused&) {
        return false;
    }
    // A zero extent makes a layer whose points all fall on one line: refused like a reversed one.
    if (!(V[0] < V[2] && V[1] < V[3]))
        return false;
    AMinXValue = V[0];
    AMinYValue = V[1];
    AMaxXValue = V[2];
    AMaxYValue = V[3];
    return true;
}

QString LayerBoundText(double AValue) {
    if (!std::isfinite(AValue))
        throw EMathError(QStringLiteral("Недопустимая операция с плавающей точкой"));
    if (AValue == 0)
        return QStringLiteral("0");
    QString T;
    for (int Digits = 15; Digits <= 17; ++Digits) {
        T = QString::number(AValue, 'g', Digits);
        if (T.toDouble() == AValue)
            break;
    }
    return T;
}

TBoundsDialog::TBoundsDialog(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("BoundsDialog"));
    setWindowTitle(QStringLiteral("Границы создаваемого слоя"));
    resize(337, 147);
    auto* G = new QGridLayout(this);
    const auto Edit = [this, G](const char* AName, const char* ALabel, int ARow, int AColumn) {
        auto* E = new QLineEdit(this);
        E->setObjectName(QLatin1String(AName));
        // The map's bounds come with up to 15 significant digits, and a bound may be typed with
        // 17: an 8-digit coordinate with all its decimals is seen whole.
        E->setMinimumWidth(E->fontMetrics().horizontalAdvance(QStringLiteral("-12345678.901234567")) + 12);
        auto* L = new QLabel(QString::fromUtf8(ALabel), this);
        L->setBuddy(E);
        G->addWidget(L, ARow, AColumn * 3);
        G->addWidget(E, ARow, AColumn * 3 + 1);
        G->addWidget(new QLabel(QStringLiteral("м"), this), ARow, AColumn * 3 + 2);
        return E;
    };
    MinX = Edit("MinX", "Мин &X:", 0, 0);
    MaxX = Edit("MaxX", "&Макс X:", 0, 1);
    MinY = Edit("MinY", "Мин &Y:", 1, 0);
    MaxY = Edit("MaxY", "М&акс Y:", 1, 1);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    G->addWidget(OKBtn, 2, 0, 1, 6, Qt::AlignCenter);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

void TBoundsDialog::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    // Filled once per show, so that what the user typed is never overwritten.
    if (MBApp) {
        MinX->setText(MBApp->SendVerb(QStringLiteral("GetMapMinX")));
        MinY->setText(MBApp->SendVerb(QStringLiteral("GetMapMinY")));
        MaxX->setText(MBApp->SendVerb(QStringLiteral("GetMapMaxX")));
        MaxY->setText(MBApp->SendVerb(QStringLiteral("GetMapMaxY")));
    }
    MinX->setFocus();
}

bool TBoundsDialog::Check() {
    if (ReadLayerBounds(MinX->text(), MinY->text(), MaxX->text(), MaxY->text(), FMinX, FMinY, FMaxX, FMaxY))
        return true;
    UiServices().MessageBox(this, BoundsError, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
    MinX->setFocus();
    return false;
}

void TBoundsDialog::OKBtnClick() {
    if (Check())
        accept();
}

void TBoundsDialog::reject() {
    OKBtnClick();
}

void TBoundsDialog::closeEvent(QCloseEvent* AEvent) {
    if (result() == QDialog::Accepted || Check()) {
        setResult(QDialog::Accepted);
        AEvent->accept();
        return;
    }
    AEvent->ignore();
}
