// The first pass over a large document runs on two threads, half each: it finds what the pass over
// the whole document finds, and refuses what that refuses, with its message, whatever the document.

#include "platform/xml/CadastreDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

// The parcels of an indented plan; Insert adds text after a parcel (Before: its number).
struct TPlan {
    int Parcels = 400;
    QByteArray Root = "KPT xmlns=\"urn://kpt/10\" xmlns:ns3=\"urn://ns3\"";
    QByteArray RootEnd = "KPT";
    QByteArray Head;    // before the blocks
    QByteArray Tail;    // after the coordinate systems
    QByteArray Newline = "\n";
    QByteArray Indent = "  ";
    QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::function<QByteArray(int)> After = [](int) { return QByteArray(); };

    QByteArray Bytes() const {
        const auto line = [&](int Depth, const QByteArray& Text) {
            QByteArray l;
            for (int i = 0; i < Depth; ++i)
                l += Indent;
            return l + Text + Newline;
        };
        QByteArray b = Declaration + Newline + "<" + Root + ">" + Newline + Head;
        b += line(1, "<CadastralBlocks>") + line(2, "<CadastralBlock CadastralNumber=\"77:01:0001001\">") +
             line(3, "<Parcels>");
        for (int i = 1; i <= Parcels; ++i) {
            b += line(4, "<Parcel CadastralNumber=\":" + QByteArray::number(i) + "\" State=\"06\">");
            b += line(5, "<Name>01</Name>");
            b += line(5, "<EntitySpatial EntSys=\"ID1\"><SpatialElement><SpelementUnit TypeUnit=\"Точка\" "
                         "SuNmb=\"1\"><Ordinate X=\"10\" Y=\"20\"/></SpelementUnit></SpatialElement></EntitySpatial>");
            b += line(4, "</Parcel>");
            b += After(i);
        }
        b += line(3, "</Parcels>") + line(2, "</CadastralBlock>") + line(1, "</CadastralBlocks>");
        b += line(1, "<CertificationDoc><Organization>Управление</Organization><Date>2015-03-12</Date>"
                     "<Number>77/501/15-12345</Number><Appointment>Инженер</Appointment><FIO>Иванов И. И."
                     "</FIO></CertificationDoc>");
        b += line(1, "<CoordSystems><CoordSystem Name=\"МСК-77\" CsId=\"ID1\"/><CoordSystem Name=\"МСК-50\" "
                     "CsId=\"id2\"/></CoordSystems>");
        return b + Tail + "</" + RootEnd + ">" + Newline;
    }
};

// A plan with Text after parcel At.
std::function<void(TPlan&)> Inserting(int At, const QByteArray& Text) {
    return [At, Text](TPlan& P) { P.After = [At, Text](int I) { return I == At ? Text : QByteArray(); }; };
}

// What the first pass gives, or its refusal, as text to compare.
QString Outcome(const TCadastreSource& Source) {
    try {
        const TCadastreDocumentInfo i = ScanCadastreDocument(Source);
        QStringList systems;
        for (auto it = i.CoordSystems.begin(); it != i.CoordSystems.end(); ++it)
            systems << it.key() + QLatin1Char('=') + it.value();
        systems.sort();
        return QStringLiteral("kind %1 package %2 count %3 number %4 date %5 issuer %6 systems %7")
            .arg(i.Kind)
            .arg(i.HasPackage)
            .arg(i.Count)
            .arg(i.DocNumber, i.DocDateText, i.DocIssuer, systems.join(QLatin1Char(';')));
    } catch (const ETerravox& e) {
        return QStringLiteral("refused: ") + e.Message();
    }
}

