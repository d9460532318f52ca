// The documents of a schema-04 plan and the names of its coordinate systems read every value by
// their declared fields: each field of the document dialog, and each name typed into the grid,
// driven with every bad value of its kind through the plan window, is refused at the field naming
// it and nothing is written; each bad value a document of the plan gives, wherever the plan keeps
// documents, refuses the plan by file, place and field as it opens; what the dialog is given is
// what the plan holds after a save, a reopen and a save under another name, and both validate.

#include "Plan4WindowTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/PlanValues.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Document4Page.h"
#include "cadastre4/FormAddDocument4.h"
#include "cadastre4/FormAnnex4.h"
#include "cadastre4/FormDocument4.h"
#include "cadastre4/Lists4.h"
#include "core/ValueKinds.h"

#include <QFileInfo>
#include <QTableWidget>

#include <algorithm>
#include <functional>
#include <optional>

namespace Plan4ValuePaths {
// From Plan4ValuePathsTest.cpp: a text no font shows goes into the state, not on screen; a grid's
// cell is typed through its editor and closed with Enter.
bool ShownByNoFont(const QString& Text);
QString TypeIntoCell(QTableWidget* Grid, int Row, int Column, const QString& Text);
// A letter for a text, a day for a date.
QString GoodText(const TFieldDecl& Field);
} // namespace Plan4ValuePaths

namespace Plan4DocumentFields {

using Plan4ValuePaths::ShownByNoFont;
using Plan4ValuePaths::GoodText;
using Plan4ValuePaths::TypeIntoCell;

QString SourceFixture(const char* Path) {
    return QStringLiteral(GKN_SOURCE_DIR "/../../tests/") + QString::fromLatin1(Path);
}

bool XmlHolds(const QString& Text) {
    return std::all_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() >= 0x20; });
}

const QString FileControl = QStringLiteral("GridImage:File");

// A document of every field of the dialog's table in the schema's order, named Root: each value
// good but Member's, which is Value (nullopt: absent).
QByteArray DocumentXml(const QString& Root, const QString& Member = {}, const std::optional<QString>& Value = {}) {
    const auto value = [&](const TFieldDecl& f) -> std::optional<QString> {
        if (f.Member == Member)
            return Value;
        if (f.Control == FileControl)
            return QStringLiteral("Images\\doc.pdf");
        return f.Rule.Kind == TValueKind::Date ? QStringLiteral("2014-02-03") : QStringLiteral("Ы");
    };
    QString out = QStringLiteral("<%1>").arg(Root);
    if (Member != QLatin1String("Document/Code_Document"))
        out += QStringLiteral("<Code_Document>558401010101</Code_Document>");
    // The period's dates go into one Duration, written where the next field begins.
    QString duration;
    bool inDuration = false;
    for (const TFieldDecl& f : TDocument4Record::Fields().Fields) {
        const bool ofDuration = f.Member.contains(QLatin1String("/Duration/"));
        if (inDuration && !ofDuration && !duration.isEmpty())
            out += QStringLiteral("<Duration>%1</Duration>").arg(duration);
        inDuration = ofDuration;
        const std::optional<QString> v = value(f);
        // A file named by no name is a file still.
        if (!v && f.Control == FileControl)
            out += QStringLiteral("<AppliedFiles><AppliedFile Kind=\"01\"/></AppliedFiles>");
        if (!v)
            continue;
        const QString escaped = v->toHtmlEscaped();
        const QString element = f.Member.section(QLatin1Char('/'), -1);
        if (f.Control == FileControl)
            out += QStringLiteral("<AppliedFiles><AppliedFile Name=\"%1\" Kind=\"01\"/></AppliedFiles>").arg(escaped);
        else if (ofDuration)
            duration += QStringLiteral("<%1>%2</%1>").arg(element, escaped);
        else
            out += QStringLiteral("<%1>%2</%1>").arg(element, escaped);
    }
    return (out + QStringLiteral("</%1>").arg(Root)).toUtf8();
}

// A place where a plan keeps documents: the plan, what stands there, what takes its place with the
// document as %1, the document's root and the place a refusal names.
struct TDocumentPlace {
    const char* Fixture;
    QByteArray Given;
    const char* Pattern;
    const char* Root;
    const char* Place;
};

