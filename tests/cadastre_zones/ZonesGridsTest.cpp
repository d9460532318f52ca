// The zones editor's grids edited in place as the user does it (look-ups picked in their cells,
// cell editors opened, text typed, Return or Escape), checked in the file the window saves; and
// the person dialog taking its address from the address dialog.

#include "tests/common/WidgetInput.h"
#include "ZonesTestUtil.h"

#include "cadastre/FormAddress.h"
#include "cadastre/GeodataFrame.h"
#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

using testinput::Pick;

void TypeInto(QLineEdit* Edit, const QString& Text) {
    Edit->setText(Text);
    emit Edit->textEdited(Text);
}

QString Between(const QString& Text, const QString& From, const QString& To) {
    const qsizetype a = Text.indexOf(From);
    const qsizetype b = Text.indexOf(To, a);
    return a < 0 || b < 0 ? QString() : Text.mid(a, b + To.size() - a);
}

class ZonesGrids : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMainZones>();
        Fill(FForm->Doc());
        FForm->Doc().FileName = Path(QStringLiteral("zones.xml"));
        FForm->Doc().SavePlan();
        FUi.FileNames << FForm->FFileName();
        FForm->ActionOpenExecute();
        FForm->resize(1100, 800);
        FForm->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        FForm.reset();
        ZonesTest::TearDown();
    }

    TFormDocumentZones* DocumentPage() const {
        return FForm->DocumentForm();
    }
    TFormZone* ZonePage() const { return FForm->ZoneForms().value(0); }

    static QLineEdit* Editor(QTableWidget* Grid, int Row, int Column) {
        return qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->model()->index(Row, Column)));
    }
    // Types Text into the cell's open editor, keystroke by keystroke as far as the state goes, and
    // ends with Key (Return confirms, Escape cancels, none leaves the editor open).
    static void Type(QTableWidget* Grid, int Row, int Column, const QString& Text, int Key = Qt::Key_Return) {
        QLineEdit* editor = Editor(Grid, Row, Column);
        ASSERT_NE(editor, nullptr) << "no editor open at " << Row << "," << Column;
        TypeInto(editor, Text);
        if (Key) {
            QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
            QApplication::sendEvent(editor, &press);
            QApplication::processEvents();
            EXPECT_EQ(Editor(Grid, Row, Column), nullptr) << "the editor stays open";
        }
    }
    // Makes the cell current, presses "Изменить", and types.
    static void Edit(QTableWidget* Grid, QPushButton* EditButton, int Row, int Column, const QString& Text,
                     int Key = Qt::Key_Return) {
        Grid->setCurrentCell(Row, Column);
        EditButton->click();
        Type(Grid, Row, Column, Text, Key);
    }
    static QComboBox* CellCombo(QTableWidget* Grid, int Row, int Column) {
        return qobject_cast<QComboBox*>(Grid->cellWidget(Row, Column));
    }
    // Saves through the window ("Сохранить") and answers the file.
    QString Save() {
        FForm->ActionSaveExecute();
        return QString::fromUtf8(ReadAll(FForm->FFileName()));
    }
    void Shot(QWidget* W, const char* Name) {
        QApplication::processEvents();
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        EXPECT_TRUE(W->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name)));
    }

    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMainZones> FForm;
};

} // namespace

