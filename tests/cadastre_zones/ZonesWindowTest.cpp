// The zones window: tree, file commands, template cycle, failed open, zone list; screenshots.

#include "ZonesTestUtil.h"
#include "tests/common/GridCaptions.h"

#include "cadastre/ChooseZacrep.h"
#include "cadastre/GeodataFrame.h"
#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

class ZonesWindowTest : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMainZones>();
    }
    void TearDown() override {
        FForm.reset();
        ZonesTest::TearDown();
    }
    void Shot(QWidget* W, const char* Name) {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        W->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name));
    }
    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMainZones> FForm;
};

} // namespace

TEST_F(ZonesWindowTest, StartsWithANewDocumentTree) {
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Территориальные зоны и зоны с особыми условиями использования "
                                                   "территорий - Новый / версия XML-схемы - 02"));
    // No settings yet: the designed place and client size.
    EXPECT_EQ(FForm->pos(), QPoint(81, 105));
    EXPECT_EQ(FForm->size(), QSize(893, 636));
    EXPECT_EQ(FForm->FRootNode->text(0), QStringLiteral("Территориальные зоны"));
    EXPECT_EQ(FForm->FDocumentNode->text(0), QStringLiteral("Электронный документ"));
    EXPECT_EQ(FForm->FZonesNode->text(0), QStringLiteral("Зоны"));
    EXPECT_EQ(FForm->ActionSave->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    // A zone added and left untouched is "<нет номера>"; typing a number renames node and row.
    TFormZones* list = FForm->ZonesForm();
    list->ButtonAddNewParcel->click();
    ASSERT_EQ(FForm->FZonesNode->childCount(), 1);
    EXPECT_EQ(FForm->FZonesNode->child(0)->text(0), QStringLiteral("<нет номера>"));
    TFormZone* zone = FForm->ZoneForms()[0];
    zone->EditNumberZone->setText(QStringLiteral("Ж-7"));
    emit zone->EditNumberZone->textEdited(QStringLiteral("Ж-7"));
    EXPECT_EQ(FForm->FZonesNode->child(0)->text(0), QStringLiteral("Ж-7"));
    EXPECT_EQ(list->GridZones->item(0, 1)->text(), QStringLiteral("Ж-7"));
    FUi.Answers << TMsgResult::Yes;
    list->GridZones->setCurrentCell(0, 0);
    list->ButtonDeleteNewParcel->click();
    EXPECT_EQ(FForm->FZonesNode->childCount(), 0);
    EXPECT_TRUE(FForm->Doc().ZoneList.Zones().empty());
}

TEST_F(ZonesWindowTest, FailedOpenKeepsTheDocumentAndNoFileName) {
    FForm->Doc().Document.RequestText.Text = QStringLiteral("мое");
    const QString bad = Path(QStringLiteral("bad.xml"));
    WriteAll(bad, "<ZoneToGKN><Title/></ZoneToGKN>");
    FUi.FileNames << bad;
    FForm->ActionOpenExecute();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.contains(QStringLiteral("Request_ZoneToGKN")));
    EXPECT_TRUE(FForm->FFileName().isEmpty());
    EXPECT_EQ(FForm->Doc().Document.RequestText.Text, QStringLiteral("мое"));

    // A plan, a declared DTD: the message says what the file is.
    const struct {
        const char* Xml;
        const char* Says;
    } cases[] = {
        {"<STD_MP><eDocument Version=\"04\"/></STD_MP>",
         "это межевой план версии XML-схемы 04. Окно территориальных зон открывает документы территориальных зон "
         "версии XML-схемы 02."},
        {"<!DOCTYPE ZoneToGKN [<!ENTITY e \"x\">]><ZoneToGKN><Request_ZoneToGKN>&e;</Request_ZoneToGKN></ZoneToGKN>",
         "содержит объявления DTD, которые не допускаются."},
    };
    for (const auto& c : cases) {
        WriteAll(bad, c.Xml);
        FUi.Messages.clear();
        FUi.FileNames << bad;
        FForm->ActionOpenExecute();
        ASSERT_EQ(FUi.Messages.size(), 1);
        EXPECT_TRUE(FUi.Messages[0].Text.endsWith(QString::fromUtf8(c.Says))) << FUi.Messages[0].Text.toStdString();
        EXPECT_TRUE(FForm->FFileName().isEmpty());
    }
}