QByteArray Span(const QByteArray& Bytes, const char* From, const char* To) {
    const qsizetype a = Bytes.indexOf(From);
    const qsizetype b = Bytes.indexOf(To, a);
    return a < 0 || b < 0 ? QByteArray() : Bytes.mid(a, b - a + qsizetype(strlen(To)));
}

std::vector<TDocumentPlace> DocumentPlaces() {
    const QByteArray ez = ReadAll(SourceFixture("cadastre4_specify/fixtures/specify-ez04.xml"));
    const QByteArray parcels = ReadAll(SourceFixture("cadastre4_parcels/fixtures/parcels04.xml"));
    return {
        {"cadastre4_specify/fixtures/specify-ez04.xml", Span(ez, "<Input_Data><Documents>", "</Documents>"),
         "<Input_Data><Documents>%1</Documents>", "Document", "Input_Data, Document 1"},
        {"cadastre4_specify/fixtures/specify-ez04.xml", Span(ez, "<Appendix>", "</Appendix>"),
         "<Appendix><Document><Code_Document>558401010101</Code_Document><Number>1</Number></Document>%1</Appendix>",
         "Document", "Appendix, Document 2"},
        {"cadastre4_specify/fixtures/specify-ez04.xml",
         "<Area_In_GKN>790</Area_In_GKN><Encumbrance><Name>Сервитут прохода</Name><Type>022001000000</Type></Encumbrance>",
         "<Area_In_GKN>790</Area_In_GKN><Encumbrance><Name>Сервитут прохода</Name><Type>022001000000</Type>"
         "<Documents>%1</Documents></Encumbrance>",
         "Document", "Encumbrance, Document 1"},
        {"cadastre4_parcels/fixtures/parcels04.xml", Span(parcels, "<DocCategory>", "</DocCategory>"), "%1",
         "DocCategory", "DocCategory"},
        {"cadastre4_parcels/fixtures/parcels04.xml",
         "<Utilization Utilization=\"141001000000\" ByDoc=\"для садоводства\"/><SubParcels>",
         "<Utilization Utilization=\"141001000000\" ByDoc=\"для садоводства\">%1</Utilization><SubParcels>",
         "DocUtilization", "DocUtilization"},
    };
}

// The width of every text field of the dialog is the one the state's document type gives its
// element (xs:maxLength in R04_Document.xsd, beside the plan's schema), the image file's name too.
TEST(Plan4DocumentFields, EachTextFieldIsAsWideAsTheSchemasElement) {
    const QString xsd = QFileInfo(QStringLiteral(PLAN04_XSD)).absolutePath() + QStringLiteral("/R04_Document.xsd");
    const TXmlDocument schema = TXmlDocument::Parse(ReadAll(xsd));
    ASSERT_FALSE(schema.IsEmpty()) << xsd.toStdString();
    // The maxLength of the element (or attribute) named Name, wherever the schema declares it.
    const std::function<int(TXmlNode, const QString&, bool, bool)> widthIn =
        [&](TXmlNode Node, const QString& Name, bool Attribute, bool Within) -> int {
        const QString tag = Xml::Name(Node).section(QLatin1Char(':'), -1);
        if (Within && tag == QLatin1String("maxLength"))
            return Xml::Attr(Node, QStringLiteral("value")).toInt();
        const bool declares = tag == QLatin1String("element") || tag == QLatin1String("attribute");
        // Inside the named one, another declaration is another's width.
        if (Within && declares)
            return -1;
        const bool named = tag == QLatin1String(Attribute ? "attribute" : "element") &&
                           Xml::Attr(Node, QStringLiteral("name")) == Name;
        for (TXmlNode c : Xml::Children(Node))
            if (const int w = widthIn(c, Name, Attribute, Within || named); w >= 0)
                return w;
        return -1;
    };
    int checked = 0;
    for (const TFieldDecl& f : TDocument4Record::Fields().Fields) {
        if (f.Rule.Kind != TValueKind::Text)
            continue;
        const QString last = f.Member.section(QLatin1Char('/'), -1);
        const bool attribute = last.startsWith(QLatin1Char('@'));
        EXPECT_EQ(f.Rule.Width, widthIn(schema.Root(), attribute ? last.mid(1) : last, attribute, false))
            << f.Control.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 9);
}