// Current changes: the characteristic picked in its cell, texts typed in theirs; a row still
// being typed is saved with what it holds; "Изменить" and "Удалить" work on the current row.
TEST_F(ZonesGrids, CurrentChangesAreEditedInTheirGrid) {
    TFormDocumentZones* page = DocumentPage();
    ASSERT_NE(page, nullptr);
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    QTableWidget* grid = page->GridChanges;
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Характеристика текущего изменения"));
    EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), QStringLiteral("Запись, содержащаяся в документе"));
    ASSERT_EQ(grid->rowCount(), 1);
    const TClassifierList& list = FForm->Doc().Document.ChangeList;
    ASSERT_GE(list.size(), 3);
    EXPECT_EQ(CellCombo(grid, 0, 0)->currentText(), list[0].FName);

    // A row added and left without a characteristic stops the save at the grid.
    page->ButtonAddChange->click();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(CellCombo(grid, 1, 0)->currentIndex(), -1);
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE() << "saved without a characteristic";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Характеристика текущего изменения\""));
        EXPECT_EQ(e.ControlName, QStringLiteral("GridChanges"));
    }
    Pick(CellCombo(grid, 1, 0), list[2].FName);
    grid->setCurrentCell(1, 1);
    grid->editItem(grid->currentItem());
    Type(grid, 1, 1, QStringLiteral("Новое описание"));
    Edit(grid, page->ButtonEditChange, 1, 3, QStringLiteral(" 69:10:5 "));
    // The old record is still being typed when the file is saved.
    Edit(grid, page->ButtonEditChange, 1, 2, QStringLiteral("69:10:4"), 0);
    EXPECT_EQ(Between(Save(), QStringLiteral("<Current_Changes>"), QStringLiteral("</Current_Changes>")),
              QStringLiteral("<Current_Changes><Cur_Change><Cur_Change>284001000000</Cur_Change>"
                             "<Cur_Change_Text>описание</Cur_Change_Text></Cur_Change>"
                             "<Cur_Change><Cur_Change>%1</Cur_Change><Cur_Change_Text>Новое описание</Cur_Change_Text>"
                             "<Text_Old>69:10:4</Text_Old><Text_New>69:10:5</Text_New></Cur_Change></Current_Changes>")
                  .arg(list[2].FCode));
    Shot(FForm.get(), "zones_changes_grid.png");

    // Escape takes back what was typed into the cell.
    Edit(grid, page->ButtonEditChange, 0, 1, QStringLiteral("случайно"), Qt::Key_Escape);
    EXPECT_EQ(FForm->Doc().Document.Changes()[0].Text, QStringLiteral("описание"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("описание"));

    // "Нет" keeps the row, "Да" deletes it; the other row keeps its values.
    grid->setCurrentCell(0, 1);
    FUi.Answers << TMsgResult::No << TMsgResult::Yes;
    page->ButtonDeleteChange->click();
    EXPECT_EQ(grid->rowCount(), 2);
    page->ButtonDeleteChange->click();
    EXPECT_EQ(FUi.Messages.back().Text, QStringLiteral("Удалить запись?"));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("Новое описание"));
    EXPECT_EQ(CellCombo(grid, 0, 0)->currentText(), list[2].FName);
    page->ButtonDeleteChange->click();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(page->ButtonEditChange->isEnabled());
    EXPECT_FALSE(page->ButtonDeleteChange->isEnabled());
    EXPECT_FALSE(Save().contains(QStringLiteral("Current_Changes")));
}

// A characteristic the classifier lacks shows as its code and is written back unchanged after
// the row's texts were edited.
TEST_F(ZonesGrids, AnUnknownCharacteristicStays) {
    QString text = QString::fromUtf8(ReadAll(FForm->FFileName()));
    text.replace(QStringLiteral("<Cur_Change>284001000000</Cur_Change>"),
                 QStringLiteral("<Cur_Change>999999999999</Cur_Change>"));
    WriteAll(FForm->FFileName(), text.toUtf8());
    FUi.FileNames << FForm->FFileName();
    FForm->ActionOpenExecute();
    TFormDocumentZones* page = DocumentPage();
    QTableWidget* grid = page->GridChanges;
    EXPECT_EQ(CellCombo(grid, 0, 0)->currentText(), QStringLiteral("999999999999"));
    Edit(grid, page->ButtonEditChange, 0, 2, QStringLiteral("старое"));
    EXPECT_TRUE(Save().contains(QStringLiteral("<Cur_Change><Cur_Change>999999999999</Cur_Change>"
                                               "<Cur_Change_Text>описание</Cur_Change_Text>"
                                               "<Text_Old>старое</Text_Old></Cur_Change>")));
}

