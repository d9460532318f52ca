// The zones window as a user meets it: its tree readable at first show, the zones' lists of
// coordinate systems following the document's list at once, and a field refused at save read from
// its start.

#include "ZonesTestUtil.h"

#include "cadastre/GeodataFrame.h"
#include "cadastre/ZonesWindow.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// The zone's contour without a coordinate system.
QByteArray GeometryWithoutSystem() {
    return QByteArray(ZoneGeometry).replace(" Ent_Sys=\"ID_1\"", "");
}

class ZonesEditorLayoutTest : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FUi.TakeBalloons = true;
        FForm = std::make_unique<TFormMainZones>();
    }
    void TearDown() override {
        FForm.reset();
        ZonesTest::TearDown();
    }
    // A complete document, as a user opens it, whose zone has a contour but the document no system.
    void OpenWithoutSystems(const std::function<void(TZonesDocument&)>& Change = {}) {
        TZonesDocument doc;
        Fill(doc);
        doc.Document.CoordSystems.Delete(doc.Document.CoordSystems.Rows().first().Id);
        doc.ZoneList.Zones()[0]->Geodata.LoadFromXml(TXmlDocument::Parse(GeometryWithoutSystem()).Root());
        if (Change)
            Change(doc);
        doc.FileName = Path(QStringLiteral("zones.xml"));
        doc.TemplateMode = true;
        doc.SavePlan();
        FUi.FileNames << doc.FileName;
        FForm->ActionOpenExecute();
        FForm->Doc().TemplateMode = false;
    }
    // "control|message" of a refused "Сохранить"; empty when the file was written.
    QString Save() {
        try {
            FForm->ActionSaveExecute();
        } catch (const EControlException& e) {
            return e.ControlName + QLatin1Char('|') + e.Message();
        }
        return {};
    }
    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMainZones> FForm;
};

} // namespace

// At its first show the tree shows its captions whole, a zone's too, at the designed size and the
// sizes users run, also when a session before left it a few letters wide.
TEST_F(ZonesEditorLayoutTest, TheTreeShowsItsCaptionsWholeAtFirstShow) {
    const struct {
        QSize Size;
        int Kept; // the tree's width a session before wrote; 0: none
    } cases[] = {{{}, 0}, {QSize(1280, 800), 0}, {QSize(1600, 1000), 0}, {{}, 60}};
    for (const auto& [size, kept] : cases) {
        SCOPED_TRACE(std::to_string(size.width()) + " " + std::to_string(kept));
        if (kept)
            TIniFile(SettingsFilePath()).WriteInteger(QStringLiteral("FormZone"), QStringLiteral("Splitter1.Position"), kept);
        FForm = std::make_unique<TFormMainZones>();
        if (size.isValid())
            FForm->resize(size);
        TZonePage* zone = FForm->Doc().ZoneList.AddZone();
        zone->NumberZone.Text = QStringLiteral("Ж-1 (жилая застройка)");
        FForm->ZonesForm();
        FForm->AddZone(zone, false);
        FForm->show();
        QApplication::processEvents();
        QTreeWidget* tree = FForm->TreeViewStruct;
        const int room = tree->viewport()->width();
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect shown = tree->visualItemRect(*it);
            const int text = tree->fontMetrics().horizontalAdvance((*it)->text(0));
            EXPECT_GE(room, shown.left() + tree->iconSize().width() + text) << (*it)->text(0).toStdString();
        }
        EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
        // The page keeps the rest.
        EXPECT_GE(FForm->PanelFrame->width(), FForm->width() / 2);
        FForm->hide();
    }
}

// A system added on "Электронный документ" is in the zone's list as soon as the zone's page is
// shown again, without going through its tabs; the only system goes to a zone that has none, so
// the save that asked for it passes. Renamed, the list follows too.
TEST_F(ZonesEditorLayoutTest, TheZonesListsOfSystemsFollowTheDocumentAtOnce) {
    OpenWithoutSystems();
    FForm->show();
    TFormZone* zone = FForm->ZoneForms()[0];
    FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
    zone->PageControlMain->setCurrentIndex(2);
    QComboBox* systems = zone->FrameGeoInformation->ComboBoxCS;
    EXPECT_EQ(systems->count(), 0);
    EXPECT_EQ(Save(), QStringLiteral("ComboBoxCS|Не указано значение обязательного поля \"Система координат\""));

    TFormDocumentZones* document = FForm->DocumentForm();
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    document->ButtonAddCS->click();
    QTableWidgetItem* name = document->GridCoordSys->item(0, 1);
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("МСК-69"));
    FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
    EXPECT_EQ(zone->PageControlMain->currentIndex(), 2);
    ASSERT_EQ(systems->count(), 1);
    EXPECT_EQ(systems->currentText(), QStringLiteral("МСК-69"));
    EXPECT_EQ(Save(), QString());
    EXPECT_TRUE(ReadAll(FForm->FFileName()).contains("Ent_Sys=\"ID_1\""));

    // The grid is shown again after the save.
    document->GridCoordSys->item(0, 1)->setText(QStringLiteral("МСК-69, зона 2"));
    EXPECT_EQ(systems->currentText(), QStringLiteral("МСК-69, зона 2"));
    FForm->hide();
}