class Plan4DocumentWorld : public TPlan4WindowTest {
protected:
    // Place's plan with Document in its place, as bad.xml (or File) beside the images.
    QString PlanWith(const TDocumentPlace& Place, const QByteArray& Document, const QString& Name = QStringLiteral("bad.xml")) {
        QByteArray plan = ReadAll(SourceFixture(Place.Fixture));
        EXPECT_EQ(plan.count(Place.Given), 1) << Place.Place;
        plan.replace(Place.Given, QString::fromUtf8(Place.Pattern).arg(QString::fromUtf8(Document)).toUtf8());
        const QString file = FDir.filePath(Name);
        WriteAll(file, plan);
        return file;
    }
    QString OpenMessage(TFormMP& Form, const QString& File) {
        FUi.Messages.clear();
        FUi.FileNames << File;
        Form.ActionOpenExecute();
        return FUi.Messages.isEmpty() ? QString() : FUi.Messages.last().Text;
    }
    // Types into the dialog as the user does; a text no font shows goes into the dialog's record.
    static QString TypeIntoDialog(TFormAddDocument4& D, const TFieldDecl& Field, const QString& Text) {
        if (!ShownByNoFont(Text))
            return TypeInto(&D, Field.Control, Text);
        TDocument4Record& r = D.Record;
        for (TTextField* f : {&r.Name, &r.Serial, &r.Number, &r.Organ, &r.NumberReg, &r.Register, &r.Desc, &r.OrganCode})
            if (f->Name == Field.Control)
                f->Text = Text;
        for (TDateField* f : {&r.Date, &r.DateReg, &r.DateBeg, &r.DateEnd})
            if (f->Name == Field.Control)
                f->Refused = Text;
        return Text;
    }
    TFormInputData4* InputData(TFormMP& Form) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FInputDataNode")));
        return qobject_cast<TFormInputData4*>(Form.PageOf(QStringLiteral("FInputDataNode")));
    }
};

// The dialog's typed fields: the image files are chosen, not typed (their names are read as the
// plan opens, below).
QList<TFieldDecl> TypedFields() {
    QList<TFieldDecl> out;
    for (const TFieldDecl& f : TDocument4Record::Fields().Fields)
        if (f.Control != FileControl)
            out << f;
    return out;
}

TEST_F(Plan4DocumentWorld, EveryDocumentDialogFieldRefusesEveryBadValueOfItsKind) {
    PlaceFilledPlan();
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    TFormInputData4* page = InputData(form);
    ASSERT_NE(page, nullptr);
    auto& state = dynamic_cast<TInputData4Page&>(*form.Plan().Section(QStringLiteral("FInputDataNode")));
    const int rows = state.Documents.Count();
    int tried = 0;
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddDocument4&>(D);
        for (const TFieldDecl& f : TypedFields())
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(40).toStdString() + "\"");
                for (const TFieldDecl& g : TypedFields())
                    TypeIntoDialog(d, g, GoodText(g));
                const QString held = TypeIntoDialog(d, f, bad);
                if (held != bad) {
                    // The edit's own limit: it holds what the field holds, never more nor less.
                    EXPECT_EQ(held.size(), f.Rule.Width);
                    EXPECT_TRUE(bad.startsWith(held));
                    continue;
                }
                ++tried;
                try {
                    d.ButtonOKClick();
                    ADD_FAILURE() << "written";
                } catch (const EControlException& e) {
                    EXPECT_EQ(e.ControlName, f.Control);
                    EXPECT_TRUE(e.Message().contains(RefusalWords(f, bad))) << e.Message().toStdString();
                }
                EXPECT_EQ(state.Documents.Count(), rows);
                TypeIntoDialog(d, f, GoodText(f));
            }
        d.ButtonOKClick();
        return d.result();
    };
    page->Documents->ButtonAddClick();
    EXPECT_GT(tried, 0);
    EXPECT_EQ(state.Documents.Count(), rows + 1);
}

