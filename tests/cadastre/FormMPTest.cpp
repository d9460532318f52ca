#include "CadastreTestUtil.h"

#include "cadastre/DocumentPage.h"
#include "cadastre/EngineerPage.h"
#include "cadastre/FormDocument.h"
#include "cadastre/FormEngineer.h"
#include "cadastre/FormMP.h"

#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "widgets/BalloonHint.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QSplitter>

#include "platform/xml/CadastreDocument.h"
#include "tests/common/GridCaptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

class FormMPTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMP>(nullptr);
    }
    QStringList Sections() const {
        QStringList out;
        for (int i = 0; i < FForm->FRootNode->childCount(); ++i)
            out << FForm->FRootNode->child(i)->text(0);
        return out;
    }
    void Shot(QWidget* W, const QString& Name) { W->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + Name); }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

TEST_F(FormMPTest, StartsWithANewSchema04PlanAndSwitchesVersions) {
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Межевой план - Новый / версия XML-схемы - 04"));
    EXPECT_EQ(FForm->FRootNode->text(0), QStringLiteral("Межевой план"));
    EXPECT_EQ(Sections().size(), 15);
    FForm->ActionNew3Execute();
    EXPECT_EQ(Sections(), (QStringList{"Кадастровый инженер", "Электронный документ", "Образование участков",
                                       "Уточнение границ", "Сведения об образуемых частях"}));
    EXPECT_EQ(FForm->ActionNew4->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(FForm->ActionSaveMask->text(), QStringLiteral("Сохранить как шаблон..."));
}

// The tree made before the window shows: once shown, every node is open (a section without
// nodes yet too, so that the ones added later are seen) and the column is as wide as its widest
// caption.
TEST_F(FormMPTest, OnceShownTheTreeIsOpenAndItsCaptionsWhole) {
    FForm->resize(900, 600);
    FForm->show();
    QTreeWidget* tree = FForm->TreeViewStruct;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        EXPECT_TRUE((*it)->isExpanded()) << (*it)->text(0).toStdString();
    // What the view measures its nodes at, as asked of any view.
    const int widest = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0);
    EXPECT_GT(widest, tree->fontMetrics().horizontalAdvance(Sections().value(0)));
    EXPECT_GE(tree->columnWidth(0), widest);
}

TEST_F(FormMPTest, FailedOpenKeepsThePlanAndNoFileName) {
    FForm->ActionNew3Execute();
    auto* doc = static_cast<TFormDocument*>(FForm->PageOf(QStringLiteral("FDocumentNode")));
    doc->EditSenderName->setText(QStringLiteral("Мой текст"));
    emit doc->EditSenderName->textEdited(doc->EditSenderName->text());
    const QString newer = FDir.filePath(QStringLiteral("newer.xml"));
    WriteAll(newer, "<STD_MP><eDocument Version=\"05\"/><Title/></STD_MP>");
    FUi.FileNames << newer;
    FForm->ActionOpenExecute();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.startsWith(QStringLiteral("Версия XML-схемы \"05\"")))
        << FUi.Messages[0].Text.toStdString();
    EXPECT_TRUE(FForm->FFileName().isEmpty());
    EXPECT_EQ(FForm->Plan().Document()->SenderName.Text, QStringLiteral("Мой текст"));
    EXPECT_EQ(ReadAll(newer), QByteArray("<STD_MP><eDocument Version=\"05\"/><Title/></STD_MP>"));
}

