#pragma once
// The dialog that writes the coordinate catalogue of the selection: to a text file, a new
// spreadsheet workbook or a new word-processor document, one catalogue per object or one over a
// buffer that collects several selections. The kind follows the coordinates window's mode.

#include "Catalogue.h"

#include "platform/office/Excel.h"
#include "platform/office/Word.h"

#include <QDialog>
#include <functional>

class QFrame;
class TDataModule;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QTextEdit;
class QWidget;
class ICoordsForm;

namespace SaveCoordsText {
inline const QString Caption = QStringLiteral("Сохранить координаты выбранных объектов");
inline const QString DefaultTemplate = QStringLiteral("КАТАЛОГ КООРДИНАТ\nобъекта № %COL1%");
inline const QString NoFileName = QStringLiteral("Введите имя файла!");
inline const QString AskBuffer =
    QStringLiteral("Поместить точки выбранных объектов в буфер, для последующего вывода в одном каталоге?\n"
                   "Внимание! При сохранении через буфер будет произведена сквозная нумерация всех точек, "
                   "исключая смежные.");
inline const QString AskClear = QStringLiteral("Вы действительно хотите очистить буфер точек?");
inline const QString AskUnwritable =
    QStringLiteral("В каталоге есть символы, которых нет в кодировке Windows-1251 текстового файла: %1.\n"
                   "В файле вместо них будет записан знак «?». Сохранить каталог?");
inline const QString SaveTitle = QStringLiteral("Сохранить в файл");
inline const QString SaveFilter = QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*.*)");
inline const QString HelpKeyword = QStringLiteral("savecoords");
} // namespace SaveCoordsText

class TButtonsForm;

class TSaveCoords : public QDialog {
public:
    // Coords: the coordinates window whose mode chooses the catalogue kind (nullptr: none).
    explicit TSaveCoords(ICoordsForm* Coords = nullptr, QWidget* Parent = nullptr, TDataModule* DataModule = nullptr);
    ~TSaveCoords() override;
    // The main tool window, whose selected table the catalogue names; set by the program once
    // that window exists. nullptr: none.
    void SetMainWindow(const TButtonsForm* Main) { FMain = Main; }
    const TButtonsForm* MainWindow() const { return FMain; }

    QLabel* lbList;
    QTextEdit* Editor;
    QFrame* Bevel1;
    QLabel* Label1;
    QFrame* Bevel2;
    QWidget* Panel1;
    QRadioButton* rbOneCatalog;
    QPushButton* ButtonInBuffer;
    QPushButton* ButtonClearBuffer;
    QRadioButton* rbForEvery;
    QCheckBox* CheckBoxIgnoreDup;
    QLabel* Label2;
    QFrame* Bevel3;
    QRadioButton* rbFile;
    QLineEdit* edFileName;
    QRadioButton* rbExcel;
    QRadioButton* rbWord;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    // The office servers the writers connect for each run.
    TExcelApplication FExcelApp;
    TWordApplication FWordApp;

    TCatalogueBuffers FBuffers;

    // What the dialog reads of the program; tests replace them.
    std::function<QString()> SelectedTable;      // the main tool window's FSelectedTable
    std::function<int()> CatalogueKind;          // the coordinates window's CoordsBox1 item
    std::function<double(int N)> RowArea;        // SelectionRowArea
    std::function<double()> SelectionArea;       // TotalSelectionArea
    std::function<int(QDialog& Dialog)> ExecDialog;
    std::function<void(int Command, const QString& Keyword)> HelpCommand;

    // Opens the dialog modally (the menu item "Сохранить...").
    int Execute();

    void FormShow();
    void rbOneCatalogClick();
    void ButtonInBufferClick();
    void ButtonClearBufferClick();
    // Writes the catalogue; false when the dialog stays open. A failure of a writer is raised,
    // and the buffers are then as they were before.
    bool OKBtnClick();
    void HelpBtnClick();
    void edFileNameButtonClick();

    QStringList TemplateLines() const;
    void RemoveEmptyTemplateLines();
    void CollectBufferNodes(bool Rename);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TCatalogueSource Source() const;
    void SetTemplate(const QStringList& Lines);

    const TButtonsForm* FMain = nullptr;
};
