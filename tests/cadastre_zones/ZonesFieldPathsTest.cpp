// The fields of the zones window and its dialogs, as their tables declare them: every bad value
// of a field's kind typed into the real window is refused at the field, naming it, and stores
// nothing; a good value is what the file holds after a save, a reopen and a save under another
// name, and the file validates against the zones schema; a value of the file that its field
// refuses refuses the file, naming the file, the place and the field.

#include "ZonesOpenTest.h"

#include "cadastre/ZoneDocumentPage.h"
#include "cadastre/ZonePage.h"
#include "cadastre/ZonesWindow.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace ZonesFieldPaths {

// Every table of the zones window and its dialogs.
std::vector<const TFieldTable*> Tables() {
    return {&TZoneDocumentPage::Fields(), &TZonePage::Fields(), &TZonePersonRecord::Fields(),
            &TZoneGovernanceRecord::Fields(), &ZoneOrganizationFields(), &TZoneDocumentRecord::Fields()};
}

// The errors of Bytes against the zones schema; empty when it validates.
std::string SchemaErrors(const QByteArray& Bytes) {
    std::string errors;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(ZONES_SCHEMA);
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaValidCtxtPtr valid = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
    xmlDocPtr doc = xmlReadMemory(Bytes.constData(), int(Bytes.size()), "zones.xml", nullptr, XML_PARSE_NONET);
    if (!valid || !doc) {
        errors = "no schema or no document";
    } else {
        xmlSchemaSetValidStructuredErrors(
            valid,
            [](void* Out, xmlErrorPtr E) {
                *static_cast<std::string*>(Out) += std::to_string(E->line) + ": " + E->message;
            },
            &errors);
        if (xmlSchemaValidateDoc(valid, doc) != 0 && errors.empty())
            errors = "invalid";
    }
    xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(valid);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(parser);
    return errors;
}

void TypeIntoCell(QTableWidget* Grid, int Row, int Column, const QString& Text) {
    Grid->setCurrentCell(Row, Column);
    Grid->editItem(Grid->item(Row, Column));
    auto* editor = qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->model()->index(Row, Column)));
    ASSERT_NE(editor, nullptr) << "no editor at " << Row << "," << Column;
    editor->setText(Text);
    emit editor->textEdited(Text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::processEvents();
}

int ColumnOf(QTableWidget* Grid, const QString& Caption) {
    for (int c = 0; c < Grid->columnCount(); ++c)
        if (Grid->horizontalHeaderItem(c)->text() == Caption)
            return c;
    return -1;
}

// What a declared control shows: a cell of its grid (first row), a memo or a line edit.
QString Shown(QWidget* Page, const TFieldDecl& Field) {
    const qsizetype colon = Field.Control.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        auto* grid = Page->findChild<QTableWidget*>(Field.Control.left(colon));
        return grid ? grid->item(0, ColumnOf(grid, Field.Caption))->text() : QString();
    }
    if (auto* memo = Page->findChild<QPlainTextEdit*>(Field.Control))
        return memo->toPlainText();
    auto* date = Page->findChild<QDateEdit*>(Field.Control);
    auto* line = date ? date->findChild<QLineEdit*>() : Page->findChild<QLineEdit*>(Field.Control);
    return line ? line->text() : QString();
}