// Coordinate systems: a new row opens its name; bounds take either separator; a deleted
// identifier is given again only once free; the zones' geodata lists the systems as they stand.
TEST_F(ZonesGrids, CoordinateSystemsAreEditedInTheirGrid) {
    TFormDocumentZones* page = DocumentPage();
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    QTableWidget* grid = page->GridCoordSys;
    ASSERT_EQ(grid->columnCount(), 9);
    EXPECT_TRUE(grid->isColumnHidden(0));
    const char* const titles[] = {"Наименование", "Формальное описание системы координат - WKT",
                                  "Нижняя граница значений X", "Верхняя граница значений X", "Точность значений X",
                                  "Нижняя граница значений Y", "Верхняя граница значений Y", "Точность значений Y"};
    for (int c = 1; c < 9; ++c)
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), QString::fromUtf8(titles[c - 1]));
    ASSERT_EQ(grid->rowCount(), 1);

    page->ButtonAddCS->click();
    Type(grid, 1, 1, QStringLiteral("МСК-50"));
    const struct {
        int column;
        const char* typed;
        int key;
        const char* shown;
    } steps[] = {
        {2, "PROJCS[\"MSK\"]", Qt::Key_Return, "PROJCS[\"MSK\"]"},
        {3, "400000,5", Qt::Key_Return, "400000.5"},
        {5, " 0,05 ", Qt::Key_Return, "0.05"},
        {5, "abc", Qt::Key_Return, "0.05"},
        {5, "7", Qt::Key_Escape, "0.05"},
        {8, "0.1", Qt::Key_Return, "0.1"},
        {8, "", Qt::Key_Return, ""},
        {7, "1300000", 0, nullptr}, // still being typed at the save
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        Edit(grid, page->ButtonEditCS, 1, s.column, QString::fromUtf8(s.typed), s.key);
        if (s.shown) {
            EXPECT_EQ(grid->item(1, s.column)->text(), QString::fromUtf8(s.shown));
        }
    }
    EXPECT_EQ(Between(Save(), QStringLiteral("<Coord_Systems>"), QStringLiteral("</Coord_Systems>")),
              QStringLiteral("<Coord_Systems><Coord_System Name=\"МСК-69\" Cs_Id=\"ID_1\">"
                             "<Dim Name=\"X\" Lowerbound=\"0.5\"/><Dim Name=\"Y\" Tolerance=\"0.01\"/></Coord_System>"
                             "<Coord_System Name=\"МСК-50\" Cs_Id=\"ID_2\" Description=\"PROJCS[&quot;MSK&quot;]\">"
                             "<Dim Name=\"X\" Lowerbound=\"400000.5\" Tolerance=\"0.05\"/>"
                             "<Dim Name=\"Y\" Upperbound=\"1300000\"/></Coord_System></Coord_Systems>"));

    // The first is the zone's: it stays, and the refusal names the zone; nothing is asked.
    grid->setCurrentCell(0, 1);
    const qsizetype asked = FUi.Messages.size();
    page->ButtonDeleteCS->click();
    ASSERT_EQ(FUi.Messages.size(), asked + 1);
    EXPECT_EQ(FUi.Messages.last().Text,
              QStringLiteral("Система координат \"МСК-69\" не удалена: на нее ссылаются зона \"Ж-1\". Выберите в них "
                             "другую систему координат, затем удалите эту."));
    EXPECT_EQ(FUi.Messages.last().Buttons, TMsgButtons::Ok);
    ASSERT_EQ(grid->rowCount(), 2);
    // The second goes after the question; a new row takes "ID_" + the row count + 1, or the next
    // id above it that no system of the document has had, never "ID_2" again.
    grid->setCurrentCell(1, 1);
    FUi.Answers << TMsgResult::Yes;
    page->ButtonDeleteCS->click();
    EXPECT_EQ(FUi.Messages.last().Text, QStringLiteral("Удалить запись?"));
    ASSERT_EQ(grid->rowCount(), 1);
    page->ButtonAddCS->click();
    Type(grid, 1, 1, QString());
    page->ButtonAddCS->click();
    Type(grid, 2, 1, QStringLiteral("СК-63"));
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("ID_3"));
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("ID_4"));
    Shot(FForm.get(), "zones_coordsys_grid.png");

    TFormZone* zone = ZonePage();
    FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
    zone->PageControlMain->setCurrentIndex(2);
    QStringList items;
    for (int i = 0; i < zone->FrameGeoInformation->ComboBoxCS->count(); ++i)
        items << zone->FrameGeoInformation->ComboBoxCS->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("МСК-69"), QStringLiteral("<ID_3>"), QStringLiteral("СК-63")}));
    EXPECT_EQ(zone->FrameGeoInformation->ComboBoxCS->currentText(), QStringLiteral("МСК-69"));
    // Once the zone is measured in another system, the first one goes.
    Pick(zone->FrameGeoInformation->ComboBoxCS, QStringLiteral("СК-63"));
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    grid->setCurrentCell(0, 1);
    FUi.Answers << TMsgResult::Yes;
    page->ButtonDeleteCS->click();
    EXPECT_EQ(FUi.Messages.last().Text, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(grid->rowCount(), 2);
}

