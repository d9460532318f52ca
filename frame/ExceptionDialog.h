#pragma once
// The exception report: a modal dialog with the failure's message and, on request, a full
// text report (class, text, stack, system, loaded modules, focused controls) that can be
// copied or saved.

#include "StackTrace.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <exception>

class QLabel;
class QPushButton;
class QGroupBox;
class QPlainTextEdit;
class QAction;

// What the report says about one exception.
struct TExceptionInfo {
    QString ClassName;
    bool HasMessage = false; // a std::exception: its text is reported
    QString Message;
    TStackTrace Stack;
    QString ThreadName; // empty for the user-interface thread
};

// The exception in E, with the stack recorded where it was thrown.
TExceptionInfo DescribeException(const std::exception_ptr& E);

// The message shown in the label: trimmed, with a final "." unless empty, without the
// script stack that a message may carry after the stack marker.
QString ReportLabelText(const QString& Message);
// The first lines of the details: class, script stack, text, address or thread, separator.
QStringList ReportHeadLines(const TExceptionInfo& Info);
// The system part: stack, operating system, processor, memory, monitor, loaded shared
// objects and the chain of focused controls (FocusedControl may be null).
QStringList SystemReportLines(const TStackTrace& Stack, const QWidget* FocusedControl);

// The plain error box, for failures that arrive while a report is open.
void ShowPlainError(const QString& Text);

// True while a report is being built or shown.
bool ExceptionShowing();

class TExceptionDialog : public QDialog {
    Q_OBJECT
public:
    explicit TExceptionDialog(QWidget* Parent = nullptr);

    // Fills the dialog for Info; FocusedControl is the control that had the focus.
    void Prepare(const TExceptionInfo& Info, const QWidget* FocusedControl);

    QString Details() const;
    // The label, an empty line, then the details: what Ctrl+C copies.
    QString ReportText() const;
    bool DetailsVisible() const { return FDetailsVisible; }
    void SetDetailsVisible(bool AVisible);

    void ButtonAdditionalClick();
    void ButtonCopyMessClick();
    void ButtonSaveMessClick(); // raises EInOutError when the file cannot be written
    void CopyReportToClipboard();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FitToText();
    int LineHeight() const;

    QWidget* GPanel5;
    QLabel* ImageMain;
    QLabel* LabelText;
    QPushButton* ButtonClose;
    QPushButton* ButtonAdditional;
    QGroupBox* GroupBoxAdditional;
    QPlainTextEdit* DetailsMemo;
    QAction* CopyMessage;
    QPushButton* ButtonSaveMess;
    QPushButton* ButtonCopyMess;
    QStringList FDetails;
    bool FDetailsVisible = false;
    int FCollapsedHeight = 0;
};

// Builds the report for Info and shows it modally; the focused control is taken now.
void ShowExceptionReport(const TExceptionInfo& Info);