// A name of a coordinate system typed into the grid of "Электронный документ" is read by its
// field at the save: a refused one stops it at the grid, naming the field, and nothing is written.
TEST_F(Plan4DocumentWorld, EveryCoordinateSystemNameRefusesEveryBadValueOfItsKind) {
    PlaceFilledPlan();
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    form.TreeViewStruct->setCurrentItem(form.Node(QStringLiteral("FDocumentNode")));
    auto* page = qobject_cast<TFormDocument4*>(form.PageOf(QStringLiteral("FDocumentNode")));
    ASSERT_NE(page, nullptr);
    auto& state = dynamic_cast<TDocument4Page&>(*form.Plan().Section(QStringLiteral("FDocumentNode")));
    ASSERT_GT(page->GridCoordSys->rowCount(), 0);
    const QString good = page->GridCoordSys->item(0, 1)->text();
    const TFieldDecl& f = TDocument4Page::Fields().Field(QStringLiteral("GridCoordSys:Name"));
    for (const QString& bad : BadTextsOf(f.Rule)) {
        SCOPED_TRACE(bad.left(40).toStdString());
        QString held = bad;
        if (ShownByNoFont(bad)) {
            TCoordSystemRow row = state.CoordSystems().first();
            row.Name = bad;
            state.CoordSystemTable().Update(row);
        } else {
            held = TypeIntoCell(page->GridCoordSys, 0, 1, bad);
        }
        if (held != bad) {
            EXPECT_EQ(held.size(), f.Rule.Width);
            EXPECT_TRUE(bad.startsWith(held));
        } else {
            const QString failed = Failure([&] { form.ActionSaveExecute(); });
            EXPECT_TRUE(failed.startsWith(QStringLiteral("GridCoordSys|")) && failed.contains(f.Caption))
                << failed.toStdString();
            EXPECT_EQ(ReadAll(FPlan), before);
        }
        TCoordSystemRow row = state.CoordSystems().first();
        row.Name = good;
        state.CoordSystemTable().Update(row);
        page->UpdateControls();
    }
    EXPECT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
}

// Each bad value a file can hold of each field of a document, wherever the plan keeps documents,
// refuses the plan by file, place and field; nothing opens. The document of every field, good, opens and validates in each place.
TEST_F(Plan4DocumentWorld, EveryBadValueOfADocumentRefusesThePlanByFileAndPlace) {
    int tried = 0;
    for (const TDocumentPlace& place : DocumentPlaces()) {
        SCOPED_TRACE(place.Place);
        ASSERT_FALSE(place.Given.isEmpty());
        const QString root = QString::fromLatin1(place.Root);
        {
            const QString good = PlanWith(place, DocumentXml(root), QStringLiteral("good.xml"));
            ASSERT_NO_FATAL_FAILURE(ExpectValid(good));
            TFormMP form(&Plan4Pages());
            ASSERT_EQ(OpenMessage(form, good), QString());
            ASSERT_EQ(form.FFileName(), good);
        }
        struct TCase {
            QString Member;
            std::optional<QString> Value;
            QString Caption;
        };
        // A required value absent opens the plan and is listed (below).
        QList<TCase> cases;
        for (const TFieldDecl& f : TDocument4Record::Fields().Fields) {
            QVector<QString> bad = BadTextsOf(f.Rule);
            // A day of the document's own form that no calendar has.
            if (f.Rule.Kind == TValueKind::Date)
                bad << QStringLiteral("2014-02-30") << QStringLiteral("03.02.2014");
            for (const QString& v : bad)
                if (!v.trimmed().isEmpty() && XmlHolds(v))
                    cases << TCase{f.Member, v, f.Caption};
        }
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Member.toStdString() + " " + (c.Value ? "\"" + c.Value->left(40).toStdString() + "\"" : "absent"));
            const QString bad = PlanWith(place, DocumentXml(root, c.Member, c.Value));
            TFormMP form(&Plan4Pages());
            const QString message = OpenMessage(form, bad);
            ++tried;
            EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(bad)) && message.contains(QString::fromUtf8(place.Place)) &&
                        message.contains(c.Caption))
                << message.toStdString();
        }
    }
    EXPECT_GT(tried, 0);
}