// Opened from a file, every grid of the editor highlights a row, and "Изменить" and "Удалить" act
// on it.
TEST_F(ZonesGrids, GridsOpenedFromAFileActOnTheirHighlightedRow) {
    // A second system nobody uses, so that "Удалить" has one to delete.
    TCoordSystemRow unused;
    unused.Name = QStringLiteral("СК-63");
    FForm->Doc().Document.CoordSystems.Add(unused);
    FForm->Doc().FileName = Path(QStringLiteral("two.xml"));
    FForm->Doc().SavePlan();
    FUi.FileNames << FForm->FFileName();
    FForm->ActionOpenExecute();
    TFormDocumentZones* page = DocumentPage();
    FForm->TreeViewStruct->setCurrentItem(FForm->FDocumentNode);
    TFormZone* zone = ZonePage();
    const struct {
        const char* Name;
        QTableWidget* Grid;
        QPushButton *EditButton, *DeleteButton;
    } grids[] = {
        {"changes", page->GridChanges, page->ButtonEditChange, page->ButtonDeleteChange},
        {"systems", page->GridCoordSys, page->ButtonEditCS, page->ButtonDeleteCS},
        {"uses", zone->GridUtilization, zone->ButtonEdit, zone->ButtonDelete},
    };
    for (const auto& g : grids) {
        SCOPED_TRACE(g.Name);
        ASSERT_GT(g.Grid->rowCount(), 0);
        EXPECT_EQ(g.Grid->currentRow(), 0);
        EXPECT_TRUE(g.Grid->currentItem() && g.Grid->currentItem()->isSelected());
        g.EditButton->click();
        EXPECT_TRUE(g.Grid->indexWidget(g.Grid->currentIndex()) || g.Grid->cellWidget(0, g.Grid->currentColumn()))
            << "nothing opened for editing";
        g.Grid->setFocus(); // the editor closes
        QApplication::processEvents();
    }
    // The unused system deletes from the highlighted row, once moved to it.
    page->GridCoordSys->setCurrentCell(1, 1);
    FUi.Answers << TMsgResult::Yes;
    page->ButtonDeleteCS->click();
    EXPECT_EQ(page->GridCoordSys->rowCount(), 1);
    FUi.Answers << TMsgResult::Yes;
    page->ButtonDeleteChange->click();
    EXPECT_EQ(page->GridChanges->rowCount(), 0);
    FUi.Answers << TMsgResult::Yes;
    zone->ButtonDelete->click();
    EXPECT_EQ(zone->GridUtilization->rowCount(), 0);
}

