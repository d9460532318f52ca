// The coordinate cells of the schema-04 geodata tree and the fields of its contour dialog, as they
// declare them: every bad value of a field's kind (1e308 among them) is refused at its control,
// naming its caption, and the point or contour keeps what it held. A contour's Innccuracy the plan
// gives is read by the dialog's rule; an empty contour area is no area, and is saved absent.
#include "Geodata4FrameSetUp.h"

#include "cadastre4/ContourDlg.h"
#include "cadastre4/Geodata4Frame.h"
#include "cadastre4/Geodata4Model.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Geo04;

namespace Geodata4FieldsTest {

class Geodata4Fields : public TGeodata4FrameTest {};

QStringList CoordinatesOf(const TPoint& P) {
    return {P.CoordinateText(1), P.CoordinateText(2), P.CoordinateText(3), P.CoordinateText(4)};
}

TEST_F(Geodata4Fields, EveryCoordinateCellRefusesEveryBadValueOfItsKindKeepingThePoint) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foBoth);
    const TPoint& point = f.Model().Contours()[0].Rings[0].Points[0];
    const int id = point.Id;
    const QStringList before = CoordinatesOf(point);
    for (int column = 1; column <= 4; ++column) {
        const QString control = QStringLiteral("EditCoordinate%1").arg(column);
        const TFieldDecl& field = TGeodataModel::Fields().Field(control);
        QVector<QString> bad = BadTextsOf(field.Rule);
        // A third decimal would be rounded by the two the plan writes; beyond the layer's bounds a
        // number of 38 characters keeps fewer digits than were typed.
        bad << QStringLiteral("1.999") << QStringLiteral("450200.001") << QStringLiteral("1e308")
            << QStringLiteral("-1e308") << QStringLiteral("0x10") << QStringLiteral("20000000")
            << QStringLiteral("-6000000.5") << QStringLiteral("12345678901234567890123456789012345.5");
        for (const QString& b : bad) {
            SCOPED_TRACE(control.toStdString() + " \"" + b.toStdString() + "\"");
            try {
                f.CommitCell(id, column, b);
                ADD_FAILURE() << "taken";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.ControlName, control);
                EXPECT_TRUE(e.Message().contains(QStringLiteral("\"%1\"").arg(ColumnCaption(column))))
                    << e.Message().toStdString();
            }
            EXPECT_EQ(CoordinatesOf(f.Model().Contours()[0].Rings[0].Points[0]), before);
        }
    }
    // A comma is the decimal point; every digit typed is kept.
    f.CommitCell(id, 3, QStringLiteral("450201,25"));
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].CoordinateText(3), QStringLiteral("450201.25"));
}

TEST_F(Geodata4Fields, EveryContourDialogFieldRefusesEveryBadValueOfItsKindKeepingTheContour) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    TContour& contour = *f.Model().ContourNode(f.Model().Contours()[0].Id);
    contour.FAccuracy = QStringLiteral("3");
    const TContour kept = contour;
    TContourDlg d;
    // Answers what the edit holds then: it cuts at its width of 20 characters.
    const auto typeInto = [&d](const QString& Control, const QString& Text) -> QString {
        auto* line = d.findChild<QLineEdit*>(Control);
        EXPECT_NE(line, nullptr) << Control.toStdString();
        if (!line)
            return {};
        line->setText(Text);
        emit line->textEdited(line->text());
        return line->text();
    };
    const auto typeGood = [&] {
        typeInto(QStringLiteral("EditName"), QStringLiteral(":ЗУ1(2)"));
        typeInto(QStringLiteral("EditArea"), QStringLiteral("10"));
        typeInto(QStringLiteral("EditAreaInnc"), QString());
        typeInto(QStringLiteral("EditProvNumbers"), QStringLiteral("50:01:0000000:1"));
    };
    for (const TFieldDecl& field : TContourDlgModel::Fields().Fields) {
        QVector<QString> bad = BadTextsOf(field.Rule);
        if (field.Control == QLatin1String("EditArea"))
            bad << QString() << QStringLiteral("  ") << QStringLiteral("10.123") << QStringLiteral("-1");
        if (field.Control == QLatin1String("EditAreaInnc"))
            bad << QStringLiteral("0") << QStringLiteral("0,5") << QStringLiteral("1.5") << QStringLiteral("-3")
                << QStringLiteral("123456789012345678901");
        for (const QString& b : bad) {
            SCOPED_TRACE(field.Control.toStdString() + " \"" + b.toStdString() + "\"");
            d.BindContour(contour, 0);
            d.show();
            typeGood();
            const QString held = typeInto(field.Control, b);
            if (held != b) {
                // Only a cut at the edit's width is the edit's own; what it holds then is the case.
                EXPECT_EQ(held.size(), 20);
                EXPECT_TRUE(b.startsWith(held));
                d.reject();
                continue;
            }
            FUi.Balloons.clear();
            d.OKBtn->click();
            EXPECT_TRUE(d.isVisible()) << "closed";
            ASSERT_EQ(FUi.Balloons.size(), 1);
            EXPECT_EQ(FUi.Balloons[0].ControlName, field.Control);
            EXPECT_TRUE(FUi.Balloons[0].Text.contains(field.Caption)) << FUi.Balloons[0].Text.toStdString();
            EXPECT_EQ(contour.FName, kept.FName);
            EXPECT_EQ(contour.FArea, kept.FArea);
            EXPECT_EQ(contour.FAccuracy, kept.FAccuracy);
            EXPECT_EQ(contour.FProvidingPass, kept.FProvidingPass);
            d.reject();
        }
    }
    // What is given is what the contour holds: an accuracy of 20 digits, every one kept.
    d.BindContour(contour, 0);
    d.show();
    typeGood();
    typeInto(QStringLiteral("EditArea"), QStringLiteral("1499,5"));
    typeInto(QStringLiteral("EditAreaInnc"), QStringLiteral("98765432109876543211"));
    d.OKBtn->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(contour.FArea, 1499.5);
    EXPECT_EQ(contour.FAccuracy, QStringLiteral("98765432109876543211"));
}