// A zone whose page was never shown takes the only system added as well: its save passes.
TEST_F(ZonesEditorLayoutTest, AZoneNeverShownTakesTheOnlySystemAdded) {
    OpenWithoutSystems();
    TFormDocumentZones* document = FForm->DocumentForm();
    document->ButtonAddCS->click();
    document->GridCoordSys->item(0, 1)->setText(QStringLiteral("МСК-69"));
    // A refused save would build the zone's page to point at its control.
    EXPECT_FALSE(FForm->FZonesNode->child(0)->data(0, Qt::UserRole).value<TFormAbstract*>());
    EXPECT_EQ(Save(), QString());
    EXPECT_TRUE(ReadAll(FForm->FFileName()).contains("Ent_Sys=\"ID_1\""));
}

// A long text refused by the save is shown from its start, typed on a shown page or read into a
// page the refusal builds.
TEST_F(ZonesEditorLayoutTest, AFieldRefusedAtSaveShowsItsStart) {
    const QString wrong = QStringLiteral("1000000000000000000000000000000000000000000000000000000000000x");
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "read");
        FForm = std::make_unique<TFormMainZones>();
        OpenWithoutSystems([&](TZonesDocument& Doc) {
            TCoordSystemRow cs;
            cs.Name = QStringLiteral("МСК-69");
            cs.CsId = QStringLiteral("ID_1"); // as a file names it
            Doc.Document.CoordSystems.Add(cs);
            Doc.ZoneList.Zones()[0]->Geodata.LoadFromXml(TXmlDocument::Parse(ZoneGeometry).Root());
        });
        // As the file would hand it to a zone whose page is not built yet.
        if (!typed)
            FForm->Doc().ZoneList.Zones()[0]->Min.Text = wrong;
        FForm->resize(900, 600);
        FForm->show();
        if (typed) {
            TFormZone* zone = FForm->ZoneForms()[0];
            FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
            zone->EditMin->setText(wrong);
            emit zone->EditMin->textEdited(wrong);
            ASSERT_EQ(zone->EditMin->cursorPosition(), wrong.size());
        }
        try {
            FForm->ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const EControlException& e) {
            auto* line = qobject_cast<QLineEdit*>(e.Control.data());
            ASSERT_TRUE(line) << e.ControlName.toStdString() << " " << e.Message().toStdString();
            EXPECT_EQ(line->objectName(), QStringLiteral("EditMin"));
            EControlException::ShowAtControl(e, false);
            EXPECT_EQ(line->text(), wrong);
            EXPECT_EQ(line->cursorPosition(), 0);
        }
        FForm->hide();
    }
}

// Long texts read from the file are shown from their start, on the document's page and a zone's.
TEST_F(ZonesEditorLayoutTest, LongTextsReadAreShownFromTheirStart) {
    const QString remark = QStringLiteral("Особая отметка ") + QString(200, QLatin1Char('x'));
    const QString name = QStringLiteral("Зона жилой застройки ") + QString(200, QLatin1Char('y'));
    OpenWithoutSystems([&](TZonesDocument& Doc) {
        Doc.Document.RequestText.Text = remark;
        Doc.ZoneList.Zones()[0]->NameZone.Text = name;
    });
    FForm->resize(900, 600);
    FForm->show();
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    TFormZone* zone = FForm->ZoneForms()[0];
    FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
    for (QLineEdit* edit : {FForm->DocumentForm()->EditRequestText, zone->EditNameZone}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_EQ(edit->text(), edit == zone->EditNameZone ? name : remark);
        EXPECT_EQ(edit->cursorPosition(), 0);
    }
    FForm->hide();
}
