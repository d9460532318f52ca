#pragma once
// Message boxes, file dialogs, modal dialogs, error balloons and the shell's "open", behind one
// interface so that tests answer them from a script instead of a user.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QDialog;
class QWidget;

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMsgResult { Ok, Cancel, Yes, No };

class IUiServices {
public:
    virtual ~IUiServices() = default;
    // Caption: what the caller names the box; the boxes the user sees all carry the program's
    // title (MessageBoxTitle), so that every box reads as coming from the same program.
    virtual TMsgResult MessageBox(QWidget* Parent, const QString& Text, const QString& Caption, TMsgIcon Icon,
                                  TMsgButtons Buttons) = 0;
    // The chosen file, or empty when the user cancelled.
    virtual QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                                 const QString& Filter) = 0;
    virtual QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& FileName,
                                 const QString& Filter) = 0;
    // As OpenFileName, also telling which file-type entry of Filter (";;"-separated) was chosen.
    virtual QString OpenFileNameWithType(QWidget* Parent, const QString& Caption, const QString& Folder,
                                         const QString& Filter, QString& SelectedFilter) {
        SelectedFilter = Filter.section(QStringLiteral(";;"), 0, 0);
        return OpenFileName(Parent, Caption, Folder, Filter);
    }
    // Opens a web address or a file with the user's desktop application; false when nothing could.
    virtual bool OpenUrl(const QUrl& Url) = 0;
    // Runs a modal dialog of the program and answers its result (QDialog::DialogCode or what the
    // dialog's done() gave).
    virtual int ExecDialog(QDialog& Dialog);
    // An error balloon for Control with Text, the message as shown. False: the program's balloon
    // shows it (the default); true: this service took it, and the control is only brought into view.
    virtual bool TakeErrorBalloon(QWidget* Control, const QString& Text);
};

// The title of every message box shown: the program's title.
QString MessageBoxTitle();

// The services in use: the Qt ones unless replaced.
IUiServices& UiServices();
// Replaces the services (nullptr: back to the Qt ones); the caller keeps ownership.
void SetUiServices(IUiServices* Services);

// When this environment variable is set to 1, message boxes and the shell write one line each to
// stderr ("title: text", newlines shown as "\n") and answer the first button, so that a program
// run by a test can be watched without a display.
inline constexpr const char* UiEchoVariable = "TERRAVOX_UI_ECHO";

class TQtUiServices final : public IUiServices {
public:
    TMsgResult MessageBox(QWidget* Parent, const QString& Text, const QString& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override;
    QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                         const QString& Filter) override;
    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& FileName,
                         const QString& Filter) override;
    QString OpenFileNameWithType(QWidget* Parent, const QString& Caption, const QString& Folder,
                                 const QString& Filter, QString& SelectedFilter) override;
    bool OpenUrl(const QUrl& Url) override;
};

// Answers from a script and keeps what was asked. An empty script answers the first button,
// cancels file dialogs and reports every address as opened.
class TScriptedUiServices final : public IUiServices {
public:
    struct TMessage {
        QString Text;
        QString Caption;
        TMsgIcon Icon;
        TMsgButtons Buttons;
    };

    QList<TMsgResult> Answers; // taken from the front, one per message box
    QStringList FileNames;     // taken from the front, one per file dialog
    QStringList FileTypes;     // taken from the front by dialogs with file types; none: the first type
    QList<TMessage> Messages;  // every message box, in order
    QStringList FileDialogs;   // the caption of every file dialog, in order
    QList<QUrl> OpenedUrls;    // every address handed to the shell, in order
    bool OpenUrlResult = true; // what the shell answers: false when nothing can open the address
    // Answers every dialog run through ExecDialog; unset, the dialog runs as it would for a user.
    std::function<int(QDialog&)> Dialogs;
    struct TBalloon {
        QPointer<QWidget> Control;
        QString ControlName; // as it was named then: an editor may be gone by the time it is read
        QString Text;
    };
    bool TakeBalloons = false; // true: error balloons are kept in Balloons instead of shown
    QList<TBalloon> Balloons;

    TMsgResult MessageBox(QWidget* Parent, const QString& Text, const QString& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override;
    QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                         const QString& Filter) override;
    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& FileName,
                         const QString& Filter) override;
    QString OpenFileNameWithType(QWidget* Parent, const QString& Caption, const QString& Folder,
                                 const QString& Filter, QString& SelectedFilter) override;
    bool OpenUrl(const QUrl& Url) override;
    int ExecDialog(QDialog& Dialog) override;
    bool TakeErrorBalloon(QWidget* Control, const QString& Text) override;
};

// Installs Services for the lifetime of the guard and restores the previous ones afterwards.
class TUiServicesScope {
public:
    explicit TUiServicesScope(IUiServices& Services);
    ~TUiServicesScope();
    TUiServicesScope(const TUiServicesScope&) = delete;
    TUiServicesScope& operator=(const TUiServicesScope&) = delete;

private:
    IUiServices* FPrevious;
};
