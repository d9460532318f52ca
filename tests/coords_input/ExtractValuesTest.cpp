// Every ordinate of a real extract goes through the one coordinate reader: a value that is no
// coordinate (absent, empty, blank, no number, infinite, beyond any map), or a unit's or border's
// number that is no integer, refuses the whole document through the page as the user clicks it,
// naming the value as given (under either spelling of its name), the file, the parcel and the
// point; the map keeps no object, no undo entry and its view.

#include "CoordsInputWorld.h"

#include "coords/CoordsInput.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <zip.h>

class ExtractValues : public CoordsInputWorld {
protected:
    // The document with the attribute AName (a pattern: the document's spelling) of the second
    // AElement set to AValue (nullptr: removed).
    static QByteArray WithAttribute(const QString& AFixture, const char* AElement, const char* AName,
                                    const char* AValue) {
        QFile F(AFixture);
        EXPECT_TRUE(F.open(QIODevice::ReadOnly));
        QString Text = QString::fromUtf8(F.readAll());
        const QRegularExpression Element(QStringLiteral("<(\\w+:)?%1 [^>]*>").arg(QLatin1String(AElement)));
        auto It = Element.globalMatch(Text);
        It.next();
        const QRegularExpressionMatch Second = It.next();
        QString Tag = Second.captured(0);
        const QRegularExpression Attribute(QStringLiteral(" (%1)=\"[^\"]*\"").arg(QLatin1String(AName)));
        const QRegularExpressionMatch Found = Attribute.match(Tag);
        EXPECT_TRUE(Found.hasMatch()) << Tag.toStdString();
        Tag.replace(Found.capturedStart(), Found.capturedLength(),
                    AValue ? QStringLiteral(" %1=\"%2\"").arg(Found.captured(1), QString::fromUtf8(AValue)) : QString());
        Text.replace(Second.capturedStart(), Second.capturedLength(), Tag);
        return Text.toUtf8();
    }
    static QByteArray WithOrdinate(const QString& AFixture, const char* AName, const char* AValue) {
        return WithAttribute(AFixture, "Ordinate", AName, AValue);
    }
    QString Write(const QString& AName, const QByteArray& AXml, bool AZip) {
        const QString Path = folder.filePath(AName + (AZip ? QStringLiteral(".zip") : QStringLiteral(".xml")));
        QFile::remove(Path);
        if (!AZip) {
            QFile F(Path);
            EXPECT_TRUE(F.open(QIODevice::WriteOnly));
            F.write(AXml);
            return Path;
        }
        // As the cadastre sends it: the document and its signature.
        int Error = 0;
        zip_t* Zip = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
        EXPECT_NE(Zip, nullptr);
        const QByteArray Entry = (AName + QStringLiteral(".xml")).toUtf8();
        zip_source_t* Xml = zip_source_buffer(Zip, AXml.constData(), zip_uint64_t(AXml.size()), 0);
        EXPECT_GE(zip_file_add(Zip, Entry.constData(), Xml, ZIP_FL_ENC_UTF_8), 0);
        zip_source_t* Sig = zip_source_buffer(Zip, "signature", 9, 0);
        EXPECT_GE(zip_file_add(Zip, (Entry + ".sig").constData(), Sig, ZIP_FL_ENC_UTF_8), 0);
        EXPECT_EQ(zip_close(Zip), 0);
        return Path;
    }
    QString View() {
        QString V;
        for (int Code : {1, 3, 4})
            V += s.Eval(QStringLiteral("MapperInfo(FrontWindow(), %1)").arg(Code)) + u' ';
        return V;
    }
};