// A coordinate system's name the plan gives that its field refuses refuses the plan; one longer
// than the schema's opens whole and the save refuses it at the grid.
TEST_F(Plan4DocumentWorld, ACoordinateSystemNameItsFieldRefusesRefusesThePlan) {
    const QByteArray given = "<Coord_System Name=\"МСК-50, зона 2\" Cs_Id=\"ID_1\"/>";
    const QByteArray plan = ReadAll(SourceFixture("cadastre4_specify/fixtures/specify-ez04.xml"));
    ASSERT_EQ(plan.count(given), 1);
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    QByteArray changed = plan;
    changed.replace(given, "<Coord_System Name=\"МСК\x7F\" Cs_Id=\"ID_1\"/>");
    WriteAll(bad, changed);
    {
        TFormMP form(&Plan4Pages());
        const QString message = OpenMessage(form, bad);
        EXPECT_TRUE(form.FFileName().isEmpty());
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(bad)) && message.contains(QStringLiteral("Coord_System \"ID_1\"")) &&
                    message.contains(QStringLiteral("Наименование")))
            << message.toStdString();
    }
    changed = plan;
    changed.replace(given, "<Coord_System Name=\"" + QString(2047, QChar(0x044F)).toUtf8() + "\" Cs_Id=\"ID_1\"/>");
    WriteAll(bad, changed);
    TFormMP form(&Plan4Pages());
    ASSERT_EQ(OpenMessage(form, bad), QString());
    const QString failed = Failure([&] { form.ActionSaveExecute(); });
    EXPECT_TRUE(failed.startsWith(QStringLiteral("GridCoordSys|")) && failed.contains(QStringLiteral("Наименование")))
        << failed.toStdString();
    EXPECT_EQ(ReadAll(bad), changed);
}