TEST_F(ZonesWindowTest, TemplateCycleAndSaveAsRenewsTheIdentifier) {
    Fill(FForm->Doc());
    FForm->Doc().ZoneList.Zones()[0]->District.Text.clear();
    const QString file = Path(QStringLiteral("t.v2.xml"));
    FUi.FileNames << file;
    FForm->ActionSaveMaskExecute();
    EXPECT_TRUE(FForm->TemplateMode());
    // Of a name with two dots only the last extension is dropped.
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Территориальные зоны и зоны с особыми условиями использования "
                                                   "территорий - t.v2 / версия XML-схемы - 02"));
    ASSERT_TRUE(QFileInfo::exists(file));
    FForm->ActionSaveExecute(); // still a template, no dialog
    EXPECT_EQ(FUi.FileDialogs.size(), 1);
    // "Сохранить как..." proposes a new identifier, even when cancelled.
    const QUuid before = FForm->Doc().Document.FGuid;
    FUi.FileNames << QString();
    FForm->ActionSaveAsExecute();
    EXPECT_NE(FForm->Doc().Document.FGuid, before);
    EXPECT_TRUE(FForm->TemplateMode());
    FUi.FileNames << file;
    try {
        FForm->ActionSaveAsExecute();
        ADD_FAILURE() << "the checks apply again";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("EditDistrict"));
    }
    EXPECT_FALSE(FForm->TemplateMode());
}

TEST_F(ZonesWindowTest, Screenshots) {
    Fill(FForm->Doc());
    const QString file = Path(QStringLiteral("zones.xml"));
    FForm->Doc().FileName = file;
    FForm->Doc().SavePlan();
    FUi.FileNames << file;
    FForm->ActionOpenExecute();
    FForm->resize(1000, 700);
    FForm->show();
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    Shot(FForm.get(), "zones_document_page.png");
    FForm->TreeViewStruct->setCurrentItem(FForm->FZonesNode);
    Shot(FForm.get(), "zones_zone_list.png");
    TFormZone* zone = FForm->ZoneForms()[0];
    FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
    zone->PageControlZone->setCurrentIndex(1);
    Shot(FForm.get(), "zones_zone_page.png");
    EXPECT_EQ(zone->EditNumberZone->text(), QStringLiteral("Ж-1"));
    zone->PageControlMain->setCurrentIndex(2);
    EXPECT_EQ(zone->FrameGeoInformation->ComboBoxCS->currentText(), QStringLiteral("МСК-69"));
    Shot(FForm.get(), "zones_zone_geodata.png");
    zone->PageControlMain->setCurrentIndex(1);
    Shot(FForm.get(), "zones_zone_documents.png");
    // The base-document dialog over the first document: images with the names written.
    FUi.Dialogs = [&](QDialog& D) {
        D.resize(600, 800);
        D.show();
        Shot(&D, "zones_document_dialog.png");
        return int(QDialog::Rejected);
    };
    zone->GridDoc->setCurrentCell(0, 0);
    zone->ButtonDocEditClick();
    EXPECT_EQ(FForm->FormAddDocumentZones().GridImage->rowCount(), 2);
    EXPECT_EQ(FForm->FormAddDocumentZones().windowTitle(), QStringLiteral("Изменение документа"));
    // The agent's dialog.
    TFormDocumentZones* page = FForm->DocumentForm();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->MenuAgent->isEnabled());
    EXPECT_FALSE(page->MenuGov->isEnabled());
    FUi.Dialogs = [&](QDialog& D) {
        D.show();
        Shot(&D, "zones_agent_dialog.png");
        return int(QDialog::Rejected);
    };
    page->GridDeclarant->setCurrentCell(1, 0);
    page->ButtonEditDeclarantClick();
    EXPECT_EQ(FForm->FormAddPersonZones().windowTitle(), QStringLiteral("Изменение доверенного лица"));
    EXPECT_TRUE(FForm->FormAddPersonZones().EditAppointment->isVisibleTo(&FForm->FormAddPersonZones()));
    // The file saved from the window is the file it read.
    const QByteArray first = ReadAll(file);
    FForm->ActionSaveExecute();
    EXPECT_EQ(ReadAll(file), first);
}

// With the purposes in place a zones file made from scratch saves normally and reads back.
TEST_F(ZonesWindowTest, NewDocumentSavesWithAPurposeAndReopens) {
    TFormDocumentZones* page = FForm->DocumentForm();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->ComboBoxAction->count(), 2);
    EXPECT_EQ(page->ComboBoxAction->currentText(), QStringLiteral("Постановка на учет"));
    page->ComboBoxAction->setCurrentIndex(1);
    emit page->ComboBoxAction->activated(1);
    Fill(FForm->Doc());
    const QString file = Path(QStringLiteral("new.xml"));
    FUi.FileNames << file;
    FForm->ActionSaveExecute();
    EXPECT_FALSE(FForm->TemplateMode());
    ASSERT_TRUE(ReadAll(file).contains("<Visit_Purpose>222</Visit_Purpose>"));
    FForm->ActionNewExecute();
    FUi.FileNames << file;
    FForm->ActionOpenExecute();
    EXPECT_TRUE(FUi.Messages.isEmpty());
    EXPECT_EQ(FForm->Doc().Document.ActionCode, QStringLiteral("222"));
    EXPECT_EQ(FForm->Doc().ZoneList.Zones().size(), 2u);
}