// Files the plan window does not open: each message says what the file is, or the line and the
// parser's text of the fault; the plan on screen stays.
TEST_F(FormMPTest, BadFilesSayWhatTheyAre) {
    QFile bomb(qEnvironmentVariable("TERRAVOX_FIXTURES") + QStringLiteral("/xml/billion-laughs.xml"));
    ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
    const QByteArray bombXml = bomb.readAll();
    const struct {
        QByteArray Xml;
        const char* Says;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE STD_MP [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n"
         "<STD_MP><eDocument Version=\"03\"/><Contractor>&e;</Contractor></STD_MP>",
         "\" содержит объявления DTD, которые не допускаются."},
        {bombXml, "\" содержит объявления DTD, которые не допускаются."},
        {"<ZoneToGKN><eDocument Version=\"02\"/><Request_ZoneToGKN/></ZoneToGKN>",
         "\" не является межевым планом: это документ территориальных зон версии XML-схемы 02. Окно межевого "
         "плана открывает межевые планы версий XML-схемы 03 и 04."},
        {"<MP GUID=\"1\" Version=\"06\"><Title/></MP>",
         "\" не является межевым планом: это межевой план версии XML-схемы 06. Окно межевого плана открывает "
         "межевые планы версий XML-схемы 03 и 04."},
        {"<?xml version=\"1.0\"?>\n<STD_MP>\n<eDocument Version=\"03\">\n</STD_MP>\n",
         "\" в строке 4: закрывающий тег не соответствует открытому элементу. Сообщение разборщика XML: Opening "
         "and ending tag mismatch: eDocument line 3 and STD_MP"},
        // Bytes that are not in the declared encoding would open as garbled names, and be saved so.
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<STD_MP>\n<eDocument Version=\"03\"><Sender "
         "Name=\"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\"/></eDocument></STD_MP>\n",
         "\" не прочитан: в строке 3 текст записан в кодировке UTF-8, а в заголовке XML указана кодировка "
         "windows-1251; прочитанный так, он был бы искажен. Укажите в заголовке encoding=\"UTF-8\" или сохраните "
         "файл в кодировке windows-1251."},
        {"<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\n<STD_MP>\n<eDocument Version=\"03\">\n<Sender "
         "Name=\"\xC8\x98\xE0\xED\xEE\xE2\"/></eDocument></STD_MP>\n",
         "\" не прочитан: в строке 4 есть байт 0x98, которого нет в кодировке windows-1251, указанной в заголовке "
         "XML. Сохраните файл в кодировке windows-1251 или укажите в заголовке кодировку, в которой он записан."},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STD_MP>\n<eDocument Version=\"03\"><Sender "
         "Name=\"\xC8\xE2\xE0\xED\xEE\xE2\"/></eDocument></STD_MP>\n",
         "\" не прочитан: в строке 3 есть байты, которых нет в кодировке UTF-8, а файл должен быть записан в ней: "
         "эта кодировка указана в его заголовке XML. Сохраните файл в кодировке UTF-8 или укажите в заголовке XML "
         "кодировку, в которой он записан (например, encoding=\"windows-1251\"). Сообщение разборщика XML: Input is "
         "not proper UTF-8, indicate encoding !\nBytes: 0xC8 0xE2 0xE0 0xED"},
        // An object beyond the import's limit is refused by its name before it is read.
        {"<STD_MP><eDocument Version=\"03\"/><Package><FormParcels><NewParcel Definition=\":ЗУ1\">" +
             QByteArray("<Spelement_Unit><Ordinate/></Spelement_Unit>").repeated(30) +
             "</NewParcel></FormParcels></Package></STD_MP>",
         "\" слишком велик: в нем более 50 элементов XML. Межевой план не открыт."},
    };
    FForm->PlanLimits.ObjectElements = 50;
    FForm->ActionNew3Execute();
    const QString file = FDir.filePath(QStringLiteral("bad.xml"));
    for (const auto& c : cases) {
        WriteAll(file, c.Xml);
        FUi.Messages.clear();
        FUi.FileNames << file;
        FForm->ActionOpenExecute();
        ASSERT_EQ(FUi.Messages.size(), 1) << c.Says;
        EXPECT_TRUE(FUi.Messages[0].Text.endsWith(QString::fromUtf8(c.Says)))
            << FUi.Messages[0].Text.toStdString();
        EXPECT_TRUE(FUi.Messages[0].Text.contains(QDir::toNativeSeparators(file)));
        EXPECT_TRUE(FForm->FFileName().isEmpty());
        EXPECT_EQ(FForm->Plan().SchemaVersion(), 3);
    }
}

