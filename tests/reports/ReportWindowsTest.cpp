// The report list window and the report dialogs: listing, ordering, copying, the definition
// dialog's rules, the folder and scale dialogs, and screenshots.

#include "ReportsTestSupport.h"
#include "coords/SelectionWindows.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportDialogs.h"
#include "reports/fmReports_unit.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

namespace {

void Shot(QWidget* W, const char* Name) {
    W->grab().save(QStringLiteral(SCREENSHOT_DIR "/%1.png").arg(QLatin1String(Name)));
}

// The coordinates window as the report window sees it: it keeps the object number it is told.
class TDrawnObjectCoordsForm final : public MainWindowTest::TCoordsFormStub {
public:
    void SetLastDrawnObject(int Number) override { Drawn << Number; }
    QList<int> Drawn;
};

// The list window with its scale dialog answered: the proposed scale stays.
class TReportsKeepingTheScale final : public TfmReports {
public:
    using TfmReports::TfmReports;
    bool ChooseScale(QString&) override { return false; }
};

class ReportWindows : public TReportWorld {
protected:
    void SetUp() override {
        TReportWorld::SetUp();
        ui = std::make_unique<TScriptedUiServices>();
        scope = std::make_unique<TUiServicesScope>(*ui);
        iniPath = Dir.path() + "/config/QARTO/5.0/reports.ini";
        QDir().mkpath(QFileInfo(iniPath).absolutePath());
        TReportsIni f(iniPath);
        f.WriteString("Акт", "Name", "Акт");
        f.WriteString("Акт", "Description", "Акт согласования\\nграниц");
        f.WriteString("Акт.vleMICols0", "Name", "B2");
        f.WriteString("План", "Name", "План");
        f.WriteString("План", "SortIndex", "4");
        f.WriteString("Каталог", "Name", "Каталог");
        f.UpdateFile();
        selection.Coords = &coords;
        w = std::make_unique<TReportsKeepingTheScale>(&selection);
        w->FillReportList(0);
    }
    void TearDown() override {
        w.reset();
        scope.reset();
        TReportWorld::TearDown();
    }
    QStringList Items() const {
        QStringList r;
        for (int i = 0; i < w->lbMain->count(); ++i)
            r << w->lbMain->item(i)->text();
        return r;
    }
    std::unique_ptr<TScriptedUiServices> ui;
    std::unique_ptr<TUiServicesScope> scope;
    QString iniPath;
    // The coordinates window the reports window is handed.
    TDrawnObjectCoordsForm coords;
    TSelectionWindowSet selection;
    std::unique_ptr<TfmReports> w;
};

} // namespace

TEST_F(ReportWindows, ListSkipsMapSectionsAndNumbersReportsAfterTheHighest) {
    EXPECT_EQ(Items(), QStringList({"План", "Акт", "Каталог"}));
    TReportsIni disk(iniPath);
    EXPECT_EQ(disk.ReadInteger("Акт", "SortIndex", 0), 5);
    EXPECT_EQ(disk.ReadInteger("Каталог", "SortIndex", 0), 6);
    w->resize(300, 360);
    w->show();
    Shot(w.get(), "fmReports");
}