// Types Text into the declared control as the user does; answers what the control holds then
// (a line edit cuts at its window's typing limit).
QString TypeInto(QWidget* Page, const TFieldDecl& Field, const QString& Text) {
    const qsizetype colon = Field.Control.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        auto* grid = Page->findChild<QTableWidget*>(Field.Control.left(colon));
        EXPECT_NE(grid, nullptr) << Field.Control.toStdString();
        const int column = grid ? ColumnOf(grid, Field.Caption) : -1;
        EXPECT_GE(column, 0) << Field.Caption.toStdString();
        if (column < 0)
            return {};
        TypeIntoCell(grid, 0, column, Text);
        return grid->item(0, column)->text();
    }
    if (auto* memo = Page->findChild<QPlainTextEdit*>(Field.Control)) {
        memo->setPlainText(Text);
        return memo->toPlainText();
    }
    // A date edit is typed into through its line.
    auto* date = Page->findChild<QDateEdit*>(Field.Control);
    auto* line = date ? date->findChild<QLineEdit*>() : Page->findChild<QLineEdit*>(Field.Control);
    EXPECT_NE(line, nullptr) << Field.Control.toStdString();
    if (!line)
        return {};
    line->setText(Text);
    emit line->textEdited(line->text());
    return line->text();
}

class ZonesFieldPathsTest : public TZonesOpenTest {};

TEST_F(ZonesFieldPathsTest, TheFileAllTheseTestsStartFromValidatesAgainstTheZonesSchema) {
    EXPECT_EQ(SchemaErrors(FGood), "") << FGood.toStdString();
}

TEST_F(ZonesFieldPathsTest, EveryDeclaredFieldRefusesEveryBadValueOfItsKindAndStoresNothing) {
    TFormMainZones form;
    ASSERT_EQ(Open(form, FGood), QString());
    form.resize(1100, 800);
    form.show();
    QApplication::processEvents();
    const QByteArray before = ReadAll(FFile);
    TFormDocumentZones* document = form.DocumentForm();
    const QList<TFormZone*> zones = form.ZoneForms();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(zones.size(), 2);
    ASSERT_EQ(zones[1]->Zone().Kind, TZonePage::kSpecial);

    // A page's field: typed, the save stops at the control naming the field, the file stays.
    const auto pageCase = [&](QWidget* Page, QTreeWidgetItem* Node, const TFieldDecl& f, const QString& Bad) {
        form.TreeViewStruct->setCurrentItem(Node);
        const QString good = Shown(Page, f);
        const QString held = TypeInto(Page, f, Bad);
        ASSERT_EQ(held, Bad) << "the control changed what was typed";
        try {
            form.ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, f.Control.section(QLatin1Char(':'), 0, 0));
            EXPECT_TRUE(e.Message().contains(f.Caption)) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(FFile), before);
        TypeInto(Page, f, good);
    };
    // A dialog's field: OK refuses at the field naming it, the row keeps what it held.
    // A dialog opened to add a row is given its required fields first.
    const auto dialogCase = [&](TFormRecord& Dialog, const std::function<void()>& Run,
                                const std::function<QVariant()>& Row, const TFieldDecl& f, const QString& Bad,
                                const TFieldTable* FillRequired = nullptr) {
        const QVariant rowBefore = Row();
        bool ran = false;
        FUi.Dialogs = [&](QDialog&) {
            ran = true;
            if (FillRequired)
                for (const TFieldDecl& g : FillRequired->Fields)
                    if (!g.Rule.EmptyIsNone)
                        TypeInto(&Dialog, g, QStringLiteral("Ы"));
            const QString shown = Shown(&Dialog, f);
            const QString held = TypeInto(&Dialog, f, Bad);
            if (held != Bad) {
                // Only the edit's typing limit cuts, and a date edit keeps the day it showed; what
                // either keeps is what the field holds.
                if (f.Rule.Kind == TValueKind::Date)
                    EXPECT_EQ(held, shown);
                else
                    EXPECT_TRUE(Bad.startsWith(held)) << held.toStdString();
                return int(QDialog::Rejected);
            }
            try {
                Dialog.ButtonOKClick();
                ADD_FAILURE() << "accepted";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.ControlName, f.Control);
                // A date field refuses in the date edit's own words.
                const QString words = f.Rule.Kind == TValueKind::Date && !Bad.trimmed().isEmpty()
                                          ? WrongDateMessage(Bad.trimmed())
                                          : f.Caption;
                EXPECT_TRUE(e.Message().contains(words)) << e.Message().toStdString();
            }
            return int(QDialog::Rejected);
        };
        Run();
        FUi.Dialogs = nullptr;
        EXPECT_TRUE(ran);
        EXPECT_EQ(Row(), rowBefore);
    };

    int cases = 0;
    for (const TFieldTable* table : Tables())
        for (const TFieldDecl& f : table->Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(table->Window.toStdString() + " " + f.Control.toStdString() + " \"" +
                             bad.toStdString() + "\"");
                ++cases;
                if (table == &TZoneDocumentPage::Fields()) {
                    pageCase(document, form.FDocumentNode, f, bad);
                } else if (table == &TZonePage::Fields()) {
                    TFormZone* zone = zones[f.Control == QLatin1String("MemoContentRestrictions") ? 1 : 0];
                    pageCase(zone, zone->FTreeNode, f, bad);
                } else if (table == &TZonePersonRecord::Fields()) {
                    dialogCase(
                        form.FormAddPersonZones(),
                        [&] {
                            document->GridDeclarant->setCurrentCell(1, 0);
                            document->ButtonEditDeclarantClick();
                        },
                        [&] { return form.Doc().Document.Declarants.Value(1, QStringLiteral("XML")); }, f, bad);
                } else if (table == &TZoneGovernanceRecord::Fields()) {
                    dialogCase(
                        form.FormAddGovernanceZones(),
                        [&] {
                            document->GridDeclarant->setCurrentCell(0, 0);
                            document->ButtonEditDeclarantClick();
                        },
                        [&] { return form.Doc().Document.Declarants.Value(0, QStringLiteral("XML")); }, f, bad);
                } else if (table == &ZoneOrganizationFields()) {
                    // Added from the declarants' menu: no row is written.
                    dialogCase(
                        form.FormAddOrganizationZones(), [&] { document->AddDeclarant(1); },
                        [&] { return QVariant(form.Doc().Document.Declarants.Count()); }, f, bad,
                        &ZoneOrganizationFields());
                } else {
                    dialogCase(
                        form.FormAddDocumentZones(),
                        [&] {
                            zones[0]->GridDoc->setCurrentCell(0, 0);
                            zones[0]->ButtonDocEditClick();
                        },
                        [&] { return zones[0]->Zone().Documents.Value(0, QStringLiteral("XML")); }, f, bad);
                }
            }
    EXPECT_GT(cases, 0);
    // Every case mended, the document saves again as it was read.
    form.ActionSaveExecute();
    EXPECT_EQ(ReadAll(FFile), before);
}