// A document too large for memory is said by the command, never shown as a crash; the plan on
// screen stays.
TEST_F(FormMPTest, ALackOfMemoryIsSaidByTheCommand) {
    class TStarvedForm final : public TFormMP {
    public:
        TStarvedForm() : TFormMP(nullptr) {}

    protected:
        void OpenDocument(const QString&) override { throw std::bad_alloc(); }
        void RunSave() override { throw std::bad_alloc(); }
    } form;
    const QString file = FDir.filePath(QStringLiteral("big.xml"));
    FUi.FileNames << file;
    form.ActionOpenExecute();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Недостаточно памяти, чтобы открыть файл \"%1\". Файл не открыт.")
                                        .arg(QDir::toNativeSeparators(file)));
    FUi.FileNames << file;
    try {
        form.ActionSaveAsExecute();
        ADD_FAILURE() << "the save is said to fail";
    } catch (const ETerravox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Недостаточно памяти, чтобы сохранить файл \"%1\". Файл не записан.")
                                   .arg(QDir::toNativeSeparators(file)));
    }
}

// A schema-03 plan on screen, edited through the window and with a required field left empty, is
// brought back when the file opened over it fails once the plan on screen is gone: a value only
// the pages refuse, a lack of memory as it is read. Its name and the node shown come back with
// it, and it saves with the edit.
TEST_F(FormMPTest, AFailedOpenBringsThePlanOnScreenBack) {
    class TStarvedRead final : public TFormMP {
    public:
        TStarvedRead() : TFormMP(nullptr) {}
        bool Starve = false;

    protected:
        std::unique_ptr<TBoundaryPlan> ReadPlan(const QString& File, const TPlanCheck& Checked) override {
            if (std::exchange(Starve, false))
                throw std::bad_alloc();
            return TFormMP::ReadPlan(File, Checked);
        }
    } form;
    const QString plan = FDir.filePath(QStringLiteral("plan03.xml"));
    WriteAll(plan, ReadAll(CadastreFixture(QStringLiteral("plan03.xml"))));
    QByteArray value = ReadAll(CadastreFixture(QStringLiteral("parcels03.xml")));
    const qsizetype x = value.indexOf(" X=\"") + 4;
    ASSERT_GT(x, 4);
    value.replace(x, value.indexOf('"', x) - x, "abc");
    const QString badValue = FDir.filePath(QStringLiteral("value.xml"));
    WriteAll(badValue, value);
    FUi.FileNames << plan;
    form.ActionOpenExecute();
    ASSERT_EQ(FUi.Messages.size(), 0);
    form.TreeViewStruct->setCurrentItem(form.Node(QStringLiteral("FHeadNode")));
    auto* eng = static_cast<TFormEngineer*>(form.PageOf(QStringLiteral("FHeadNode")));
    auto* surname = eng->findChild<QLineEdit*>(QStringLiteral("EditCFSurname"));
    surname->setText(QStringLiteral("Правкин"));
    emit surname->textEdited(surname->text());
    auto* doc = static_cast<TFormDocument*>(form.PageOf(QStringLiteral("FDocumentNode")));
    doc->EditSenderName->setText(QString());
    emit doc->EditSenderName->textEdited(QString());
    const auto asTemplate = [&] {
        TSaveContext context;
        context.TemplateMode = true;
        return form.Plan().ToXml(context);
    };
    const QByteArray edited = asTemplate();
    ASSERT_TRUE(edited.contains("Правкин"));
    const QString caption = form.windowTitle();
    const struct {
        const char* Case;
        bool Starve;
        QString Says;
    } cases[] = {
        {"a coordinate that is no number", false, QStringLiteral("abc")},
        {"a lack of memory", true, QStringLiteral("Недостаточно памяти")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        FUi.Messages.clear();
        FUi.FileNames << badValue;
        form.Starve = c.Starve;
        form.ActionOpenExecute();
        ASSERT_EQ(FUi.Messages.size(), 1);
        EXPECT_TRUE(FUi.Messages[0].Text.contains(c.Says)) << FUi.Messages[0].Text.toStdString();
        EXPECT_EQ(form.FFileName(), plan);
        EXPECT_EQ(form.windowTitle(), caption);
        EXPECT_EQ(asTemplate(), edited);
        EXPECT_EQ(form.TreeViewStruct->currentItem(), form.Node(QStringLiteral("FHeadNode")));
    }
    doc = static_cast<TFormDocument*>(form.PageOf(QStringLiteral("FDocumentNode")));
    doc->EditSenderName->setText(QStringLiteral("ООО"));
    emit doc->EditSenderName->textEdited(doc->EditSenderName->text());
    FUi.Messages.clear();
    form.ActionSaveExecute();
    EXPECT_EQ(FUi.Messages.size(), 0);
    TSaveContext saved, shown;
    EXPECT_EQ(TBoundaryPlan::Open(plan)->ToXml(saved), form.Plan().ToXml(shown));
    EXPECT_TRUE(ReadAll(plan).contains("<Surname>Правкин</Surname>"));
}

TEST_F(FormMPTest, OpenShowsTheFileAndSaveAsTemplateThenChecksAgain) {
    // A name with two dots loses only its extension in the caption.
    const QString file = FDir.filePath(QStringLiteral("plan.v2.xml"));
    FUi.FileNames << CadastreFixture(QStringLiteral("plan03.xml"));
    FForm->ActionOpenExecute();
    ASSERT_EQ(FForm->windowTitle(), QStringLiteral("Межевой план - plan03 / версия XML-схемы - 03"));
    auto* eng = static_cast<TFormEngineer*>(FForm->PageOf(QStringLiteral("FHeadNode")));
    EXPECT_TRUE(eng->rbCF->isChecked());
    EXPECT_EQ(eng->findChild<QLineEdit*>(QStringLiteral("EditCFSurname"))->text(), QStringLiteral("Петров"));

    FForm->ActionNew3Execute();
    FUi.FileNames << file;
    FForm->ActionSaveMaskExecute(); // an empty plan stored as a template
    EXPECT_TRUE(FForm->TemplateMode());
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Межевой план - plan.v2 / версия XML-схемы - 03"));
    EXPECT_TRUE(QFileInfo::exists(file));
    FForm->ActionSaveExecute(); // still a template
    const QByteArray templ = ReadAll(file);
    const QUuid guid = FForm->Plan().DocumentGuid();
    FUi.FileNames << file;
    try {
        FForm->ActionSaveAsExecute();
        ADD_FAILURE() << "the checks apply again";
    } catch (const EControlException& e) {
        auto* doc = static_cast<TFormDocument*>(FForm->PageOf(QStringLiteral("FDocumentNode")));
        EXPECT_EQ(e.Control.data(), static_cast<QWidget*>(doc->EditSenderDateUpload));
    }
    EXPECT_FALSE(FForm->TemplateMode());
    EXPECT_NE(FForm->Plan().DocumentGuid(), guid);
    EXPECT_EQ(ReadAll(file), templ);
}

// A new schema-03 plan with its document page filled: the save names who carried out the works
// at the engineer page's kinds, then the parcels at the formation page's list; nothing is written.
TEST_F(FormMPTest, Schema03SaveNamesTheContractorThenTheParcels) {
    FForm->ActionNew3Execute();
    TDocumentPage& d = *FForm->Plan().Document();
    d.SenderName.Text = QStringLiteral("ООО");
    d.SenderDateUpload.Date = QDate(2013, 1, 1);
    const QString file = FDir.filePath(QStringLiteral("p.xml"));
    FUi.FileNames << file;
    const auto control = [&]() -> QWidget* {
        try {
            FForm->ActionSaveExecute();
        } catch (const EControlException& e) {
            return e.Control.data();
        }
        return nullptr;
    };
    auto* eng = static_cast<TFormEngineer*>(FForm->PageOf(QStringLiteral("FHeadNode")));
    EXPECT_EQ(control(), static_cast<QWidget*>(eng->rbCF));
    eng->rbCU->click();
    FForm->Plan().Engineer()->CUName.Text = QStringLiteral("ООО");
    QWidget* list = control();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objectName(), QStringLiteral("GridNewParcel"));
    EXPECT_TRUE(FForm->PageOf(QStringLiteral("FFormParcelsNode"))->isAncestorOf(list));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(FormMPTest, ScreenshotsAndBalloonAtTheField) {
    FForm->resize(893, 636);
    FForm->ActionNew3Execute();
    FForm->show();
    auto* doc = static_cast<TFormDocument*>(FForm->PageOf(QStringLiteral("FDocumentNode")));
    FForm->TreeViewStruct->setCurrentItem(doc->FTreeNode);
    doc->ButtonAddClick();
    QApplication::processEvents();
    Shot(FForm.get(), QStringLiteral("cadastre_formmp_document.png"));

    auto* eng = static_cast<TFormEngineer*>(FForm->PageOf(QStringLiteral("FHeadNode")));
    FForm->TreeViewStruct->setCurrentItem(eng->FTreeNode);
    eng->rbCF->click();
    EXPECT_EQ(FForm->Plan().Engineer()->Kind, ckPerson);
    QApplication::processEvents();
    Shot(FForm.get(), QStringLiteral("cadastre_formmp_engineer.png"));

    // The failing field is on the document page, which is not docked: the balloon reveals it.
    FUi.FileNames << FDir.filePath(QStringLiteral("p.xml"));
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EControlException::ShowAtControl(e, true);
    }
    EXPECT_EQ(FForm->PanelFrame->currentWidget(), doc);
    TVxBalloonHint* balloon = AppBalloonHint();
    ASSERT_TRUE(balloon->BalloonActive());
    EXPECT_EQ(balloon->AnchorControl(), static_cast<QWidget*>(doc->EditSenderDateUpload));
    EXPECT_EQ(balloon->HintData().Header,
              QStringLiteral("Не указано значение обязательного поля \"Дата выгрузки\"."));
    QApplication::processEvents();
    // The same error again only keeps the balloon up.
    const auto* shown = balloon->ExceptionMessage.get();
    try {
        FForm->ActionSaveExecute();
    } catch (const EControlException& e) {
        EControlException::ShowAtControl(e, true);
    }
    EXPECT_EQ(balloon->ExceptionMessage.get(), shown);
    EXPECT_EQ(balloon->PendingVisibleTime(), 10000);

    // The form with the balloon drawn where it stands on the screen.
    QPixmap shot = FForm->grab();
    if (QWidget* w = balloon->Window(); w && w->isVisible()) {
        QPainter p(&shot);
        p.drawPixmap(w->mapToGlobal(QPoint()) - FForm->mapToGlobal(QPoint()), w->grab());
    }
    shot.save(QStringLiteral(SCREENSHOT_DIR "/cadastre_formmp_balloon.png"));
    balloon->CloseBalloon(false);
}