// Permitted uses: type and classifier use picked in their cells, the wording typed; the
// classifier use can be emptied again; the checks point at the grid.
TEST_F(ZonesGrids, PermittedUsesAreEditedInTheirGrid) {
    TFormZone* zone = ZonePage();
    ASSERT_NE(zone, nullptr);
    FForm->TreeViewStruct->setCurrentItem(zone->FTreeNode);
    QTableWidget* grid = zone->GridUtilization;
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Тип разрешенного использования"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Разрешенное использование (по классификатору)"));
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Разрешенное использование"));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(CellCombo(grid, 0, 0)->currentText(), QStringLiteral("Основной"));
    const TClassifierList& uses = zone->Zone().UtilizationList;
    ASSERT_GE(uses.size(), 3);
    EXPECT_EQ(CellCombo(grid, 0, 1)->currentText(), uses[0].FName);
    EXPECT_EQ(CellCombo(grid, 0, 1)->itemText(0), QString()); // the use can be emptied

    const auto expectRefused = [&](const char* Hint) {
        try {
            FForm->ActionSaveExecute();
            ADD_FAILURE() << "saved without " << Hint;
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"%1\"").arg(QString::fromUtf8(Hint)));
            EXPECT_EQ(e.ControlName, QStringLiteral("GridUtilization"));
        }
    };
    zone->ButtonAdd->click();
    ASSERT_EQ(grid->rowCount(), 2);
    expectRefused("Тип разрешенного использования");
    Pick(CellCombo(grid, 1, 0), QStringLiteral("Вспомогательный"));
    expectRefused("Разрешенное использование");
    Pick(CellCombo(grid, 1, 1), uses[2].FName);
    Edit(grid, zone->ButtonEdit, 1, 2, QStringLiteral("Гаражи"));
    // The first row: another type, the classifier use emptied, the wording still being typed.
    Pick(CellCombo(grid, 0, 0), QStringLiteral("Условно разрешенный"));
    Pick(CellCombo(grid, 0, 1), QString());
    Edit(grid, zone->ButtonEdit, 0, 2, QStringLiteral("Жилье малоэтажное"), 0);
    EXPECT_EQ(Between(Save(), QStringLiteral("<PermittedUses>"), QStringLiteral("</PermittedUses>")),
              QStringLiteral("<PermittedUses><PermittedUse><TypePermittedUse>2</TypePermittedUse>"
                             "<PermittedUse>Жилье малоэтажное</PermittedUse></PermittedUse>"
                             "<PermittedUse><TypePermittedUse>3</TypePermittedUse><LandUse>%1</LandUse>"
                             "<PermittedUse>Гаражи</PermittedUse></PermittedUse></PermittedUses>")
                  .arg(uses[2].FCode));
    zone->PageControlZone->setCurrentIndex(1);
    Shot(FForm.get(), "zones_permitted_uses_grid.png");

    // "Изменить" on a look-up cell leaves the text alone and hands the look-up the keyboard.
    grid->setCurrentCell(1, 1);
    zone->ButtonEdit->click();
    EXPECT_EQ(Editor(grid, 1, 1), nullptr);

    grid->setCurrentCell(0, 2);
    FUi.Answers << TMsgResult::Yes << TMsgResult::Yes;
    zone->ButtonDelete->click();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("Гаражи"));
    EXPECT_EQ(CellCombo(grid, 0, 0)->currentText(), QStringLiteral("Вспомогательный"));
    zone->ButtonDelete->click();
    EXPECT_FALSE(zone->ButtonEdit->isEnabled());
    expectRefused("Виды разрешенного использования");
}

// A classifier use the list lacks shows as its code and stays when the row is edited.
TEST_F(ZonesGrids, AnUnknownClassifierUseStays) {
    QString text = QString::fromUtf8(ReadAll(FForm->FFileName()));
    text.replace(QStringLiteral("<LandUse>141000000000</LandUse>"), QStringLiteral("<LandUse>141999999999</LandUse>"));
    WriteAll(FForm->FFileName(), text.toUtf8());
    FUi.FileNames << FForm->FFileName();
    FForm->ActionOpenExecute();
    TFormZone* zone = ZonePage();
    QTableWidget* grid = zone->GridUtilization;
    EXPECT_EQ(CellCombo(grid, 0, 1)->currentText(), QStringLiteral("141999999999"));
    Edit(grid, zone->ButtonEdit, 0, 2, QStringLiteral("Жилье и сады"));
    EXPECT_TRUE(Save().contains(QStringLiteral("<TypePermittedUse>1</TypePermittedUse><LandUse>141999999999</LandUse>"
                                               "<PermittedUse>Жилье и сады</PermittedUse>")));
}