TEST_F(ExtractValues, AValueThatIsNoCoordinateOrNoNumberRefusesTheDocument) {
    const struct {
        const char* Fixture;
        const char* Parcel;
        bool Borders; // the version's schema has Border elements
    } documents[] = {
        {"extract_kpt10", "50:21:0110114:15", false},    {"extract_kpt09", "21:01:010206:115", false},
        {"extract_region08", "52:18:0060101:44", false}, {"extract_kvzu04", "63:01:0502003:512", true},
        {"extract_kvzu05", "66:41:0303022:17", true},    {"extract_kvzu07", "77:03:0009007:2010", true},
    };
    const struct {
        const char* Name;  // as the documents spell it, "_" or not
        const char* Value; // nullptr: the attribute is left out
        const char* Fault;
        const char* Element = "Ordinate";
        const char* Point = "точка 2";
    } values[] = {
        {"X", nullptr, "X отсутствует."},
        {"Y", nullptr, "Y отсутствует."},
        {"X", "", "X = \"\" не является числом."},
        {"Y", "   ", "Y = \"   \" не является числом."},
        {"X", "abc", "X = \"abc\" не является числом."},
        {"Y", "NaN", "Y = \"NaN\" не является числом."},
        {"X", "INF", "X = \"INF\" не является числом."},
        {"Y", "1e400", "Y = 1e400 вне допустимых границ (от -5000000 до 15000000)."},
        {"X", "-99999999999", "X = -99999999999 вне допустимых границ (от -5000000 до 15000000)."},
        {"X", "461190.00.5", "X = \"461190.00.5\" не является числом."},
        // Named Su_Nmb in the older documents, SuNmb in the newer: shown as given under either.
        {"Su_?Nmb", "2a", "Su_Nmb = \"2a\" не является целым числом.", "Spelement_?Unit", "точка 2 по порядку"},
        {"Su_?Nmb", " 2.0 ", "Su_Nmb = \" 2.0 \" не является целым числом.", "Spelement_?Unit",
         "точка 2 по порядку"},
        {"Point1", "", "Point1 = \"\" не является целым числом.", "Border", ""},
    };
    TToolWin2 W(&memo, &machine);
    W.ShowForOperation(370);
    W.CheckBoxAutoPos->setChecked(true);
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        for (const auto& d : documents)
            for (const auto& v : values)
                for (bool Zip : {false, true}) {
                    if (!d.Borders && QLatin1String(v.Element) == QLatin1String("Border"))
                        continue;
                    const std::string Case = std::string(d.Fixture) + (Zip ? ".zip " : ".xml ") + v.Name + "=" +
                                             (v.Value ? v.Value : "(absent)") + " order " + std::to_string(Order);
                    const QString File = Write(QLatin1String(d.Fixture),
                                               WithAttribute(Fixture((std::string(d.Fixture) + ".xml").c_str()),
                                                             v.Element, v.Name, v.Value),
                                               Zip);
                    runner.FState = 371;
                    const QString Before = View();
                    ui.Messages.clear();
                    W.feResponse->setText(File);
                    QTest::mouseClick(W.ButtonCreateObjects, Qt::LeftButton);
                    ASSERT_EQ(ui.Messages.size(), 1) << Case;
                    EXPECT_EQ(ui.Messages[0].Text,
                              QStringLiteral("Выписка \"%1\", участок %2%3: %4 Объект по выписке не создан.")
                                  .arg(QFileInfo(File).fileName(), QLatin1String(d.Parcel),
                                       *v.Point ? QStringLiteral(", ") + QString::fromUtf8(v.Point) : QString(),
                                       QString::fromUtf8(v.Fault)))
                        << Case;
                    EXPECT_EQ(t->RowCount(), 0) << Case;
                    EXPECT_FALSE(undo.Present()) << Case;
                    EXPECT_EQ(View(), Before) << Case;
                }
    }
    // The same documents as given, and with a decimal comma, make their parcel.
    for (const auto& d : documents) {
        for (const char* Value : {"461190.00", " 461190,5 "}) {
            ui.Messages.clear();
            W.feResponse->setText(Write(QLatin1String(d.Fixture),
                                        WithOrdinate(Fixture((std::string(d.Fixture) + ".xml").c_str()), "X", Value),
                                        true));
            QTest::mouseClick(W.ButtonCreateObjects, Qt::LeftButton);
            EXPECT_TRUE(ui.Messages.isEmpty()) << d.Fixture << ": " << ui.Messages.value(0).Text.toStdString();
            EXPECT_TRUE(undo.Present()) << d.Fixture;
            undo.Execute();
        }
    }
    EXPECT_EQ(t->LiveRowCount(), 0);
}