// A value typed into the real window, and what the saved file holds for it (%1: nothing there).
struct TKept {
    const char* Control;
    const char* Typed;
    const char* Held;
};

TEST_F(ZonesFieldPathsTest, WhatIsTypedIsWhatTheFileHoldsAfterSaveReopenAndCopy) {
    const TKept kept[] = {
        {"EditNameZone", "  Жилая\tзона №2  ", "<NameZone>  Жилая\tзона №2  </NameZone>"},
        {"EditAccountNumber", "", "!<AccountNumber>"},
        {"EditIndex", "   ", "!<Index>"},
        {"EditAuthority", "Дума & <совет>", "<Authority>Дума &amp; &lt;совет&gt;</Authority>"},
        {"EditMin", "007", "<LimitSize><Min>7</Min></LimitSize>"},
        {"EditMax", " 12 ", "<Max>12</Max>"},
        {"GridUtilization:ByDoc", " Жилье ", "<PermittedUse> Жилье </PermittedUse>"},
        {"EditRequestText", "Отметка\t1", "<Request_Text>Отметка\t1</Request_Text>"},
        {"GridChanges:TextOld", "  было  ", "<Text_Old>было</Text_Old>"},
    };
    const QString copy = Path(QStringLiteral("copy.xml"));
    for (const TKept& k : kept) {
        SCOPED_TRACE(k.Control);
        const QString control = QLatin1String(k.Control);
        {
            TFormMainZones form;
            ASSERT_EQ(Open(form, FGood), QString());
            form.show();
            const bool onZone = TZonePage::Fields().Find(control) != nullptr;
            QWidget* page = onZone ? static_cast<QWidget*>(form.ZoneForms()[0]) : form.DocumentForm();
            const TFieldTable& table = onZone ? TZonePage::Fields() : TZoneDocumentPage::Fields();
            ASSERT_EQ(TypeInto(page, table.Field(control), QString::fromUtf8(k.Typed)), QString::fromUtf8(k.Typed));
            form.ActionSaveExecute();
        }
        const auto holds = [&](const QByteArray& Bytes) {
            const QString text = QString::fromUtf8(Bytes);
            const QString held = QString::fromUtf8(k.Held);
            return held.startsWith(QLatin1Char('!'))
                       ? !Between(text, QStringLiteral("<Zone>"), QStringLiteral("</Zone>")).contains(held.mid(1))
                       : text.contains(held);
        };
        EXPECT_TRUE(holds(ReadAll(FFile))) << ReadAll(FFile).toStdString();
        EXPECT_EQ(SchemaErrors(ReadAll(FFile)), "");
        TFormMainZones again;
        FUi.FileNames << FFile;
        again.ActionOpenExecute();
        ASSERT_EQ(again.Doc().FileName, FFile);
        QFile::remove(copy);
        again.Doc().FileName = copy;
        again.Doc().SavePlan();
        EXPECT_TRUE(holds(ReadAll(copy))) << ReadAll(copy).toStdString();
        EXPECT_EQ(SchemaErrors(ReadAll(copy)), "");
    }
}