// What the document dialog is given is what the plan holds after a save, a reopen and a save
// under another name: every text as typed at the schema's widths, dates as the document writes
// them, emptied optional values absent; both files validate.
TEST_F(Plan4DocumentWorld, WhatTheDocumentDialogIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    FPlan = FDir.filePath(QStringLiteral("plan.xml"));
    WriteAll(FPlan, ReadAll(SourceFixture("cadastre4_specify/fixtures/specify-ez04.xml")));
    const struct {
        const char* Control;
        QString Typed;
        QByteArray Held; // empty: absent
    } given[] = {
        {"EditName", QString(255, QChar(0x0416)), "<Name>" + QString(255, QChar(0x0416)).toUtf8() + "</Name>"},
        {"EditSerial", QString(), QByteArray()},
        {"EditNumber", QStringLiteral(" 12/3 &<\"> ") + QString(34, QLatin1Char('9')),
         " 12/3 &amp;&lt;\"&gt; " + QByteArray(34, '9')},
        {"EditDate", QStringLiteral("31.12.2099"), "<Date>2099-12-31</Date>"},
        {"EditOrgan", QStringLiteral("日本 орган"), "<IssueOrgan>日本 орган</IssueOrgan>"},
        {"EditOrganCode", QString(20, QLatin1Char('7')), "<IssueOrgan_Code>" + QByteArray(20, '7') + "</IssueOrgan_Code>"},
        {"EditNumberReg", QString(), QByteArray()},
        {"EditDateReg", QStringLiteral("01.02.2014"), "<DateReg>2014-02-01</DateReg>"},
        {"EditDateBeg", QString(), QByteArray()},
        {"EditDateEnd", QStringLiteral("01.01.2020"), "<Duration><Stopped>2020-01-01</Stopped></Duration>"},
        {"EditRegister", QStringLiteral("Нотариус"), "<Register>Нотариус</Register>"},
        {"EditDesc", QString(255, QLatin1Char('d')), "<Desc>" + QByteArray(255, 'd') + "</Desc>"},
    };
    const auto editFirst = [&](TFormMP& Form, const std::function<void(TFormAddDocument4&)>& Do) {
        TFormInputData4* page = InputData(Form);
        ASSERT_NE(page, nullptr);
        ASSERT_GT(page->Documents->GridDoc->rowCount(), 0);
        page->Documents->GridDoc->setCurrentCell(0, 0);
        FUi.Dialogs = [&](QDialog& D) {
            Do(dynamic_cast<TFormAddDocument4&>(D));
            return D.result();
        };
        page->Documents->ButtonEditClick();
    };
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        editFirst(form, [&](TFormAddDocument4& d) {
            // An empty date edit shows a blank.
            for (const auto& g : given)
                EXPECT_EQ(TypeIntoDialog(d, TDocument4Record::Fields().Field(QString::fromLatin1(g.Control)), g.Typed).trimmed(),
                          g.Typed.trimmed())
                    << g.Control;
            EXPECT_EQ(d.EditNumber->text(), given[2].Typed);
            d.ButtonOKClick();
        });
        ASSERT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        editFirst(again, [&](TFormAddDocument4& d) {
            for (const auto& g : given) {
                const QString control = QString::fromLatin1(g.Control);
                QLineEdit* line = d.findChild<QDateEdit*>(control) ? d.findChild<QDateEdit*>(control)->findChild<QLineEdit*>()
                                                                   : d.findChild<QLineEdit*>(control);
                ASSERT_NE(line, nullptr) << g.Control;
                EXPECT_EQ(line->text().trimmed(), g.Typed.trimmed()) << g.Control;
            }
            EXPECT_EQ(d.EditNumber->text(), given[2].Typed);
            d.reject();
        });
        again.Plan().FileName = copy;
        ASSERT_EQ(Failure([&] { again.ActionSaveExecute(); }), QString());
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray saved = ReadAll(file);
        const QByteArray document = Span(saved, "<Input_Data><Documents>", "</Documents>");
        ASSERT_FALSE(document.isEmpty());
        for (const auto& g : given)
            if (!g.Held.isEmpty()) {
                EXPECT_TRUE(document.contains(g.Held)) << g.Control << "\n" << document.toStdString();
            }
        for (const char* absent : {"<Series>", "<NumberReg>", "<Started>"})
            EXPECT_FALSE(document.contains(absent)) << absent;
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

// A document lacking its kind or its number, or a file's name, wherever the plan keeps documents,
// opens the plan, which lists the lack by file, place and caption; the save refuses what the
// schema requires and the file stays as it was. A number given empty or blank is no lack: the
// schema's xs:string takes it, and the save keeps it as given.
TEST_F(Plan4DocumentWorld, ADocumentLackingARequiredValueOpensThePlanAndIsListed) {
    const QString code = QStringLiteral("<Code_Document>558401010101</Code_Document>");
    const struct {
        const char* Member; // nullptr: the kind
        std::optional<QString> Value;
        const char* Caption; // nullptr: nothing is listed and the save keeps Saved
        bool SaveRefused;    // the schema refuses it too
        const char* Saved;
    } cases[] = {
        {nullptr, std::nullopt, "Вид документа", true, nullptr},
        {nullptr, QString(), "Вид документа", true, nullptr},
        {nullptr, QStringLiteral(" "), "Вид документа", true, nullptr},
        {"Document/Number", std::nullopt, "Номер", true, nullptr},
        {"Document/Number", QString(), nullptr, false, "<Number/>"},
        {"Document/Number", QStringLiteral("  "), nullptr, false, "<Number>  </Number>"},
        {"Document/AppliedFiles/AppliedFile/@Name", std::nullopt, "Путь до файла", true, nullptr},
    };
    for (const TDocumentPlace& place : DocumentPlaces()) {
        SCOPED_TRACE(place.Place);
        const QString root = QString::fromLatin1(place.Root);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Member ? c.Member : "Code_Document") + " " +
                         (c.Value ? "\"" + c.Value->toStdString() + "\"" : "absent"));
            QByteArray document;
            if (c.Member) {
                document = DocumentXml(root, QString::fromLatin1(c.Member), c.Value);
            } else {
                document = DocumentXml(root);
                EXPECT_EQ(document.count(code.toUtf8()), 1);
                document.replace(code.toUtf8(), c.Value ? QStringLiteral("<Code_Document>%1</Code_Document>").arg(*c.Value).toUtf8()
                                                        : QByteArray());
            }
            const QString file = PlanWith(place, document);
            const QByteArray before = ReadAll(file);
            TFormMP form(&Plan4Pages());
            const QString message = OpenMessage(form, file);
            EXPECT_EQ(form.FFileName(), file) << message.toStdString();
            if (!c.Caption) {
                EXPECT_EQ(message, QString());
                ASSERT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
                const QByteArray saved = ReadAll(file);
                EXPECT_EQ(saved.count(c.Saved), 1) << saved.toStdString();
                ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
                continue;
            }
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("%1: Не указано значение обязательного поля \"%2\"")
                                             .arg(QString::fromUtf8(place.Place), QString::fromUtf8(c.Caption))))
                << message.toStdString();
            EXPECT_EQ(message.count(QStringLiteral("Не указано значение")), 1) << message.toStdString();
            if (c.SaveRefused) {
                try {
                    form.ActionSaveExecute();
                    ADD_FAILURE() << "saved";
                } catch (const ETerravox& e) {
                    EXPECT_FALSE(e.Message().isEmpty());
                }
                EXPECT_EQ(ReadAll(file), before);
            }
        }
    }
}

} // namespace Plan4DocumentFields
