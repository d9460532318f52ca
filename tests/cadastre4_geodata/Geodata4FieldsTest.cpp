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

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Geo04;

namespace Geodata4FieldsTest {

class Geodata4Fields : public TGeodata4FrameTest {
protected:
    // OK keeps the dialog open with one balloon at Control naming Caption.
    void ExpectOkRefused(TContourDlg& D, const QString& Control, const QString& Caption) {
        FUi.Balloons.clear();
        D.OKBtn->click();
        EXPECT_TRUE(D.isVisible()) << "closed";
        ASSERT_EQ(FUi.Balloons.size(), 1);
        EXPECT_EQ(FUi.Balloons[0].ControlName, Control);
        EXPECT_TRUE(FUi.Balloons[0].Text.contains(Caption)) << FUi.Balloons[0].Text.toStdString();
    }
};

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

// The fixing cell takes a name from its list or one typed, a text of the schema's 120 characters:
// every bad value of its kind is refused at the cell naming its column, the point keeping its own.
TEST_F(Geodata4Fields, TheFixingCellRefusesEveryBadValueOfItsKindKeepingThePoint) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foBoth);
    const int id = f.Model().Contours()[0].Rings[0].Points[0].Id;
    const TFieldDecl& field = TGeodataModel::Fields().Field(QStringLiteral("ComboBoxFixing"));
    EXPECT_EQ(field.Caption, ColumnCaption(6));
    const QString longest = QString(119, QChar(0x0416)) + QLatin1Char('&');
    f.CommitCell(id, 6, longest);
    for (const QString& b : BadTextsOf(field.Rule)) {
        SCOPED_TRACE("\"" + b.toStdString() + "\"");
        try {
            f.CommitCell(id, 6, b);
            ADD_FAILURE() << "taken";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, field.Control);
            EXPECT_TRUE(e.Message().contains(field.Caption)) << e.Message().toStdString();
        }
        EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FFixing, longest);
    }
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
        // The name's rule and caption follow the kind: EveryContourNameOfEachKind... below.
        if (field.Control == QLatin1String("EditName"))
            continue;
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
            ExpectOkRefused(d, field.Control, field.Caption);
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

// The contour's name by the rule of each kind the dialog offers, typed into the dialog as the
// frame opens it: every bad value is refused at the name under the caption the dialog shows, and
// the contour keeps its name; a good one is what the contour holds.
TEST_F(Geodata4Fields, EveryContourNameOfEachKindRefusesEveryBadValueOfItsKind) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    TContour& contour = *f.Model().ContourNode(f.Model().Contours()[0].Id);
    contour.FAccuracy = QStringLiteral("3");
    TContourDlg d;
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("EditName"));
    ASSERT_NE(name, nullptr);
    const struct {
        int Mode;
        TContourKind Kind;
        QString Good;
    } kinds[] = {{0, ckNew, QString(50, QChar(0x0416))},
                 {1, ckExisting, QStringLiteral("9999999999")},
                 {2, ckContour, QStringLiteral("7(1) «б» &<")},
                 {3, ckContour, QStringLiteral("1234567890")}};
    for (const auto& k : kinds) {
        QVector<QString> bad = BadTextsOf(ContourNameRule(k.Kind));
        if (k.Kind == ckExisting)
            bad << QStringLiteral("0") << QStringLiteral("000") << QStringLiteral("-5") << QStringLiteral("1.5")
                << QStringLiteral("12345678901") << QStringLiteral("н1");
        for (const QString& b : bad) {
            SCOPED_TRACE(std::to_string(k.Mode) + " \"" + b.toStdString() + "\"");
            contour.FKind = k.Kind;
            contour.FName = QStringLiteral("1");
            d.BindContour(contour, k.Mode);
            d.show();
            name->setText(b);
            emit name->textEdited(name->text());
            d.findChild<QLineEdit*>(QStringLiteral("EditArea"))->setText(QStringLiteral("10"));
            emit d.findChild<QLineEdit*>(QStringLiteral("EditArea"))->textEdited(QStringLiteral("10"));
            if (name->text() != b) {
                // Only a cut at the edit's width for the kind is the edit's own.
                EXPECT_EQ(name->text().size(), name->maxLength());
                EXPECT_TRUE(b.startsWith(name->text()));
                d.reject();
                continue;
            }
            ExpectOkRefused(d, QStringLiteral("EditName"), d.LabelName->text());
            EXPECT_EQ(contour.FName, QStringLiteral("1"));
            d.reject();
        }
        contour.FKind = k.Kind;
        d.BindContour(contour, k.Mode);
        d.show();
        name->setText(k.Good);
        emit name->textEdited(k.Good);
        d.OKBtn->click();
        EXPECT_FALSE(d.isVisible()) << k.Good.toStdString();
        EXPECT_EQ(contour.FName, k.Good);
    }
}