// What the base-document and agent dialogs are given is what the file holds, and a long text
// the schema lets a file hold opens and saves whole.
TEST_F(ZonesFieldPathsTest, CountsAndLongTextsAreKeptAfterSaveReopenAndCopy) {
    const QString longName = QString(1000, QChar(0x0416));
    QByteArray bytes = FGood;
    ASSERT_EQ(bytes.count("<NameZone>Жилая</NameZone>"), 1);
    bytes.replace("<NameZone>Жилая</NameZone>", ("<NameZone>" + longName + "</NameZone>").toUtf8());
    // The agent's surname longer than the dialog's edit takes: the zones file's string holds it, and
    // the dialog's OK keeps it.
    const QString longSurname = QString(100, QChar(0x0414));
    ASSERT_EQ(bytes.count("<Surname>Петров</Surname>"), 1);
    bytes.replace("<Surname>Петров</Surname>", ("<Surname>" + longSurname + "</Surname>").toUtf8());
    {
        TFormMainZones form;
        ASSERT_EQ(Open(form, bytes), QString());
        TFormZone* zone = form.ZoneForms()[0];
        FUi.Dialogs = [&](QDialog&) {
            TFormAddDocumentZones& d = form.FormAddDocumentZones();
            TypeInto(&d, TZoneDocumentRecord::Fields().Field(QStringLiteral("EditQuantityOriginal")),
                     QStringLiteral("000012"));
            TypeInto(&d, TZoneDocumentRecord::Fields().Field(QStringLiteral("EditQuantitySheets")),
                     QStringLiteral("999999"));
            TypeInto(&d, TZoneDocumentRecord::Fields().Field(QStringLiteral("EditSourcePublication")),
                     QStringLiteral(" Вестник & №5 "));
            d.ButtonOKClick();
            return d.result();
        };
        zone->GridDoc->setCurrentCell(0, 0);
        zone->ButtonDocEditClick();
        FUi.Dialogs = [&](QDialog&) {
            TFormAddPersonZones& d = form.FormAddPersonZones();
            TypeInto(&d, TZonePersonRecord::Fields().Field(QStringLiteral("EditAppointment")),
                     QStringLiteral("Глава\tрайона"));
            d.ButtonOKClick();
            return d.result();
        };
        TFormDocumentZones* document = form.DocumentForm();
        document->GridDeclarant->setCurrentCell(1, 0);
        document->ButtonEditDeclarantClick();
        FUi.Dialogs = nullptr;
        form.ActionSaveExecute();
    }
    const QString copy = Path(QStringLiteral("copy.xml"));
    TFormMainZones again;
    ASSERT_EQ(Open(again, ReadAll(FFile)), QString());
    again.Doc().FileName = copy;
    again.Doc().SavePlan();
    for (const QString& file : {FFile, copy}) {
        const QByteArray saved = ReadAll(file);
        EXPECT_TRUE(saved.contains("Original=\"12\" Original_Sheet=\"999999\"")) << saved.toStdString();
        EXPECT_TRUE(saved.contains("<SourcePublication> Вестник &amp; №5 </SourcePublication>"));
        EXPECT_TRUE(saved.contains("<Appointment>Глава\tрайона</Appointment>"));
        EXPECT_TRUE(saved.contains(("<NameZone>" + longName + "</NameZone>").toUtf8()));
        EXPECT_TRUE(saved.contains(("<Surname>" + longSurname + "</Surname>").toUtf8()));
        EXPECT_EQ(SchemaErrors(saved), "");
    }
}