// The plan's contours as the loader reads them and the page writes them.
TGeodataModel ReadContours(const QString& FirstArea) {
    const QString es = QStringLiteral(
        R"(<Entity_Spatial Ent_Sys="ID_1"><Spatial_Element><Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1" Y="2" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial>)");
    const TXmlDocument d = TXmlDocument::Parse(
        QStringLiteral("<Host><Contours><NewContour Definition=\"a\">%1%2</NewContour>"
                       "<NewContour Definition=\"b\"><Area><Area>12.5</Area><Unit>055</Unit></Area>%2</NewContour>"
                       "</Contours></Host>")
            .arg(FirstArea, es)
            .toUtf8());
    TGeodataModel m;
    m.LoadFromXml(d.Root());
    return m;
}

QString WrittenContours(const TGeodataModel& M) {
    TXmlDocument d(QStringLiteral("Host"));
    TSaveContext context;
    context.TemplateMode = true; // no point numbers nor fixings asked for
    M.SaveToXml(d.Root(), context);
    return QString::fromUtf8(d.ToBytes());
}

TEST_F(Geodata4Fields, AContoursAccuracyThePlanGivesIsReadByTheDialogsRule) {
    for (const char* bad : {"0.5", "abc", "-1", "1e2", "123456789012345678901", "NaN", "1 2"}) {
        SCOPED_TRACE(bad);
        try {
            ReadContours(QStringLiteral("<Area><Area>10</Area><Unit>055</Unit><Innccuracy>%1</Innccuracy></Area>")
                             .arg(QString::fromLatin1(bad)));
            ADD_FAILURE() << "read";
        } catch (const GeoCommon::EPointValueError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Innccuracy")) && e.Message().contains(QStringLiteral("a")))
                << e.Message().toStdString();
        }
    }
    const TGeodataModel m = ReadContours(
        QStringLiteral("<Area><Area>10</Area><Unit>055</Unit><Innccuracy>98765432109876543211</Innccuracy></Area>"));
    EXPECT_EQ(m.Contours()[0].FAccuracy, QStringLiteral("98765432109876543211"));
    EXPECT_TRUE(WrittenContours(m).contains(QStringLiteral("<Innccuracy>98765432109876543211</Innccuracy>")));
}

TEST_F(Geodata4Fields, AnEmptyContourAreaIsNoAreaAndIsSavedAbsent) {
    for (const char* empty : {"<Area><Area></Area><Unit>055</Unit></Area>", "<Area><Area>  </Area><Unit>055</Unit></Area>", ""}) {
        SCOPED_TRACE(empty);
        const TGeodataModel m = ReadContours(QString::fromUtf8(empty));
        EXPECT_FALSE(m.Contours()[0].HasArea());
        const QString written = WrittenContours(m);
        const qsizetype a = written.indexOf(QStringLiteral("<NewContour Definition=\"a\">"));
        const qsizetype b = written.indexOf(QStringLiteral("<NewContour Definition=\"b\">"));
        ASSERT_TRUE(a >= 0 && b > a) << written.toStdString();
        EXPECT_FALSE(written.mid(a, b - a).contains(QStringLiteral("<Area>"))) << written.toStdString();
        EXPECT_FALSE(written.contains(QStringLiteral("0.00</Area>"))) << written.toStdString();
        EXPECT_TRUE(written.mid(b).contains(QStringLiteral("<Area>12.50</Area>"))) << written.toStdString();
    }
}

} // namespace Geodata4FieldsTest