// The name cell of a point, as the frame commits its editor: every bad value of the number's kind
// is refused at the editor naming "Номер точки", and the point keeps its name; no name and the
// prefix alone are taken (the save asks for the number of the latter).
TEST_F(Geodata4Fields, ThePointNameCellRefusesEveryBadNumberKeepingThePoint) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    const int id = f.Model().Contours()[0].Rings[0].Points[0].Id;
    const TFieldDecl& field = TGeodataModel::Fields().Field(QStringLiteral("EditPointName"));
    QVector<QString> bad = BadTextsOf(field.Rule);
    bad << QString() + QChar(0x043D) + QStringLiteral("abc") << QStringLiteral("0") << QString(QChar(0x043D)) + QStringLiteral("0")
        << QStringLiteral("Н12") << QStringLiteral("т5") << QStringLiteral("1.5") << QStringLiteral("-3") << QStringLiteral(" 15")
        << QString(23, QLatin1Char('1')) << QString(QChar(0x043D)) + QString(23, QLatin1Char('1'));
    for (const QString& b : bad) {
        SCOPED_TRACE("\"" + b.toStdString() + "\"");
        f.CommitCell(id, 0, QStringLiteral("н7"));
        try {
            f.CommitCell(id, 0, b);
            ADD_FAILURE() << "taken";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, QStringLiteral("EditPointName"));
            EXPECT_TRUE(e.Message().contains(QStringLiteral("\"Номер точки\""))) << e.Message().toStdString();
        }
        EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FName, QStringLiteral("н7"));
    }
    for (const QString& good : {QString(), QString(QChar(0x043D)), QStringLiteral("15"), QString(22, QLatin1Char('9')),
                                QString(QChar(0x043D)) + QStringLiteral("0012")}) {
        f.CommitCell(id, 0, good);
        EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FName, good);
    }
}

// A contour's name and a point's number the plan gives are read by the rules the dialog and the
// cell read them with: a bad one refuses the plan, naming the element and the attribute.
TEST_F(Geodata4Fields, AContourNameOrPointNumberThePlanGivesThatItsRuleRefusesRefusesThePlan) {
    const QString es = QStringLiteral(
        R"(<Entity_Spatial Ent_Sys="ID_1"><Spatial_Element><Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1" Y="2" Num_Geopoint="%1"/></Spelement_Unit></Spatial_Element></Entity_Spatial>)");
    const auto read = [&](const QString& Contour, const QString& Number) {
        const TXmlDocument d = TXmlDocument::Parse(
            QStringLiteral("<Host><Contours>%1<NewContour Definition=\"b\">%2</NewContour></Contours></Host>")
                .arg(Contour.arg(es.arg(Number)), es.arg(QStringLiteral("2")))
                .toUtf8());
        TGeodataModel m;
        m.LoadFromXml(d.Root());
        return m;
    };
    const QString longName = QString(51, QChar(0x044F));
    const struct {
        QString Contour;
        QString Number;
        const char* Place;
    } cases[] = {
        {QStringLiteral("<NewContour Definition=\"%1\">%2</NewContour>").arg(longName), QStringLiteral("1"), "NewContour/@Definition"},
        {QStringLiteral("<NewContour Definition=\"a&#127;\">%1</NewContour>"), QStringLiteral("1"), "NewContour/@Definition"},
        {QStringLiteral("<ExistContour Number_Record=\"abc\">%1</ExistContour>"), QStringLiteral("1"), "ExistContour/@Number_Record"},
        {QStringLiteral("<ExistContour Number_Record=\"0\">%1</ExistContour>"), QStringLiteral("1"), "ExistContour/@Number_Record"},
        {QStringLiteral("<ExistContour Number_Record=\"12345678901\">%1</ExistContour>"), QStringLiteral("1"),
         "ExistContour/@Number_Record"},
        {QStringLiteral("<Contour Number=\"%1\">%2</Contour>").arg(QString(101, QLatin1Char('x'))), QStringLiteral("1"),
         "Contour/@Number"},
        {QStringLiteral("<NewContour Definition=\"a\">%1</NewContour>"), QStringLiteral("abc"), "Num_Geopoint"},
        {QStringLiteral("<NewContour Definition=\"a\">%1</NewContour>"), QStringLiteral("0"), "Num_Geopoint"},
        {QStringLiteral("<NewContour Definition=\"a\">%1</NewContour>"), QString(23, QLatin1Char('1')), "Num_Geopoint"},
        {QStringLiteral("<NewContour Definition=\"a\">%1</NewContour>"), QStringLiteral("1.5"), "Num_Geopoint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Contour.toStdString() + " " + c.Number.toStdString());
        try {
            read(c.Contour, c.Number);
            ADD_FAILURE() << "read";
        } catch (const GeoCommon::EPointValueError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Place))) << e.Message().toStdString();
        }
    }
    // Good ones of every kind read as they stand.
    const TGeodataModel m = read(QStringLiteral("<ExistContour Number_Record=\"9999999999\">%1</ExistContour>"),
                                 QString(22, QLatin1Char('9')));
    EXPECT_EQ(m.Contours()[0].FName, QStringLiteral("9999999999"));
    EXPECT_EQ(m.Contours()[0].Rings[0].Points[0].FName, QString(22, QLatin1Char('9')));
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