// The counts of a base document as each layout the zones schema allows gives them: shown in the
// dialog as it opens, and after OK, with or without typing, what the saved file, a reopen and a
// copy hold; each saved file validates.
TEST_F(ZonesFieldPathsTest, CountsOfEveryLayoutAreShownAndKeptThroughTheDialog) {
    const QByteArray attributes = "<Quantity Original=\"1\" Original_Sheet=\"3\"/>";
    const QByteArray child = "<Quantity><Original Quantity=\"4\" Quantity_Sheet=\"9\"/></Quantity>";
    const QByteArray both = "<Quantity Original=\"2\" Original_Sheet=\"6\"><Original Quantity=\"4\" "
                            "Quantity_Sheet=\"9\"/></Quantity>";
    const struct {
        QByteArray Given;
        const char* Shown[2];
        const char* Typed[2]; // nullptr: left as shown
        QByteArray Held; // "!" first: what the document does not hold
    } cases[] = {
        {child, {"4", "9"}, {nullptr, nullptr}, child},
        {child, {"4", "9"}, {"05", "12"}, "<Quantity><Original Quantity=\"5\" Quantity_Sheet=\"12\"/></Quantity>"},
        // The child takes both counts: with one emptied the other is an attribute.
        {child, {"4", "9"}, {"", nullptr}, "<Quantity Original_Sheet=\"9\"/>"},
        {child, {"4", "9"}, {"", ""}, "!<Quantity"},
        {both, {"2", "6"}, {nullptr, nullptr}, both},
        {both, {"2", "6"}, {"7", nullptr}, "<Quantity Original=\"7\" Original_Sheet=\"6\"><Original Quantity=\"4\" "
                                           "Quantity_Sheet=\"9\"/></Quantity>"},
        {attributes, {"1", "3"}, {nullptr, nullptr}, attributes},
    };
    const QStringList controls = {QStringLiteral("EditQuantityOriginal"), QStringLiteral("EditQuantitySheets")};
    const QString copy = Path(QStringLiteral("copy.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.toStdString() + " -> " + c.Held.toStdString());
        // The first zone's document is the file's first.
        QByteArray bytes = FGood;
        const qsizetype at = bytes.indexOf(attributes);
        ASSERT_GE(at, 0);
        bytes.replace(at, attributes.size(), c.Given);
        ASSERT_EQ(SchemaErrors(bytes), "");
        {
            TFormMainZones form;
            ASSERT_EQ(Open(form, bytes), QString());
            TFormZone* zone = form.ZoneForms()[0];
            FUi.Dialogs = [&](QDialog&) {
                TFormAddDocumentZones& d = form.FormAddDocumentZones();
                for (int i = 0; i < 2; ++i) {
                    const TFieldDecl& f = TZoneDocumentRecord::Fields().Field(controls[i]);
                    EXPECT_EQ(Shown(&d, f), QString::fromUtf8(c.Shown[i])) << f.Control.toStdString();
                    if (c.Typed[i])
                        TypeInto(&d, f, QString::fromUtf8(c.Typed[i]));
                }
                d.ButtonOKClick();
                return d.result();
            };
            zone->GridDoc->setCurrentCell(0, 0);
            zone->ButtonDocEditClick();
            FUi.Dialogs = nullptr;
            form.ActionSaveExecute();
        }
        TFormMainZones again;
        ASSERT_EQ(Open(again, ReadAll(FFile)), QString());
        QFile::remove(copy);
        again.Doc().FileName = copy;
        again.Doc().SavePlan();
        for (const QString& file : {FFile, copy}) {
            const QByteArray saved = ReadAll(file);
            const QByteArray first = saved.left(saved.indexOf("</Document>"));
            EXPECT_EQ(first.contains(c.Held.mid(c.Held.startsWith('!') ? 1 : 0)), !c.Held.startsWith('!'))
                << first.toStdString();
            EXPECT_EQ(SchemaErrors(saved), "");
        }
    }
}

// A child Original lacking a count the schema requires refuses the file by name, place and field.
TEST_F(ZonesFieldPathsTest, AChildOriginalLackingACountRefusesTheFile) {
    const QByteArray attributes = "<Quantity Original=\"1\" Original_Sheet=\"3\"/>";
    const struct {
        const char* Given;
        const char* Caption;
    } cases[] = {{"<Quantity><Original Quantity_Sheet=\"9\"/></Quantity>", "Количество представленных документов"},
                 {"<Quantity Original_Sheet=\"3\"><Original Quantity=\"4\"/></Quantity>", "Количество листов"}};
    TFormMainZones form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        QByteArray bytes = FGood;
        bytes.replace(bytes.indexOf(attributes), attributes.size(), c.Given);
        EXPECT_NE(SchemaErrors(bytes), "");
        const QString message = Open(form, bytes);
        EXPECT_TRUE(form.Doc().FileName.isEmpty()) << "opened";
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(FFile))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("документ-основание 1 по порядку"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("«%1»").arg(QString::fromUtf8(c.Caption)))) << message.toStdString();
    }
}