class CadastreScanTest : public ::testing::Test {
protected:
    void TearDown() override {
        CadastreScanLimits.SplitBytes = FSplit;
        CadastreScanLimits.ObjectElements = FLimit;
    }
    // The outcome read whole, checked to be the same from two threads, from the file and from bytes.
    QString SameBothWays(const QByteArray& Bytes, const char* Case) {
        const QString path = FDir.filePath(QStringLiteral("plan.xml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
        f.close();
        CadastreScanLimits.SplitBytes = qsizetype(1) << 40;
        const QString whole = Outcome({path, {}, {}});
        EXPECT_EQ(Outcome({{}, Bytes, path}), whole) << Case;
        CadastreScanLimits.SplitBytes = 0;
        EXPECT_EQ(Outcome({path, {}, {}}).toStdString(), whole.toStdString()) << Case;
        EXPECT_EQ(Outcome({{}, Bytes, path}).toStdString(), whole.toStdString()) << Case;
        return whole;
    }
    QTemporaryDir FDir;
    const qsizetype FSplit = CadastreScanLimits.SplitBytes;
    const int FLimit = CadastreScanLimits.ObjectElements;
};

// Documents whose second half holds what the first pass collects, in layouts the cut must handle:
// the same findings as the pass over the whole.
TEST_F(CadastreScanTest, TwoThreadsFindWhatTheWholeDocumentHolds) {
    struct TCase {
        const char* Name;
        std::function<void(TPlan&)> Make;
        const char* Expected; // a part of the outcome
    };
    const TCase cases[] = {
        {"plain", [](TPlan&) {}, "kind 5 package 0 count 400 number 77/501/15-12345 date 2015-03-12 issuer Инженер Иванов И. И. systems id1=МСК-77;id2=МСК-50"},
        {"systems and certification in both halves",
         [](TPlan& p) {
             p.Head = "  <CoordSystems><CoordSystem Name=\"Первая\" CsId=\"ID0\"/></CoordSystems>\n"
                      "  <CertificationDoc><Number>1</Number><Date>2000-01-01</Date></CertificationDoc>\n";
         },
         "number 77/501/15-12345 date 2015-03-12 issuer Инженер Иванов И. И. systems id0=Первая;id1=МСК-77;id2=МСК-50"},
        {"prefixed systems at the end", [](TPlan& p) { p.Tail = "  <ns3:CoordSystem Cs_Id=\"N3\" Name=\"Третья\"/>\n"; },
         "count 400"},
        {"objects counted in the second half",
         Inserting(330, "        <SubParcels><SubParcel/><SubParcel/></SubParcels>\n"),
         "count 402"},
        {"prefixed elements",
         [](TPlan& p) {
             p.Root = "k:KPT xmlns:k=\"urn://kpt/10\" xmlns=\"urn://other\"";
             p.RootEnd = "k:KPT";
         },
         "kind 8"},
        {"kind and package told at the end",
         [](TPlan& p) {
             p.Root = "Region_Cadastr xmlns=\"urn://kpt/8\"";
             p.RootEnd = "Region_Cadastr";
             p.Tail = "  <eDocument CodeType=\"101\" Version=\"08\"/>\n  <Package/>\n";
         },
         "kind 3 package 1"},
        {"windows line ends", [](TPlan& p) { p.Newline = "\r\n"; }, "count 400"},
        {"tabs", [](TPlan& p) { p.Indent = "\t"; }, "count 400"},
        {"one line", [](TPlan& p) { p.Newline = ""; }, "count 400"},
        {"indentation that misleads",
         [](TPlan& p) { p.Indent = ""; },
         "count 400"},
        {"no declaration", [](TPlan& p) { p.Declaration = ""; }, "count 400"},
        {"a comment across the middle",
         [](TPlan& p) {
             p.After = [](int I) {
                 return I == 150 ? QByteArray("<!--\n") : I == 390 ? QByteArray("-->\n") : QByteArray();
             };
         },
         "count 160"},
        {"a character section across the middle",
         [](TPlan& p) {
             p.After = [](int I) {
                 return I == 150 ? QByteArray("<Note><![CDATA[\n") : I == 390 ? QByteArray("]]></Note>\n") : QByteArray();
             };
         },
         "count 160"},
        {"an object across the middle",
         [](TPlan& p) {
             p.After = [](int I) {
                 return I == 150 ? QByteArray("<Parcel CadastralNumber=\":big\">\n") : I == 390 ? QByteArray("</Parcel>\n")
                                                                                              : QByteArray();
             };
         },
         "count 401"},
    };
    for (const TCase& c : cases) {
        TPlan plan;
        c.Make(plan);
        const QString outcome = SameBothWays(plan.Bytes(), c.Name);
        EXPECT_TRUE(outcome.contains(QString::fromUtf8(c.Expected))) << c.Name << ": " << outcome.toStdString();
    }

    // Another encoding is read whole: the second half is not read without the declaration. Here
    // its letters read as other letters in UTF-8 ("Рё" as "и").
    TPlan cp1251;
    cp1251.Declaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    QString text = QString::fromUtf8(cp1251.Bytes());
    for (const char* word : {"Управление", "Инженер", "Иванов И. И.", "МСК-77", "МСК-50", "Точка"})
        text.replace(QString::fromUtf8(word), QStringLiteral("РёРѕ"));
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);
    ASSERT_FALSE(encoder.hasError());
    const QString outcome = SameBothWays(bytes, "windows-1251");
    EXPECT_TRUE(outcome.contains(QStringLiteral("issuer РёРѕ РёРѕ"))) << outcome.toStdString();
}

// A fault in either half, an object beyond the limit in the second: the refusal of the whole, with
// its line.
TEST_F(CadastreScanTest, TwoThreadsRefuseAsTheWholeDocumentDoes) {
    struct TCase {
        const char* Name;
        std::function<void(TPlan&)> Make;
        const char* Expected;
    };
    const TCase cases[] = {
        {"mismatch in the first half",
         Inserting(80, "<a></b>\n"),
         "refused: Ошибка разбора XML-документа"},
        {"mismatch in the second half",
         Inserting(330, "<a></b>\n"),
         "refused: Ошибка разбора XML-документа"},
        {"bad character in the second half",
         Inserting(330, "<a>\x01</a>\n"),
         "refused: Ошибка разбора XML-документа"},
        {"unknown entity in the second half",
         Inserting(330, "<a>&x;</a>\n"),
         "refused: Ошибка разбора XML-документа"},
        {"undeclared prefix in the second half",
         Inserting(330, "<q:a/>\n"),
         "count 400"},
        {"text after the root", [](TPlan& p) { p.RootEnd = "KPT>\n<x/"; }, "refused: Ошибка разбора XML-документа"},
        {"cut short", [](TPlan& p) { p.RootEnd = "KP"; }, "refused: Ошибка разбора XML-документа"},
        {"large object in the second half",
         [](TPlan& p) {
             p.After = [](int I) {
                 return I == 330 ? QByteArray("<Parcel CadastralNumber=\":big\">") + QByteArray("<a/>").repeated(40) +
                                       QByteArray("</Parcel>\n")
                                 : QByteArray();
             };
         },
         "refused: Объект \":big\" документа"},
        {"large object across the cut, small in each half",
         [](TPlan& p) {
             // The only line that begins with a parcel past the middle is inside ":big".
             p.Newline = "";
             p.After = [](int I) {
                 return I == 250 ? "<Parcel CadastralNumber=\":big\">" + QByteArray("<a/>").repeated(15) +
                                       "\n<Parcel CadastralNumber=\":in\"/>" + QByteArray("<a/>").repeated(15) + "</Parcel>"
                                 : QByteArray();
             };
         },
         "refused: Объект \":big\" документа"},
        {"certification across the cut",
         [](TPlan& p) {
             p.Parcels = 10;
             p.Tail = "  <Certification_Doc><Number>7</Number>\n" +
                      QByteArray("    <Parcel CadastralNumber=\":c\"/>\n").repeated(300) + "  </Certification_Doc>\n";
         },
         "count 10 number 7"},
        {"declared DTD",
         [](TPlan& p) { p.Declaration += "\n<!DOCTYPE KPT [<!ENTITY e \"x\">]>"; },
         "содержит объявления DTD, которые не допускаются"},
    };
    CadastreScanLimits.ObjectElements = 30;
    for (const TCase& c : cases) {
        TPlan plan;
        c.Make(plan);
        const QString outcome = SameBothWays(plan.Bytes(), c.Name);
        EXPECT_TRUE(outcome.contains(QString::fromUtf8(c.Expected))) << c.Name << ": " << outcome.toStdString();
        if (outcome.startsWith(QStringLiteral("refused: Ошибка"))) {
            EXPECT_TRUE(outcome.contains(QStringLiteral(" в строке "))) << c.Name << ": " << outcome.toStdString();
        }
    }
}

} // namespace
