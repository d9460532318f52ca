#pragma once
// What the boundary-plan window and the zones window share: the tool bar above the tree of the
// document and the page panel beside it, the file commands (open, save, save as, save as
// template) around the document's own read and write, and the window's placement.

#include "CadastreServices.h"
#include "FileStamp.h"
#include "widgets/WindowPlacement.h"

#include <QWidget>

class QAction;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeWidget;
class TFormAbstract;
class TFormChooseZacrep;

class TDocumentWindow : public QWidget, public IDocumentWindow, public ISettingsSection {
    Q_OBJECT
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    bool Visible() const override { return isVisible(); }
    void SetVisible(bool AVisible) override { setVisible(AVisible); }

    QToolBar* ActionToolBarMain;
    QAction *ActionOpen, *ActionSave, *ActionSaveAs, *ActionSaveMask;
    QTreeWidget* TreeViewStruct;
    QSplitter* Splitter1;
    QStackedWidget* PanelFrame;

    bool OpenOnStart() const { return FOpenOnStart; }

    // The commands; dialogs and boxes go through UiServices. A failed check raises
    // EControlException pointing at the control on its page.
    void ActionOpenExecute();
    void ActionSaveExecute();
    void ActionSaveAsExecute();
    void ActionSaveMaskExecute();

    void ShowPage(TFormAbstract* Page);
    virtual void UpdateCaption() = 0;
    // Where the file dialogs start: the folder of the document's file, empty for a new one.
    QString DocumentFolder() const;

    // The point-fixing dialog the geodata frames of the pages share: it offers the last choice
    // again. Made when first asked for, as most documents are edited without it.
    TFormChooseZacrep* FormChooseZacrep() const;

protected:
    // SaveTitle: the caption of the save dialog.
    TDocumentWindow(QWidget* Parent, const QString& SaveTitle);
    // An action of the tool bar; with a shortcut it also works anywhere in the window.
    QAction* AddFileAction(const char* Name, const char* Caption, int Icon, const char* Key);
    // Open, save, save as and save as template on the tool bar, connected to their commands.
    void AddFileActions();
    void LoadPlacement(const QString& Section, const QString& OpenKey);

    // The document behind the window.
    virtual QString DocumentFileName() const = 0;
    virtual void SetDocumentFileName(const QString& FileName) = 0;
    // What the document's file holds now, as the document's saves will check it.
    virtual void SetDocumentStamp(const TFileStamp& Stamp) = 0;
    virtual void SetTemplateMode(bool Template) = 0;
    virtual QString DefaultFileName() const = 0;
    virtual void RenewGuid() = 0;
    // Reads File into a new document and shows it; raises ETerravox and leaves the window as it
    // was when the file cannot be read.
    virtual void OpenDocument(const QString& File) = 0;
    // Writes the document to its file name.
    virtual void RunSave() = 0;
    // Told whenever the window is shown or hidden.
    virtual void FormShow() {}
    virtual void FormHide() {}
    // Told once, the first time the window is shown.
    virtual void FirstShow() {}

    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    // The window has been shown (FirstShow is running or has run).
    bool ShownOnce() const { return FShownOnce; }

private:
    QString AskSaveName(const QString& Proposed);
    // RunSave, a lack of memory said as a failure of the command. A file changed on disk since
    // it was read asks: another file, overwrite, or no save.
    void SaveDocument();
    // Asks for the name, then takes it as the document's; false when the dialog was cancelled.
    bool ChooseFileName(const QString& Proposed);
    QString FSaveTitle;
    // The section LoadPlacement read, written back by SaveSettings.
    QString FSection;
    QString FOpenKey;
    bool FOpenOnStart = false;
    bool FShownOnce = false;
    mutable TFormChooseZacrep* FFormChooseZacrep = nullptr;
};

// The document window Widget belongs to, through its parents (a dialog the window owns included);
// nullptr outside one.
TDocumentWindow* DocumentWindowOf(const QWidget* Widget);