// A value of the file that its field refuses: the file is not opened, and the message names
// the file, the place and the field.
TEST_F(ZonesFieldPathsTest, AValueOfTheFileItsFieldRefusesRefusesTheFileByNameAndPlace) {
    const struct {
        const char* Given;
        const char* Pattern;
        const char* Control;
        const TFieldTable* Table;
        const char* Place;
        const char* Layout = nullptr; // the Quantity of the file's last document, when another
    } places[] = {
        {"<Min>7</Min>", "<Min>%1</Min>", "EditMin", &TZonePage::Fields(), "зона №Ж-1"},
        {"Original=\"1\"", "Original=\"%1\"", "EditQuantityOriginal", &TZoneDocumentRecord::Fields(),
         "зона №С-2, документ-основание 1 по порядку"},
        {"Original_Sheet=\"3\"", "Original_Sheet=\"%1\"", "EditQuantitySheets", &TZoneDocumentRecord::Fields(),
         "зона №С-2, документ-основание 1 по порядку"},
        {"Quantity=\"4\"", "Quantity=\"%1\"", "EditQuantityOriginal", &TZoneDocumentRecord::Fields(),
         "зона №С-2, документ-основание 1 по порядку",
         "<Quantity><Original Quantity=\"4\" Quantity_Sheet=\"9\"/></Quantity>"},
        {"Quantity_Sheet=\"9\"", "Quantity_Sheet=\"%1\"", "EditQuantitySheets", &TZoneDocumentRecord::Fields(),
         "зона №С-2, документ-основание 1 по порядку",
         "<Quantity Original=\"1\" Original_Sheet=\"3\"><Original Quantity=\"4\" Quantity_Sheet=\"9\"/></Quantity>"},
        // Each kind of declarant and the base document, read by the fields of the dialog that shows it.
        {"<Declarant>", "<Declarant><Person><FIO><Surname>%1</Surname><First>Иван</First></FIO></Person>", "EditSurname",
         &TZonePersonRecord::Fields(), "заявитель 1 по порядку"},
        {"<Declarant>", "<Declarant><Person><FIO><Surname>С</Surname><First>И</First></FIO><DateBirth>%1</DateBirth></Person>",
         "EditBirthday", &TZonePersonRecord::Fields(), "заявитель 1 по порядку"},
        {"<Appointment>Представитель</Appointment>", "<Appointment>%1</Appointment>", "EditAppointment",
         &TZonePersonRecord::Fields(), "заявитель 2 по порядку"},
        {"<Name>Администрация района</Name>", "<Name>%1</Name>", "EditName", &TZoneGovernanceRecord::Fields(),
         "заявитель 1 по порядку"},
        {"<Name>Администрация района</Name>", "<Name>Администрация района</Name><RegDate>%1</RegDate>", "EditRegDate",
         &TZoneGovernanceRecord::Fields(), "заявитель 1 по порядку"},
        {"<Declarant>", "<Declarant><Organization><Name>ООО</Name><Code_CPP>%1</Code_CPP></Organization>", "EditKPP",
         &ZoneOrganizationFields(), "заявитель 1 по порядку"},
        {"<Declarant>", "<Declarant><Organization><Name>ООО</Name><RegDate>%1</RegDate></Organization>", "EditRegDate",
         &ZoneOrganizationFields(), "заявитель 1 по порядку"},
        {"<Number>13</Number>", "<Number>%1</Number>", "EditNumber", &TZoneDocumentRecord::Fields(),
         "зона №С-2, документ-основание 1 по порядку"},
        {"<Date>2024-03-05</Date>", "<Date>2024-03-05</Date><Duration><Stopped>%1</Stopped></Duration>", "EditDateEnd",
         &TZoneDocumentRecord::Fields(), "зона №С-2, документ-основание 1 по порядку"},
    };
    TFormMainZones form;
    for (const auto& p : places) {
        const TFieldDecl& f = p.Table->Field(QLatin1String(p.Control));
        // The special zone's document is the file's last: its Quantity is the one replaced.
        QByteArray bytes = FGood;
        if (p.Layout) {
            const QByteArray attributes = "<Quantity Original=\"1\" Original_Sheet=\"3\"/>";
            const qsizetype last = bytes.lastIndexOf(attributes);
            ASSERT_GE(last, 0);
            bytes.replace(last, attributes.size(), p.Layout);
        }
        const qsizetype at = bytes.lastIndexOf(p.Given);
        ASSERT_GE(at, 0) << p.Given;
        for (const QString& bad : BadTextsOf(f.Rule)) {
            // XML holds no control character, and what is blank is no value.
            if (bad.trimmed().isEmpty() || std::any_of(bad.begin(), bad.end(), [](QChar c) { return c < QChar(0x20); }))
                continue;
            SCOPED_TRACE(std::string(p.Control) + " \"" + bad.toStdString() + "\"");
            QByteArray changed = bytes;
            changed.replace(at, qsizetype(strlen(p.Given)), QString::fromUtf8(p.Pattern).arg(bad.toHtmlEscaped()).toUtf8());
            const QString message = Open(form, changed);
            EXPECT_TRUE(form.Doc().FileName.isEmpty()) << "opened";
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(FFile))) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(p.Place))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("«%1»").arg(f.Caption))) << message.toStdString();
        }
    }
}

} // namespace ZonesFieldPaths
