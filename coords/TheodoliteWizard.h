#pragma once
// The theodolite survey wizard: step 1 chooses or creates the point layer, step 2 is the
// measurement journal whose records become points of that layer.

#include "Theodolite.h"
#include "widgets/WindowPlacement.h"

#include "mainwindow/CoordsServices.h"
#include "mainwindow/OperationWindows.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class TAngleEdit;
class TStateMachine;
struct TFieldTable;

// The wizard's typed numbers: the point's number and distance, and the base line.
const TFieldTable& TheodoliteFields();

inline const QString LayerNameError = QStringLiteral(
    "        Ошибка при вводе информации в Мастере! \r\n           Возможно неверно введено имя слоя.\r\n"
    "В MapInfo название слоя должно начинаться с буквы.\r\n ");

// Asked before a new journal table is made over files that do not open as a table: what they
// are, why they do not open, and that they will be lost.
QString ReplaceTableQuestion(const QStringList& AFiles, const QString& AWhy);

// Refuses a journal file whose table name is already open from another file (AOpenFile empty:
// a table without a file), naming both.
QString OtherTableOpenText(const QString& ALayer, const QString& AOpenFile, const QString& AGivenFile);

class TTeodolitForm2 : public QWidget,
                       public IOperationWindow,
                       public ITheodoliteWizard,
                       public ISettingsSection {
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    // ACoordsForm shows the base line (nullptr: nothing drawn). The wizard steps the running
    // operation of AMachine, the main tool window's; nullptr: its buttons do nothing beyond their
    // checks.
    explicit TTeodolitForm2(ICoordsForm* ACoordsForm = nullptr, TStateMachine* AMachine = nullptr,
                            QWidget* AParent = nullptr);
    ~TTeodolitForm2() override;
    void SetMachine(TStateMachine* AMachine) { FMachine = AMachine; }
    TStateMachine* Machine() const { return FMachine; }

    // IOperationWindow
    void ShowForOperation(int ATag) override;
    bool Visible() const override { return isVisible(); }
    // ITheodoliteWizard
    bool ArrowDown() const override;
    void ReleaseArrow() override;
    void SetBaseLine(const QString& AX1, const QString& AY1, const QString& AX2, const QString& AY2) override;
    QString JournalTable() const override { return FLayerName; }
    QVector<int32_t> JournalRowIDs() const override;
    void SelectJournalRow(int AIndex) override;

    void FormShow();
    void ShowStep();
    void PrepareLayer();
    void LoadJournal();
    void ResetPointInput();
    void ButtonNextClick();
    void ButtonPrevClick();
    // Closing: the journal's rows and records go together, then the operation restarts or ends.
    void CloseWizard();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void lvJournalClick();
    void Timer1Timer();
    void RefreshJournal(qsizetype ASelect);

    // The bounds of a new layer; the bounds dialog unless a test answers.
    std::function<bool(double&, double&, double&, double&)> AskBounds;

    TTheodoliteJournal Journal;
    QString FLayerName;
    bool FJournalLayer = false;
    int FStep = 1;

    QStackedWidget* Notebook1;
    QPushButton *ButtonPrev, *ButtonNext, *ButtonCancel;
    QTimer* Timer1;
    QLabel* lbList;
    QRadioButton *rbAnotherLayer, *rbMapLayer;
    QLineEdit* edFileName;
    QToolButton* edFileNameButton;
    QComboBox* cbLayers;
    QTreeWidget* lvJournal;
    QCheckBox* cbNumber;
    QLineEdit *edNumber, *edDistance, *edRemark, *edX1, *edY1, *edX2, *edY2;
    TAngleEdit* AngleEdit;
    QToolButton* sbArrow;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    bool Confirm(const QString& AQuestion);
    // The four base-line fields into ARec; false after the error box of the first that holds no number.
    bool ReadBaseLine(TJournalRec& ARec);
    void ErrorBox(const QString& AText);
    void BaseLineChanged(QLineEdit* AEdit, double& ATarget, const char* AName);
    bool FClosing = false;
    // The row follows a point chosen on the map: the map already shows it, so selecting it there
    // again would report the same selection back to this list, without end.
    bool FRowFromMap = false;
    ICoordsForm* FCoordsForm = nullptr;
    TStateMachine* FMachine = nullptr;
};