// The boundary-plan window on screen has the selection loaded too: the reports window's hiding
// leaves the flag up for it.
TEST_F(ReportWindows, HidingLeavesTheSelectionToAVisibleBoundaryPlan) {
    struct TPlan final : IDocumentWindow {
        bool Shown = false;
        bool Visible() const override { return Shown; }
        void SetVisible(bool AVisible) override { Shown = AVisible; }
    } plan;
    TSelectionWindowSet selection;
    selection.BoundaryPlan = &plan;
    MainWindowTest::TCoordsFormStub coords; // not on screen
    selection.Coords = &coords;
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        plan.Shown = shown;
        TfmReports window(&selection);
        window.show();
        window.hide();
        EXPECT_EQ(MBVars->GetGlobal(MBGlobal::SelInfoFlag), shown ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(ReportWindows, UpMovesSelectedReportsAndKeepsThemSelected) {
    w->lbMain->item(1)->setSelected(true);
    w->lbMain->item(2)->setSelected(true);
    w->lbMain->item(0)->setSelected(false);
    w->UpdateActions();
    EXPECT_TRUE(w->ActionUp->isEnabled());
    w->MoveSelected(true);
    EXPECT_EQ(Items(), QStringList({"Акт", "Каталог", "План"}));
    EXPECT_EQ(w->SelectedIndices(), QList<int>({0, 1}));
    EXPECT_FALSE(w->ActionUp->isEnabled());
    w->FReports.Reload();
    EXPECT_EQ(ListReports(w->FReports), Items()) << "the order is stored";
}

TEST_F(ReportWindows, CopyRefusesTakenNamesAndKeepsTheMap) {
    w->lbMain->setCurrentRow(1);
    QString answer = "план";
    w->InputCopyName = [&](QString& N) {
        EXPECT_EQ(N, "Акт1");
        N = answer;
        return true;
    };
    EXPECT_THROW(w->ActionCopyReportExecute(), ETerravox);
    answer = "Акт новый";
    w->lbMain->setCurrentRow(1);
    w->ActionCopyReportExecute();
    EXPECT_EQ(Items().last(), "Акт новый");
    TReportsIni disk(iniPath);
    EXPECT_EQ(disk.ReadString("Акт новый", "vleMICols0", ""), "Name=B2;");
}

TEST_F(ReportWindows, AppendWithoutSelectionRunsNothing) {
    SelectedObjects.clear();
    w->lbMain->setCurrentRow(0);
    try {
        w->ActionExecuteAppendExecute();
        FAIL();
    } catch (const ETerravox& E) {
        EXPECT_EQ(E.Message(), "Нет выбранных объектов.");
    }
}

TEST_F(ReportWindows, SavingRunCreatesTheTrimmedFolder) {
    TReportsIni f(iniPath);
    w->FReports.WriteString("План", "FileName", templatePath);
    w->lbMain->setCurrentRow(0);
    w->ActionExecuteSave->setChecked(true);
    const QString folder = Dir.path() + "/Отчеты/2024";
    w->AskReportDir = [&](QString& F) {
        F = "  " + folder + " ";
        return true;
    };
    w->RunSettings = settings;
    w->ActionExecuteExecute();
    EXPECT_EQ(w->FReportDir, folder + "/");
    EXPECT_TRUE(QFile::exists(folder + "/1.xlsx"));
}

TEST_F(ReportWindows, PlanRunTellsTheCoordinatesWindowTheObjectNumberItDrew) {
    w->FReports.WriteString("План", "FileName", templatePath);
    w->FReports.WriteString("План", "cbOutputPlan", "1");
    w->FReports.WriteString("План", "EditCurrScale", "1000");
    w->FReports.WriteString("План", "EditPlanCell", "F2");
    w->lbMain->setCurrentRow(0);
    w->ActionExecuteSave->setChecked(true);
    w->AskReportDir = [&](QString& F) {
        F = reportDir;
        return true;
    };
    w->RunSettings.ProgramFolder = settings.ProgramFolder;
    w->RunSettings.TempFolder = settings.TempFolder;
    w->ActionExecuteExecute();
    // The selection's objects behind the unselected first row: numbers 1..4 are RowIDs 2..5.
    EXPECT_EQ(coords.Drawn, QList<int>({1, 2, 3, 4}));
    // Hidden, the window has drawn nothing.
    w->show();
    w->hide();
    EXPECT_EQ(coords.Drawn.last(), 0);
}

TEST_F(ReportWindows, DeleteAsksAndErasesTheMapSectionToo) {
    w->lbMain->setCurrentRow(1);
    ui->Answers = {TMsgResult::Yes};
    w->ActionDeleteExecute();
    ASSERT_EQ(ui->Messages.size(), 1);
    EXPECT_EQ(ui->Messages[0].Text, "Удалить текущий отчет?");
    TReportsIni disk(iniPath);
    EXPECT_FALSE(disk.SectionExists("Акт.vleMICols0"));
    EXPECT_EQ(Items(), QStringList({"План", "Каталог"}));
}

TEST_F(ReportWindows, AddDialogShowsDefaultsAndRefusesTakenNames) {
    TReportsIni ini;
    TAddReportDlg d;
    d.SetupForReport(1, &ini, QString(), 0);
    EXPECT_EQ(d.windowTitle(), "Добавление отчета");
    EXPECT_EQ(d.EditList->text(), "1");
    EXPECT_EQ(d.EditFileMask->text(), "[C]");
    EXPECT_TRUE(d.rbForEvery->isChecked());
    EXPECT_TRUE(d.rbBoundsSize->isChecked());
    EXPECT_TRUE(d.CheckBoxChooseScale->isChecked());
    EXPECT_TRUE(d.CheckBoxFindScale->isChecked());
    EXPECT_FALSE(d.cbMergeCells->isChecked());
    EXPECT_EQ(d.Edits["EditDataList"]->text(), "1");
    EXPECT_EQ(d.FSortIndex, 1);
    d.EditName->setText("Акт");
    EXPECT_EQ(d.EditFileMask->text(), "Акт[C]");
    d.vleMICols0->setRowCount(3);
    d.vleMICols0->setItem(0, 0, new QTableWidgetItem("A"));
    d.vleMICols0->setItem(0, 1, new QTableWidgetItem("B5"));
    d.vleMICols0->setItem(2, 0, new QTableWidgetItem("C"));
    d.vleMICols0->setItem(2, 1, new QTableWidgetItem("D7"));
    d.MemoDesc->setPlainText("a\nb\nc");
    d.PageControl->setCurrentIndex(2);
    d.resize(520, 600);
    Shot(&d, "TAddReportDlg");
    ASSERT_TRUE(d.OKBtnClick());
    EXPECT_EQ(ini.ReadString("Акт", "vleMICols0", ""), "A=B5;C=D7;");
    EXPECT_EQ(ini.ReadString("Акт", "Description", ""), "a\\nb\\nc");
    EXPECT_FALSE(ini.ValueExists("Акт", "EditDataList"));
    // A second report under a taken name, in another case: refused, nothing written.
    d.SetupForReport(1, &ini, QString(), 1);
    d.EditName->setText("акт");
    d.EditList->setText("9");
    EXPECT_FALSE(d.OKBtnClick());
    EXPECT_EQ(ini.ReadString("Акт", "List", ""), "1");
    d.EditName->setText("");
    EXPECT_FALSE(d.OKBtnClick());
    EXPECT_EQ(ui->Messages.last().Text, "Не указано наименование отчета");
}

TEST_F(ReportWindows, EditKeepsPlaceUnknownKeysAndTheCustomMask) {
    TReportsIni ini;
    ini.WriteString("Первый", "Name", "Первый");
    ini.WriteString("Акт", "Name", "Акт");
    ini.WriteString("Акт", "EditFileMask", "Акт[C]");
    ini.WriteString("Акт", "Свое", "x");
    ini.WriteString("Акт", "vleMICols0", "A=B1;");
    ini.WriteString("Акт.vleMICols0", "K", "V1");
    ini.WriteString("Последний", "Name", "Последний");
    TAddReportDlg d;
    d.SetupForReport(2, &ini, "Акт", 3);
    EXPECT_EQ(d.vleMICols0->rowCount(), 1);
    EXPECT_EQ(d.vleMICols0->item(0, 0)->text(), "K");
    d.EditName->setText("Акт нов");
    EXPECT_EQ(d.EditFileMask->text(), "Акт[C]");
    ASSERT_TRUE(d.OKBtnClick());
    EXPECT_EQ(ini.ReadSections(), QStringList({"Первый", "Акт нов", "Последний"}));
    EXPECT_EQ(ini.ReadString("Акт нов", "Свое", ""), "x");
    EXPECT_EQ(ini.ReadString("Акт нов", "vleMICols0", ""), "K=V1;");
    // Renaming onto another report is refused.
    d.SetupForReport(2, &ini, "Акт нов", 3);
    d.EditName->setText("ПЕРВЫЙ");
    EXPECT_FALSE(d.OKBtnClick());
}

// Editing and adding from the list set up the window's own definition dialog for the report and
// list what it wrote, in its place.
TEST_F(ReportWindows, EditAndAddFromTheListFillTheWindowsOwnDialog) {
    ASSERT_EQ(w->AddReportDlg()->parent(), w.get());
    struct TSeen {
        QString Title, Name, Description;
    };
    QList<TSeen> seen;
    const QStringList typed = {"Акт нов", "Новый"};
    w->ShowAddReportDlg = [&] {
        TAddReportDlg* d = w->AddReportDlg();
        seen.append({d->windowTitle(), d->EditName->text(), d->MemoDesc->toPlainText()});
        d->EditName->setText(typed.value(seen.size() - 1));
        return d->OKBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w->lbMain->setCurrentRow(int(Items().indexOf("Акт")), QItemSelectionModel::ClearAndSelect);
    w->ActionEdit->trigger();
    w->ActionAdd->trigger();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].Title, "Изменение отчета");
    EXPECT_EQ(seen[0].Name, "Акт");
    EXPECT_EQ(seen[0].Description, "Акт согласования\nграниц");
    EXPECT_EQ(seen[1].Title, "Добавление отчета");
    EXPECT_EQ(seen[1].Name, "");
    EXPECT_EQ(seen[1].Description, "");
    EXPECT_EQ(Items(), QStringList({"План", "Акт нов", "Каталог", "Новый"}));
    EXPECT_EQ(w->lbMain->currentItem()->text(), "Новый");
    EXPECT_TRUE(ui->Messages.isEmpty()) << ui->Messages.value(0).Text.toStdString();
}

TEST_F(ReportWindows, RowOptionsAndClippingsExcludeEachOther) {
    TReportsIni ini;
    TAddReportDlg d;
    d.SetupForReport(1, &ini, QString(), 0);
    d.cbMergeCells->click();
    EXPECT_FALSE(d.cbFirstPointDuplicate->isEnabled());
    d.cbMergeCells->click();
    d.cbFirstPointDuplicate->click();
    EXPECT_FALSE(d.cbMergeCells->isEnabled());
    d.cbOutputPlan->click();
    d.CheckBoxAllLayers->click();
    d.CheckBoxClipping->click();
    d.CheckBoxClippingDKK->click();
    EXPECT_FALSE(d.CheckBoxClipping->isChecked());
    d.rbOneCatalog->click();
    EXPECT_FALSE(d.CheckBoxClippingDKK->isEnabled());
    EXPECT_EQ(d.LabelSquare->text(), "Площадь объекта в колонку");
}

TEST_F(ReportWindows, FolderDialogNeedsTextAndRemembersItAfterCancel) {
    {
        TGetReportDirDlg d;
        d.deReportDir->setText("");
        d.accept();
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(ui->Messages.last().Text, "Укажите каталог для сохранения отчетов");
        d.deReportDir->setText("/tmp/Отчеты");
        Shot(&d, "TGetReportDirDlg");
        d.reject();
    }
    TGetReportDirDlg again;
    EXPECT_EQ(again.deReportDir->text(), "/tmp/Отчеты");
}

TEST_F(ReportWindows, ScaleDialogTakesWholePositiveNumbersOnly) {
    TChooseScaleDlg d;
    for (const char* bad : {"", "1:500", "500,5", "0", "-5"}) {
        ui->Messages.clear();
        d.cbScale->setEditText(bad);
        d.accept();
        ASSERT_EQ(ui->Messages.size(), 1) << bad;
        EXPECT_EQ(ui->Messages[0].Text, "Неверно указан масштаб!");
    }
    d.cbScale->setEditText("25000");
    Shot(&d, "TChooseScaleDlg");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// A click into the list while another window has the focus activates the window and focuses the
// list, so its shortcuts work at once.
TEST_F(ReportWindows, ClickIntoTheListTakesTheFocusForTheShortcuts) {
    w->show();
    QWidget gis;
    gis.resize(200, 100);
    gis.show();
    gis.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(gis.isActiveWindow()) << "the platform activates no window";
    const QStringList before = Items();
    const QPoint at = w->lbMain->visualItemRect(w->lbMain->item(1)).center();
    QTest::mouseClick(w->lbMain->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_TRUE(w->isActiveWindow());
    EXPECT_TRUE(w->lbMain->hasFocus());
    QTest::keyClick(w->lbMain, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Items(), (QStringList{before.at(1), before.at(0), before.at(2)}));
}

namespace {

QByteArray Cp1251(const QString& Text) {
    // The few letters the cases use.
    QByteArray out;
    for (const QChar c : Text) {
        const ushort u = c.unicode();
        if (u < 0x80)
            out += char(u);
        else if (u >= 0x0410 && u <= 0x044F)
            out += char(0xC0 + (u - 0x0410));
        else
            out += '?';
    }
    return out;
}

QByteArray FileBytes(const QString& File) {
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& File, const QByteArray& Bytes) {
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
}

} // namespace

// reports.ini is read in the encoding it was written in, and the list window's first save keeps
// every name as it was read; a file in no encoding it can have is refused naming its line, the
// list stays empty and the file is not written over.
TEST_F(ReportWindows, TheReportsFileIsReadInItsOwnEncodingOrRefusedByLine) {
    const QString text = QStringLiteral("[Акт Иванова]\r\nName=Акт Иванова\r\n[ИЗМЕНЕНИЯ]\r\nName=ИЗМЕНЕНИЯ\r\n");
    const struct {
        const char* Case;
        QByteArray Bytes;
        QString Refused; // empty: read
    } cases[] = {
        {"Windows-1251", Cp1251(text), {}},
        {"UTF-8", text.toUtf8(), {}},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), {}},
        {"a byte neither encoding has, on line 3",
         Cp1251(QStringLiteral("[Акт]\r\nName=Акт\r\n")) + "Description=\x98\r\n",
         QStringLiteral("в строке 3 байт 0x98, которого нет ни в Windows-1251, ни (здесь) в UTF-8")},
        {"the UTF-8 mark over Windows-1251 bytes", "\xEF\xBB\xBF" + Cp1251(text),
         QStringLiteral("строка 1 не в кодировке UTF-8, хотя файл начинается с ее метки")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        w.reset();
        ui->Messages.clear();
        WriteBytes(iniPath, c.Bytes);
        w = std::make_unique<TReportsKeepingTheScale>(&selection);
        if (c.Refused.isEmpty()) {
            EXPECT_TRUE(ui->Messages.isEmpty());
            w->FillReportList(0); // sorts and saves
            EXPECT_EQ(Items(), QStringList({"Акт Иванова", "ИЗМЕНЕНИЯ"}));
            // Saved in the program's encoding and read back as given.
            TReportsIni again(iniPath);
            EXPECT_EQ(again.ReadSections(), QStringList({"Акт Иванова", "ИЗМЕНЕНИЯ"}));
            EXPECT_EQ(again.ReadString("ИЗМЕНЕНИЯ", "Name", ""), "ИЗМЕНЕНИЯ");
            EXPECT_TRUE(FileBytes(iniPath).startsWith(Cp1251(QStringLiteral("[Акт Иванова]"))));
        } else {
            const QString message = QStringLiteral("Файл \"%1\" не прочитан: %2. Файл отчетов записывается в "
                                                   "кодировке Windows-1251 или UTF-8; исправьте строку или удалите файл.")
                                        .arg(QDir::toNativeSeparators(iniPath), c.Refused);
            ASSERT_EQ(ui->Messages.size(), 1);
            EXPECT_EQ(ui->Messages[0].Text, message);
            EXPECT_THROW(w->FillReportList(0), ETerravox);
            EXPECT_TRUE(Items().isEmpty());
            EXPECT_EQ(FileBytes(iniPath), c.Bytes);
        }
    }
}

// Showing the list writes the file only when a report gets its number: a file already numbered
// keeps its bytes (its comments, UTF-8, another session's change made meanwhile), through the
// window's show and its Refresh button; a deletion writes it.
TEST_F(ReportWindows, ShowingTheListWritesNothingTheUserDidNotChange) {
    const QByteArray numbered = QStringLiteral("; отчеты отдела\r\n[Акт]\r\nName=Акт\r\nSortIndex=1\r\n"
                                               "[План]\r\nName=План\r\nSortIndex=2\r\n")
                                    .toUtf8();
    w.reset();
    WriteBytes(iniPath, numbered);
    w = std::make_unique<TReportsKeepingTheScale>(&selection);
    w->show();
    EXPECT_EQ(Items(), QStringList({"Акт", "План"}));
    EXPECT_EQ(FileBytes(iniPath), numbered);
    // Another session adds a report meanwhile; a Refresh here does not write over it.
    const QByteArray changed = numbered + QStringLiteral("[Схема]\r\nName=Схема\r\nSortIndex=3\r\n").toUtf8();
    WriteBytes(iniPath, changed);
    w->ActionRefresh->trigger();
    EXPECT_EQ(FileBytes(iniPath), changed);
    EXPECT_TRUE(ui->Messages.isEmpty());
    // A deletion the user asks for is written, into the file as the other session left it.
    w->lbMain->setCurrentRow(0);
    ui->Answers = {TMsgResult::Yes};
    w->ActionDeleteExecute();
    EXPECT_FALSE(TReportsIni(iniPath).SectionExists("Акт"));
    EXPECT_TRUE(TReportsIni(iniPath).SectionExists("Схема"));
    EXPECT_EQ(Items(), QStringList({"План", "Схема"}));
}

// A report whose name or value the file cannot keep is refused by the dialog, naming the report
// and the character; the list's ini and the file stay as they were.
TEST_F(ReportWindows, AReportTheFileCannotKeepIsRefusedByName) {
    const QByteArray before = FileBytes(iniPath);
    const struct {
        const char* Case;
        QString Name, Description;
        QString Message;
    } cases[] = {
        {"a name outside Windows-1251", QStringLiteral("Акт 株"), QStringLiteral("d"),
         QStringLiteral("Файл \"%1\" не сохранен: наименование отчета \"Акт 株\" (\"Акт 株\") не записывается: символа \"株\" "
                        "нет в кодировке файла (Windows-1251).")},
        {"a description outside Windows-1251", QStringLiteral("Акт 2"), QStringLiteral("€ и ☺"),
         QStringLiteral("Файл \"%1\" не сохранен: ключ Description отчета \"Акт 2\" (\"€ и ☺\") не записывается: символа \"☺\" "
                        "нет в кодировке файла (Windows-1251).")},
        {"a name the file would read as another", QStringLiteral("Акт [1]"), QStringLiteral("d"),
         QStringLiteral("Файл \"%1\" не сохранен: наименование отчета \"Акт [1]\" (\"Акт [1]\") не записывается: файл "
                        "настроек не хранит его в таком виде.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TReportsIni ini(iniPath);
        const QStringList sections = ini.ReadSections();
        TAddReportDlg d;
        d.SetupForReport(1, &ini, QString(), 9);
        d.EditName->setText(c.Name);
        d.MemoDesc->setPlainText(c.Description);
        EXPECT_FALSE(d.OKBtnClick());
        EXPECT_EQ(ui->Messages.last().Text, c.Message.arg(QDir::toNativeSeparators(iniPath)));
        EXPECT_EQ(ini.ReadSections(), sections);
        EXPECT_EQ(FileBytes(iniPath), before);
        EXPECT_FALSE(QFileInfo::exists(iniPath + ".new"));
    }
}

// A copy under a name the file cannot keep is refused the same way, and the list keeps no copy.
TEST_F(ReportWindows, ACopyTheFileCannotKeepIsRefusedAndNotListed) {
    const QByteArray before = FileBytes(iniPath);
    const QStringList listed = Items();
    w->lbMain->setCurrentRow(1);
    w->InputCopyName = [](QString& N) {
        N = QStringLiteral("Акт ☺");
        return true;
    };
    try {
        w->ActionCopyReportExecute();
        ADD_FAILURE() << "copied";
    } catch (const ETerravox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл \"%1\" не сохранен: наименование отчета \"Акт ☺\" (\"Акт ☺\") не "
                                              "записывается: символа \"☺\" нет в кодировке файла (Windows-1251).")
                                   .arg(QDir::toNativeSeparators(iniPath)));
    }
    w->FillReportList(0);
    EXPECT_EQ(Items(), listed);
    EXPECT_EQ(FileBytes(iniPath), before);
}

namespace {

// Types Text into the definition dialog's field as the user does (a line or the description).
void TypeIntoReportField(TAddReportDlg& D, const QString& Control, const QString& Text) {
    // A cell of the column map: a row of its own, the other cell filled well.
    if (Control.startsWith(QLatin1String("vleMICols0:"))) {
        const bool cell = Control.endsWith(QLatin1String(":Cell"));
        const int r = D.vleMICols0->rowCount();
        D.vleMICols0->insertRow(r);
        D.vleMICols0->setItem(r, cell ? 1 : 0, new QTableWidgetItem(Text));
        D.vleMICols0->setItem(r, cell ? 0 : 1, new QTableWidgetItem(cell ? QStringLiteral("Name") : QStringLiteral("B2")));
        return;
    }
    if (auto* edit = D.findChild<QLineEdit*>(Control))
        edit->setText(Text);
    else
        D.findChild<QPlainTextEdit*>(Control)->setPlainText(Text);
}

} // namespace

// Every typed field of the definition dialog, reached by "Add" in the report list, refuses every
// bad value of its kind in words naming it: the dialog stays, the list and the file keep what
// they had. What is typed is what the file holds after the list reads it again.
TEST_F(ReportWindows, EveryDefinitionFieldRefusesEveryBadValueOfItsKind) {
    const QByteArray before = FileBytes(iniPath);
    const QStringList listed = Items();
    QString control, typed;
    int shown = 0;
    w->ShowAddReportDlg = [&] {
        TAddReportDlg* d = w->AddReportDlg();
        ++shown;
        d->EditName->setText(QStringLiteral("Новый"));
        // A sheet of its own is read while its box is checked.
        for (QCheckBox* box : {d->CheckBoxCoordsList, d->CheckBoxDataList, d->CheckBoxPlanList})
            box->setChecked(true);
        TypeIntoReportField(*d, control, typed);
        d->setResult(QDialog::Rejected);
        d->findChild<QAbstractButton*>(QStringLiteral("OKBtn"))->click();
        return d->result();
    };
    int fields = 0;
    for (const TFieldDecl& f : AddReportFields().Fields) {
        ++fields;
        ASSERT_NE(w->AddReportDlg()->findChild<QWidget*>(f.Control.section(QLatin1Char(':'), 0, 0)), nullptr)
            << f.Control.toStdString();
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
            control = f.Control;
            typed = bad;
            ui->Messages.clear();
            w->ActionAdd->trigger();
            ASSERT_EQ(ui->Messages.size(), 1);
            const QString& said = ui->Messages[0].Text;
            // An empty or blank name is asked for in the dialog's own words.
            if (f.Control == QLatin1String("EditName") && bad.trimmed().isEmpty())
                EXPECT_EQ(said, QStringLiteral("Не указано наименование отчета"));
            else
                EXPECT_TRUE(said.startsWith(QStringLiteral("«%1»").arg(f.Caption))) << said.toStdString();
            EXPECT_EQ(Items(), listed);
            EXPECT_EQ(FileBytes(iniPath), before);
        }
    }
    // Values at their limits, as typed.
    const struct {
        const char* Control;
        QString Typed;
    } good[] = {{"EditList", QStringLiteral("32767")}, {"EditCoordsRow0", QStringLiteral("1048576")},
                {"EditX0", QStringLiteral("XFD")},       {"EditSquare0", QStringLiteral("XFD1048576")},
                {"EditPlanWidth", QStringLiteral("0.01")}, {"EditCurrScale", QStringLiteral("2147483647")},
                {"MemoDesc", QStringLiteral("a\tb")},    {"EditPlanList", QStringLiteral("2")}};
    for (const auto& g : good) {
        SCOPED_TRACE(g.Control);
        control = QLatin1String(g.Control);
        typed = g.Typed;
        ui->Messages.clear();
        w->ActionAdd->trigger();
        EXPECT_TRUE(ui->Messages.isEmpty()) << ui->Messages.value(0).Text.toStdString();
        // Each under its declared key.
        const QString key = AddReportFields().Field(control).Member;
        EXPECT_EQ(TReportsIni(iniPath).ReadString(QStringLiteral("Новый"), key, QString()), g.Typed);
        w->lbMain->setCurrentRow(int(Items().indexOf(QStringLiteral("Новый"))), QItemSelectionModel::ClearAndSelect);
        ui->Answers = {TMsgResult::Yes};
        w->ActionDeleteExecute();
    }
    EXPECT_GT(shown, fields);
}

namespace {

// The column map's rows of the window's definition dialog, as shown.
TColumnMap ShownMap(TAddReportDlg& D) {
    TColumnMap r;
    for (int i = 0; i < D.vleMICols0->rowCount(); ++i)
        r.emplace_back(D.vleMICols0->item(i, 0) ? D.vleMICols0->item(i, 0)->text() : QString(),
                       D.vleMICols0->item(i, 1) ? D.vleMICols0->item(i, 1)->text() : QString());
    return r;
}

} // namespace

// What the column map is given through the list's dialog is what it shows after the file is
// written and read again, and after a copy; a cell whose ";" (or a name's "=") the stored form
// would split is refused naming the cell, and the file keeps what it had. A map stored before
// reads as it always did.
TEST_F(ReportWindows, TheColumnMapReadsBackAsGivenAndRefusesWhatItsFormWouldSplit) {
    const TColumnMap given = {{QStringLiteral("Кадастровый номер"), QStringLiteral("B5")},
                              {QStringLiteral(" Площадь, кв.м "), QStringLiteral("C7=сумма")},
                              {QStringLiteral("Ёлка №1"), QString(300, QLatin1Char('x'))},
                              {QStringLiteral("Только имя"), QString()}};
    TColumnMap typed;
    std::function<void(TAddReportDlg&)> look;
    w->ShowAddReportDlg = [&] {
        TAddReportDlg* d = w->AddReportDlg();
        if (look)
            look(*d);
        d->vleMICols0->setRowCount(0);
        for (const auto& [k, v] : typed) {
            const int r = d->vleMICols0->rowCount();
            d->vleMICols0->insertRow(r);
            d->vleMICols0->setItem(r, 0, new QTableWidgetItem(k));
            d->vleMICols0->setItem(r, 1, new QTableWidgetItem(v));
        }
        return d->OKBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    const auto edit = [&](const QString& Report) {
        w->lbMain->setCurrentRow(int(Items().indexOf(Report)), QItemSelectionModel::ClearAndSelect);
        w->ActionEdit->trigger();
    };
    // An old map, with no escapes, as the dialog shows it.
    TColumnMap shown;
    look = [&](TAddReportDlg& D) { shown = ShownMap(D); };
    {
        TReportsIni f(iniPath);
        f.EraseSection(QStringLiteral("Акт.vleMICols0"));
        f.WriteString(QStringLiteral("Акт"), QStringLiteral("vleMICols0"), QStringLiteral("A=B1;C=D=2;Имя=;"));
        f.UpdateFile();
        w->FReports.Reload();
    }
    typed = {{QStringLiteral("A"), QStringLiteral("B1")}, {QStringLiteral("C"), QStringLiteral("D=2")},
             {QStringLiteral("Имя"), QString()}};
    edit(QStringLiteral("Акт"));
    EXPECT_EQ(shown, typed);
    EXPECT_TRUE(ui->Messages.isEmpty()) << ui->Messages.value(0).Text.toStdString();
    EXPECT_EQ(TReportsIni(iniPath).ReadString(QStringLiteral("Акт"), QStringLiteral("vleMICols0"), QString()),
              QStringLiteral("A=B1;C=D=2;Имя=;"));
    // Given, written, read again.
    typed = given;
    look = nullptr;
    edit(QStringLiteral("Акт"));
    ASSERT_TRUE(ui->Messages.isEmpty()) << ui->Messages.value(0).Text.toStdString();
    EXPECT_EQ(ReportColumnMap(TReportsIni(iniPath), QStringLiteral("Акт")), given);
    look = [&](TAddReportDlg& D) { shown = ShownMap(D); };
    typed = given;
    w->FReports.Reload();
    edit(QStringLiteral("Акт"));
    EXPECT_EQ(shown, given);
    // A copy keeps it.
    w->lbMain->setCurrentRow(int(Items().indexOf(QStringLiteral("Акт"))), QItemSelectionModel::ClearAndSelect);
    w->InputCopyName = [](QString& N) {
        N = QStringLiteral("Акт копия");
        return true;
    };
    w->ActionCopyReport->trigger();
    EXPECT_EQ(ReportColumnMap(TReportsIni(iniPath), QStringLiteral("Акт копия")), given);
    // What the stored form would split: refused by cell, the file as it was.
    look = nullptr;
    const QByteArray before = FileBytes(iniPath);
    const struct {
        const char* Column;
        const char* Cell;
        const char* Caption;
        const char* Sign;
        int Row;
    } bad[] = {{"A;B", "B5", "Значение колонки MapInfo", ";", 1},
               {"A=B", "B5", "Значение колонки MapInfo", "=", 1},
               {"A", "B5;C6", "Ячейка Excel", ";", 1},
               {"A", "B5\x01", "Ячейка Excel", nullptr, 1}};
    for (const auto& b : bad) {
        SCOPED_TRACE(std::string(b.Column) + " " + b.Cell);
        typed = {{QStringLiteral("Первая"), QStringLiteral("A1")}, {QString::fromUtf8(b.Column), QString::fromUtf8(b.Cell)}};
        ui->Messages.clear();
        edit(QStringLiteral("Акт"));
        ASSERT_EQ(ui->Messages.size(), 1);
        const QString said = ui->Messages[0].Text;
        EXPECT_TRUE(said.startsWith(QStringLiteral("«%1»").arg(QString::fromUtf8(b.Caption)))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("строка 2 карты колонок"))) << said.toStdString();
        if (b.Sign) {
            EXPECT_TRUE(said.contains(QStringLiteral("символ \"%1\"").arg(QLatin1String(b.Sign)))) << said.toStdString();
        }
        EXPECT_EQ(FileBytes(iniPath), before);
        EXPECT_EQ(w->AddReportDlg()->vleMICols0->currentRow(), b.Row);
    }
}
