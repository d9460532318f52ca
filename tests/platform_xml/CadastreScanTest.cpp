// The first pass over a document: the kind from the root or its eDocument, the certification and the
// coordinate systems wherever the document puts them, the objects counted; the same from a file and
// from bytes, and refusals with their line.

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
    QByteArray Systems = "<CoordSystems><CoordSystem Name=\"МСК-77\" CsId=\"ID1\"/><CoordSystem Name=\"МСК-50\" "
                         "CsId=\"id2\"/></CoordSystems>";
    QByteArray Certification = "<CertificationDoc><Organization>Управление</Organization><Date>2015-03-12</Date>"
                               "<Number>77/501/15-12345</Number><Appointment>Инженер</Appointment><FIO>Иванов И. И."
                               "</FIO></CertificationDoc>";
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
        if (!Certification.isEmpty())
            b += line(1, Certification);
        if (!Systems.isEmpty())
            b += line(1, Systems);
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
    // The outcome read from the file, checked to be the same from bytes.
    QString SameBothWays(const QByteArray& Bytes, const char* Case) {
        const QString path = FDir.filePath(QStringLiteral("plan.xml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
        f.close();
        const QString fromFile = Outcome({path, {}, {}, {}, FObjectElements});
        EXPECT_EQ(Outcome({{}, Bytes, path, {}, FObjectElements}).toStdString(), fromFile.toStdString()) << Case;
        return fromFile;
    }
    QTemporaryDir FDir;
    // What an object may hold in the documents read.
    int FObjectElements = CadastreObjectElements;
};

// Documents shaped as real ones: the kind told by the eDocument that is the root's first child (or
// by the root), the certification and the systems after the objects, systems in another namespace.
TEST_F(CadastreScanTest, FindsWhatTheDocumentHoldsWhereRealDocumentsPutIt) {
    struct TCase {
        const char* Name;
        std::function<void(TPlan&)> Make;
        const char* Expected; // a part of the outcome
    };
    const TCase cases[] = {
        {"plan 10", [](TPlan&) {}, "kind 5 package 0 count 400 number 77/501/15-12345 date 2015-03-12 issuer Инженер Иванов И. И. systems id1=МСК-77;id2=МСК-50"},
        {"regional plan 08, kind from its eDocument",
         [](TPlan& p) {
             p.Root = "Region_Cadastr xmlns=\"urn://kpt/8\"";
             p.RootEnd = "Region_Cadastr";
             p.Head = "  <eDocument CodeType=\"101\" Version=\"08\"/>\n";
         },
         "kind 3 package 0 count 400"},
        {"regional plan 07 in a package",
         [](TPlan& p) {
             p.Root = "Region_Cadastr";
             p.RootEnd = "Region_Cadastr";
             p.Head = "<eDocument CodeType=\"101\" Version=\"07\"/>\n<Package/>\n";
         },
         "kind 2 package 1"},
        {"regional plan 08, kind on the root", [](TPlan& p) { p.Root = "Region_Cadastr CodeType=\"101\" Version=\"08\""; p.RootEnd = "Region_Cadastr"; }, "kind 3"},
        {"extract 04, kind from its eDocument",
         [](TPlan& p) {
             p.Root = "Region_Cadastr_Vidimus_KV";
             p.RootEnd = "Region_Cadastr_Vidimus_KV";
             p.Head = "<eDocument CodeType=\"114\" Version=\"04\"/>\n";
         },
         "kind 0"},
        {"systems and certification at both ends: the last certification",
         [](TPlan& p) {
             p.Head = "  <CoordSystems><CoordSystem Name=\"Первая\" CsId=\"ID0\"/></CoordSystems>\n"
                      "  <CertificationDoc><Number>1</Number><Date>2000-01-01</Date></CertificationDoc>\n";
         },
         "number 77/501/15-12345 date 2015-03-12 issuer Инженер Иванов И. И. systems id0=Первая;id1=МСК-77;id2=МСК-50"},
        {"regional plan 08 with its systems in another namespace only, at the end",
         [](TPlan& p) {
             p.Root = "Region_Cadastr xmlns=\"urn://kpt/8\" xmlns:ns3=\"urn://ns3\"";
             p.RootEnd = "Region_Cadastr";
             p.Head = "  <eDocument CodeType=\"101\" Version=\"08\"/>\n";
             p.Systems.clear();
             p.Tail = "  <ns3:CoordSystem Cs_Id=\"N3\" Name=\"Третья\"/>\n";
         },
         "kind 3 package 0 count 400 number 77/501/15-12345 date 2015-03-12 issuer Инженер Иванов И. И. systems n3=Третья"},
        {"objects under their lists", Inserting(330, "        <SubParcels><SubParcel/><SubParcel/></SubParcels>\n"), "count 402"},
        {"prefixed root", [](TPlan& p) { p.Root = "k:KPT xmlns:k=\"urn://kpt/10\" xmlns=\"urn://other\""; p.RootEnd = "k:KPT"; }, "kind 8"},
        {"windows line ends, one line", [](TPlan& p) { p.Newline = "\r\n"; p.Indent = ""; }, "count 400"},
        {"no declaration", [](TPlan& p) { p.Declaration = ""; }, "count 400"},
        {"a comment", Inserting(150, "<!--\n<Parcel/>\n-->\n"), "count 400"},
        // An extract whose certification stands inside its package, as regional ones put it.
        {"certification inside the package",
         [](TPlan& p) {
             p.Root = "Region_Cadastr_Vidimus_KV";
             p.RootEnd = "Region_Cadastr_Vidimus_KV";
             p.Head = "<eDocument CodeType=\"114\" Version=\"02\"/>\n<Package><Certification_Doc><Number>42</Number>"
                      "<Date>2009-05-06</Date><Official><Appointment>Регистратор</Appointment><FamilyName>Петров"
                      "</FamilyName><FirstName>П.</FirstName></Official></Certification_Doc></Package>\n";
             p.Certification.clear();
         },
         "kind 1 package 1 count 400 number 42 date 2009-05-06 issuer Регистратор Петров П. systems"},
        // The document's list of systems decides; one that an object carries deeper does not join it.
        {"systems listed deeper too", Inserting(200, "<CoordSystems><CoordSystem Name=\"Вложенная\" CsId=\"ID0\"/></CoordSystems>\n"),
         "systems id1=МСК-77;id2=МСК-50"},
        {"an object in an object",
         [](TPlan& p) {
             p.After = [](int I) {
                 return I == 150 ? QByteArray("<Parcel CadastralNumber=\":big\">\n") : I == 390 ? QByteArray("</Parcel>\n") : QByteArray();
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

    // Another encoding: its letters read as the document declares them.
    TPlan cp1251;
    cp1251.Declaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(QString::fromUtf8(cp1251.Bytes()));
    ASSERT_FALSE(encoder.hasError());
    const QString outcome = SameBothWays(bytes, "windows-1251");
    EXPECT_TRUE(outcome.contains(QStringLiteral("issuer Инженер Иванов И. И. systems id1=МСК-77"))) << outcome.toStdString();
}

// Broken XML anywhere, an object beyond the limit: refused, with the line of the fault.
TEST_F(CadastreScanTest, RefusesBrokenDocumentsAndLargeObjects) {
    struct TCase {
        const char* Name;
        std::function<void(TPlan&)> Make;
        const char* Expected;
    };
    const TCase cases[] = {
        {"mismatch", Inserting(330, "<a></b>\n"), "refused: Ошибка разбора XML-документа"},
        {"bad character", Inserting(330, "<a>\x01</a>\n"), "refused: Ошибка разбора XML-документа"},
        {"unknown entity", Inserting(330, "<a>&x;</a>\n"), "refused: Ошибка разбора XML-документа"},
        {"undeclared prefix", Inserting(330, "<q:a/>\n"), "count 400"},
        {"text after the root", [](TPlan& p) { p.RootEnd = "KPT>\n<x/"; }, "refused: Ошибка разбора XML-документа"},
        {"cut short", [](TPlan& p) { p.RootEnd = "KP"; }, "refused: Ошибка разбора XML-документа"},
        {"large object",
         Inserting(330, "<Parcel CadastralNumber=\":big\">" + QByteArray("<a/>").repeated(40) + "</Parcel>\n"),
         "refused: Объект \":big\" документа"},
        // The limit's own count of elements, the object's among them, is read; one more is not.
        {"object at the limit", Inserting(330, "<Parcel CadastralNumber=\":big\">" + QByteArray("<a/>").repeated(29) + "</Parcel>\n"),
         "count 401"},
        {"object one over the limit",
         Inserting(330, "<Parcel CadastralNumber=\":big\">" + QByteArray("<a/>").repeated(30) + "</Parcel>\n"),
         "refused: Объект \":big\" документа \""},
        {"declared DTD", [](TPlan& p) { p.Declaration += "\n<!DOCTYPE KPT [<!ENTITY e \"x\">]>"; },
         "содержит объявления DTD, которые не допускаются"},
    };
    FObjectElements = 30;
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

// The kind from a document's start: told by the root's name, or by the CodeType and Version of the
// root or of the eDocument that is its first child; not told where the start does not tell it.
TEST(CadastreKindFromStart, TellsTheKindFromTheFirstElements) {
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const struct {
        QByteArray Head;
        int Kind;
    } cases[] = {
        {"<KPT xmlns=\"urn://kpt/10\"><CadastralBlocks>", 5},
        {"<KVZU><Parcels><Parcel", 6},
        {"<Region_Cadastr>\n  <eDocument CodeType=\"101\" Version=\"08\"/>\n<Package>", 3},
        {"<Region_Cadastr><eDocument CodeType=\"101\" Version=\"99\"/><Package>", 8},
        {"<Region_Cadastr CodeType=\"101\" Version=\"08\"><Package>", 3},
        {"<Something CodeType=\"999\">\n<Parcels><Parcel/>", 8},
        {"<Region_Cadastr><Package><eDocument CodeType=\"101\" Version=\"08\"/>", -1},
        {"<Region_Cadastr", -1},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>", -1},
        {"<!DOCTYPE KPT><KPT><CadastralBlocks>", -1},
        // An extract on a building by its root alone, whatever comes first in it.
        {"<KVOKS>\n<Realty><Building", 7},
        {"<KPOKS>", 7},
        // The root under a prefix of the state's namespace is known by its local name; under
        // another namespace it is no kind's.
        {"<kv:KVZU xmlns:kv=\"urn://x-artefacts-rosreestr-ru/outgoing/kvzu/7.0.1\"><kv:Parcels>", 6},
        {"<k:KPT xmlns:k=\"urn://x-artefacts-rosreestr-ru/outgoing/kpt/10.0.1\">\n<k:CadastralBlocks>", 5},
        {"<x:KPT xmlns:x=\"urn://example.org/kpt\"><x:CadastralBlocks>", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CadastreKindFromStart(declaration + c.Head), c.Kind) << c.Head.toStdString();
        EXPECT_EQ(CadastreKindFromStart(c.Head), c.Kind) << c.Head.toStdString();
    }
}

// The one rule for the names of archived entries, which the import and the extracts both unpack
// by: a name stays inside the folder it is unpacked into, whichever separator it is written with.
TEST(CadastreEntryName, StaysInsideTheFolder) {
    const struct {
        const char* Name;
        bool Inside;
    } cases[] = {
        {"kvzu.xml", true},
        {"sub/kvzu.xml", true},
        {"sub\\kvzu.xml", true},
        {"sub/", true},
        {"..kvzu.xml", true},
        {"kvzu..xml", true},
        {"C:/kvzu.xml", false},
        {"c:kvzu.xml", false},
        {"C:\\kvzu.xml", false},
        {"\\kvzu.xml", false},
        {"\\\\server\\share\\kvzu.xml", false},
        {"/kvzu.xml", false},
        {"../kvzu.xml", false},
        {"..\\kvzu.xml", false},
        {"sub/../../kvzu.xml", false},
        {"sub\\..\\kvzu.xml", false},
        {"sub/..", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CadastreEntryNameInside(QString::fromUtf8(c.Name)), c.Inside) << c.Name;
}