// Without the purposes the window says which file is missing and where it belongs, once, as it
// first opens; the other classifiers are named the same way.
TEST_F(ZonesWindowTest, MissingClassifierIsNamedAsTheWindowOpens) {
    const QString gkn = Dir.filePath(QStringLiteral("GKN"));
    ASSERT_TRUE(QFile::remove(gkn + QStringLiteral("/dAction.xsd")));
    TFormMainZones window;
    EXPECT_TRUE(FUi.Messages.isEmpty());
    window.show();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Icon, TMsgIcon::Warning);
    EXPECT_EQ(FUi.Messages[0].Text,
              QStringLiteral("Не найден файл классификатора \"dAction.xsd\". Его место - папка \"%1\" рядом с "
                             "программой; без него список кодов пуст.\nБез списка \"Цель обращения\" файл зон "
                             "сохраняется только как шаблон.")
                  .arg(QDir::toNativeSeparators(QFileInfo(gkn).absoluteFilePath())));
    window.hide();
    window.show();
    EXPECT_EQ(FUi.Messages.size(), 1);
    window.hide();

    ASSERT_TRUE(QFile::remove(gkn + QStringLiteral("/dZone.xsd")));
    TFormMainZones second;
    second.show();
    ASSERT_EQ(FUi.Messages.size(), 2);
    EXPECT_TRUE(FUi.Messages[1].Text.startsWith(
        QStringLiteral("Не найдены файлы классификаторов \"dAction.xsd\", \"dZone.xsd\". Их место - папка")))
        << FUi.Messages[1].Text.toStdString();
    second.hide();

    // All in place: nothing to say.
    QFile::copy(QStringLiteral(ZONES_GKN_FIXTURE "/dAction.xsd"), gkn + QStringLiteral("/dAction.xsd"));
    QFile::copy(QStringLiteral(GKN_SOURCE_DIR "/dZone.xsd"), gkn + QStringLiteral("/dZone.xsd"));
    TFormMainZones third;
    third.show();
    EXPECT_EQ(FUi.Messages.size(), 2);
    third.hide();
}

// The base documents' dialog fits the screen, whatever the length of the kinds' names.
TEST_F(ZonesWindowTest, DocumentDialogFitsTheScreen) {
    Fill(FForm->Doc());
    for (const auto& z : FForm->Doc().ZoneList.Zones())
        FForm->AddZone(z.get(), false);
    TFormZone* zone = FForm->ZoneForms().value(0);
    ASSERT_TRUE(zone);
    int shown = 0;
    FUi.Dialogs = [&](QDialog& D) {
        ++shown;
        EXPECT_EQ(D.parentWidget(), FForm.get());
        const QRect room = D.screen()->availableGeometry();
        EXPECT_LE(D.width(), room.width());
        EXPECT_LE(D.sizeHint().width(), room.width());
        return int(QDialog::Rejected);
    };
    zone->GridDoc->setCurrentCell(0, 0);
    zone->ButtonDocEditClick();
    EXPECT_EQ(shown, 1);
}

// The zones' geodata frames share the window's point-fixing dialog, which opens above the window
// and so offers the last choice on every zone.
TEST_F(ZonesWindowTest, ZonePagesShareThePointFixingDialogOfTheWindow) {
    Fill(FForm->Doc());
    for (const auto& z : FForm->Doc().ZoneList.Zones())
        FForm->AddZone(z.get(), false);
    const QList<TFormZone*> zones = FForm->ZoneForms();
    ASSERT_GE(zones.size(), 2);
    TFormChooseZacrep* dialog = FForm->FormChooseZacrep();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), FForm.get());
    for (TFormZone* zone : zones)
        EXPECT_EQ(zone->FrameGeoInformation->ChooseZacrepDialog(), dialog);
}