// No caption of a schema-03 plan's grids is cut (the parcel lists, the coordinate systems).
TEST_F(FormMPTest, Schema03GridCaptionsAreNotCut) {
    FForm->show(); // the window as the user sees it, every section's page there
    FForm->ActionNew3Execute();
    EXPECT_GE(ExpectGridCaptionsFit(FForm.get()), 3);
}

// The window writes its own section: its frame's corner, its client's size, whether it is open and
// the width the user gave the tree, which the next window of the section takes back.
TEST_F(FormMPTest, WritesItsOwnSectionAndTheNextWindowTakesTheTreeWidthBack) {
    FForm->resize(700, 400);
    FForm->Splitter1->setSizes({250, 450});
    const int tree = FForm->Splitter1->sizes().first();
    {
        TIniFile ini(SettingsFilePath());
        FForm->SaveSettings(ini, true);
    }
    TIniFile ini(SettingsFilePath());
    const QString section = QStringLiteral("FormMP");
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("Left"), -1), FramePosition(FForm.get()).x());
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("ClientWidth"), -1), 700);
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("ClientHeight"), -1), 400);
    EXPECT_TRUE(ini.ReadBool(section, QStringLiteral("FormMPOpen"), false));
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("Splitter1.Position"), -1), tree);
    TFormMP again(nullptr);
    EXPECT_EQ(again.Splitter1->sizes().first(), tree);
    EXPECT_TRUE(again.OpenOnStart());
}