// "Сформировать" binds the person's address to the address dialog; OK shows it and the row's
// fragment carries it; Cancel leaves it; reopening the row shows it again.
TEST_F(ZonesGrids, PersonDialogTakesItsAddressFromTheAddressDialog) {
    TFormAddPersonZones& form = FForm->FormAddPersonZones();
    TRecordTable table(TRecordTable::PartyFields());
    form.OpenForRecord(rmAdd, table, 0, false);
    TypeInto(form.EditSurname, QStringLiteral("Петрова"));
    TypeInto(form.EditFirst, QStringLiteral("Анна"));
    EXPECT_TRUE(form.EditAddress->isReadOnly());
    EXPECT_EQ(form.ButtonAddress->text(), QStringLiteral("Сформировать"));
    int runs = 0;
    FUi.Dialogs = [&](QDialog& D) {
        ++runs;
        auto& a = dynamic_cast<TFormAddress&>(D);
        EXPECT_EQ(a.FAddress, &form.Record.FAddress);
        TypeInto(a.EditOther, QStringLiteral("д. Бор, ул. Лесная, 3"));
        TypeInto(a.EditNote, QStringLiteral("у старой мельницы"));
        a.ButtonOkClick();
        return a.result();
    };
    form.ButtonAddress->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(form.EditAddress->text(), form.Record.FAddress.AsText());
    EXPECT_EQ(form.EditAddress->text(), QStringLiteral("д. Бор, ул. Лесная, 3"));
    // Cancel keeps the address as it was.
    FUi.Dialogs = [&](QDialog& D) {
        auto& a = dynamic_cast<TFormAddress&>(D);
        TypeInto(a.EditOther, QStringLiteral("другой"));
        return int(QDialog::Rejected);
    };
    form.ButtonAddress->click();
    EXPECT_EQ(form.EditAddress->text(), QStringLiteral("д. Бор, ул. Лесная, 3"));
    form.CheckBoxUnderAge->setChecked(true);
    form.ButtonOK->click();
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Value(0, QStringLiteral("ADDRESS")).toString(), QStringLiteral("д. Бор, ул. Лесная, 3"));
    EXPECT_EQ(QString::fromUtf8(table.Xml(0)).section(QStringLiteral("?>"), 1).trimmed(),
              QStringLiteral("<Person><FIO><Surname>Петрова</Surname><First>Анна</First></FIO>"
                             "<Location><Other>д. Бор, ул. Лесная, 3</Other><Note>у старой мельницы</Note></Location>"
                             "<IsUnderAge>1</IsUnderAge></Person>"));

    form.OpenForRecord(rmEdit, table, 3, false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Изменение физического лица"));
    EXPECT_EQ(form.EditAddress->text(), QStringLiteral("д. Бор, ул. Лесная, 3"));
    EXPECT_TRUE(form.CheckBoxUnderAge->isChecked());
    form.resize(520, form.sizeHint().height());
    form.show();
    // A person has no "Должность": neither its field nor its label shows.
    EXPECT_FALSE(form.EditAppointment->isVisible());
    for (const QLabel* l : form.findChildren<QLabel*>())
        EXPECT_FALSE(l->text() == QStringLiteral("Должность") && l->isVisible());
    Shot(&form, "zones_person_dialog_address.png");
    form.hide();
    // A new person starts without the last one's address.
    form.OpenForRecord(rmAdd, table, 0, false);
    EXPECT_TRUE(form.EditAddress->text().isEmpty());
    EXPECT_FALSE(form.CheckBoxUnderAge->isChecked());
}
