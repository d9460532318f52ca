#pragma once
// The dialog that builds points, lines, polylines or polygons from a coordinate text file.

#include "CoordFiles.h"
#include "core/ValueKinds.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class TStateMachine;

// The row range of the dialog: whole numbers, brought into the file's lines when read.
const TFieldTable& CoordFileRowsFields();

class TParseASCIIDlg : public QDialog {
public:
    // The objects built go to AMachine's undo entry; nullptr: none is registered.
    explicit TParseASCIIDlg(QWidget* AParent = nullptr, TStateMachine* AMachine = nullptr);

    // Loads the file and parses all of its lines for the operation state.
    void Prepare(const QString& AFileName, int32_t AState);
    // Parses the typed range again; a range error raises its message after focusing the field.
    void ButtonRefreshClick();
    // Builds the objects of the range the fields show, read again (a refused one: its words, -1,
    // the dialog stays open); answers how many. The rows made before a failure keep their undo
    // entry, and the failure goes on to the caller. A number of the range that no double holds is
    // told by its file, line and text, and nothing is built: -1, the dialog stays open.
    int btDoneClick();

    QStringList FLines;
    int32_t FOperationState = 0;
    QString FTable; // the operation's target table
    QString FFileName;
    QVector<TParseRow> FRows;

    QLineEdit *edBegRow, *edEndRow;
    QPushButton *ButtonRefresh, *btDone, *CancelBtn, *HelpBtn;
    QTreeWidget* lvMain;

private:
    TStateMachine* FMachine = nullptr;
};