// A zone's page is built when its node is first shown, not when the file opens; so are the
// document's and the zone list's pages of a window not shown yet.
TEST_F(ZonesWindowTest, ZonePagesAreBuiltWhenFirstShown) {
    Fill(FForm->Doc());
    const QString file = Path(QStringLiteral("lazy.xml"));
    FUi.FileNames << file;
    FForm->ActionSaveExecute();
    FUi.FileNames << file;
    FForm->ActionOpenExecute();
    ASSERT_EQ(FForm->FZonesNode->childCount(), 2);
    EXPECT_EQ(FForm->PanelFrame->count(), 1); // the root alone
    FForm->TreeViewStruct->setCurrentItem(FForm->FZonesNode->child(1));
    EXPECT_EQ(FForm->PanelFrame->count(), 2);
    auto* shown = dynamic_cast<TFormZone*>(FForm->PanelFrame->currentWidget());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->EditNumberZone->text(), QStringLiteral("С-2"));
    // A failure on a zone never shown points at its control, its page built for it.
    FForm->Doc().ZoneList.Zones()[0]->District.Text.clear();
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE() << "saved without the district";
    } catch (const EControlException& e) {
        ASSERT_TRUE(e.Control);
        EXPECT_EQ(e.Control->objectName(), QStringLiteral("EditDistrict"));
    }
    EXPECT_EQ(FForm->PanelFrame->count(), 3);
    // The zone list, asked for, lists both zones of the file.
    ASSERT_TRUE(FForm->ZonesForm());
    EXPECT_EQ(FForm->ZonesForm()->GridZones->rowCount(), 2);
    EXPECT_EQ(FForm->PanelFrame->count(), 4);
    // Deleting a zone never shown leaves the others as they were.
    FForm->DeleteZone(0);
    EXPECT_EQ(FForm->Doc().ZoneList.Zones().size(), 1u);
    EXPECT_EQ(FForm->FZonesNode->childCount(), 1);
}

// No caption of the zones window's grids is cut.
TEST_F(ZonesWindowTest, GridCaptionsAreNotCut) {
    Fill(FForm->Doc());
    for (const auto& z : FForm->Doc().ZoneList.Zones())
        FForm->AddZone(z.get(), false);
    EXPECT_GE(ExpectGridCaptionsFit(FForm.get()), 5);
}

// Pages are built only when shown, so they must add nothing of their own to a save: a file saved
// with none of its zone pages built, and again with every page built and shown, is the file as
// the document alone writes it.
TEST_F(ZonesWindowTest, PagesNeverShownSaveTheSameXml) {
    Fill(FForm->Doc());
    const QString made = Path(QStringLiteral("made.xml"));
    FUi.FileNames << made;
    FForm->ActionSaveExecute();
    const QByteArray first = ReadAll(made);
    ASSERT_FALSE(first.isEmpty());

    FUi.FileNames << made;
    FForm->ActionOpenExecute();
    ASSERT_EQ(FForm->FZonesNode->childCount(), 2);
    const int built = FForm->PanelFrame->count();
    FForm->ActionSaveExecute(); // plain save: the file's own name
    EXPECT_EQ(FForm->PanelFrame->count(), built); // saving builds no page either
    EXPECT_EQ(ReadAll(made), first);

    FForm->show();
    EXPECT_EQ(FForm->PanelFrame->count(), built + 2); // the document's and the list's, at the first show
    for (QTreeWidgetItemIterator it(FForm->TreeViewStruct); *it; ++it)
        FForm->TreeViewStruct->setCurrentItem(*it);
    EXPECT_EQ(FForm->PanelFrame->count(), built + 4); // the document, the zone list, the zones
    FForm->ActionSaveExecute();
    EXPECT_EQ(ReadAll(made), first);
    FForm->hide();
}

// A zone's points edited in its page go into the file; the zones never shown keep theirs.
TEST_F(ZonesWindowTest, PointsEditedInAZonePageOfAnOpenedFileAreSaved) {
    Fill(FForm->Doc());
    FForm->Doc().ZoneList.Zones()[1]->Geodata.LoadFromXml(TXmlDocument::Parse(ZoneGeometry).Root());
    const QString file = Path(QStringLiteral("edited.xml"));
    FUi.FileNames << file;
    FForm->ActionSaveExecute();
    const QByteArray first = ReadAll(file);
    FUi.FileNames << file;
    FForm->ActionOpenExecute();
    ASSERT_EQ(FForm->FZonesNode->childCount(), 2);
    FForm->TreeViewStruct->setCurrentItem(FForm->FZonesNode->child(0));
    auto* page = dynamic_cast<TFormZone*>(FForm->PanelFrame->currentWidget());
    ASSERT_TRUE(page);
    Geo03::TGeodataModel& model = page->FrameGeoInformation->Model();
    ASSERT_EQ(model.Contours().size(), 1u);
    const Geo03::TPoint& point = model.Contours()[0].Rings[0].Points[1];
    EXPECT_EQ(point.FPoint.Num, QStringLiteral("2"));
    model.SetPointName(point.Id, QStringLiteral("77"));
    FForm->ActionSaveExecute();
    QByteArray expected = first;
    const qsizetype at = expected.indexOf("Ord_Nmb=\"2\" Num_Geopoint=\"2\"");
    ASSERT_GE(at, 0);
    expected.replace(at, 28, "Ord_Nmb=\"2\" Num_Geopoint=\"77\"");
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_TRUE(FForm->Doc().ZoneList.Zones()[1]->Geodata.IsCompact());
}
