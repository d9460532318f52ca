/*
 * Callers reach the user through UiServices(), which hands out the object GCurrent points at or,
 * when that is null, a built-in Qt one. The Qt object opens real boxes and file dialogs; in echo
 * mode its boxes and addresses go to stderr instead, while file dialogs still open. The scripted
 * object takes its answers from queues and records the boxes, captions and addresses it was given.
 * Message boxes and modal dialogs go through PlaceDialog before they run.
 */
#include "UiServices.h"
#include "WindowPlacement.h"
#include "core/ProgramText.h"

#include <QDesktopServices>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdio>

namespace {

// Not owned: whoever installs a service keeps it alive until it is replaced.
IUiServices* GCurrent = nullptr;

// Read anew at each call, so a change of the variable takes effect at once; a value other than
// exactly "1" leaves echo off.
bool Echo() {
    return qEnvironmentVariable(UiEchoVariable) == QLatin1String("1");
}

void EchoLine(const QString& Line) {
    QString text = Line;
    // The pair goes first: replacing the lone newline first would leave a stray carriage return,
    // where "a\r\nb" should give one line with a single "\n" mark.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Ok and OkCancel give Ok; YesNo and YesNoCancel give Yes.
TMsgResult FirstButton(TMsgButtons Buttons) {
    return Buttons == TMsgButtons::Ok || Buttons == TMsgButtons::OkCancel ? TMsgResult::Ok : TMsgResult::Yes;
}

} // namespace

QString MessageBoxTitle() {
    return StartupText::AppTitle;
}

IUiServices& UiServices() {
    static TQtUiServices qt;
    return GCurrent ? *GCurrent : qt;
}

void SetUiServices(IUiServices* Services) {
    GCurrent = Services;
}

// FPrevious is read before the body overwrites GCurrent, so scopes can nest as long as they end in
// reverse order.
TUiServicesScope::TUiServicesScope(IUiServices& Services) : FPrevious(GCurrent) {
    GCurrent = &Services;
}

TUiServicesScope::~TUiServicesScope() {
    GCurrent = FPrevious;
}

namespace {

// The control that had the focus gets it back when the box or dialog is gone, in its window.
class TFocusReturn {
public:
    // Must be constructed before the box or dialog opens, while the old control still has the
    // focus.
    TFocusReturn() : FFocus(QApplication::focusWidget()) {}
    ~TFocusReturn() {
        // The pointer turns null if the control was deleted while the dialog ran; a control hidden
        // meanwhile is left alone too.
        if (!FFocus || !FFocus->isVisible())
            return;
        if (QWidget* window = FFocus->window(); !window->isActiveWindow())
            window->activateWindow();
        FFocus->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    QPointer<QWidget> FFocus;
};

} // namespace

int IUiServices::ExecDialog(QDialog& Dialog) {
    // Its destructor runs after exec() has returned, so the result is already taken when the focus
    // moves back.
    TFocusReturn focus;
    PlaceDialog(&Dialog);
    return Dialog.exec();
}

bool IUiServices::TakeErrorBalloon(QWidget*, const QString&) {
    return false;
}

// --- Qt

TMsgResult TQtUiServices::MessageBox(QWidget* Parent, const QString& Text, const QString&, TMsgIcon Icon,
                                     TMsgButtons Buttons) {
    // Decided before any widget is made, so an echoed box neither waits for a user nor touches the
    // focus.
    if (Echo()) {
        EchoLine(MessageBoxTitle() + QLatin1String(": ") + Text);
        return FirstButton(Buttons);
    }
    // Declared before the box and so destroyed after it: the focus returns once the box is gone.
    TFocusReturn focus;
    QMessageBox box(Parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    PlaceDialog(&box);
    box.setWindowTitle(MessageBoxTitle());
    box.setText(Text);
    switch (Icon) {
    case TMsgIcon::None:
        break;
    case TMsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (Buttons) {
    case TMsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case TMsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case TMsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMsgResult::Ok;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    // Cancel lands here, along with any result not listed above.
    default:
        return TMsgResult::Cancel;
    }
}

QString TQtUiServices::OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                                    const QString& Filter) {
    return QFileDialog::getOpenFileName(Parent, Caption, Folder, Filter);
}

QString TQtUiServices::OpenFileNameWithType(QWidget* Parent, const QString& Caption, const QString& Folder,
                                            const QString& Filter, QString& SelectedFilter) {
    // Serves as both input and output: the first entry, "Text (*.txt)" out of "Text (*.txt);;All
    // (*)", is preselected, and the dialog then writes the user's choice over it.
    SelectedFilter = Filter.section(QStringLiteral(";;"), 0, 0);
    return QFileDialog::getOpenFileName(Parent, Caption, Folder, Filter, &SelectedFilter);
}

QString TQtUiServices::SaveFileName(QWidget* Parent, const QString& Caption, const QString& FileName,
                                    const QString& Filter) {
    return QFileDialog::getSaveFileName(Parent, Caption, FileName, Filter);
}

bool TQtUiServices::OpenUrl(const QUrl& Url) {
    if (Echo()) {
        EchoLine(QLatin1String("open: ") + Url.toString());
        return true;
    }
    return QDesktopServices::openUrl(Url);
}

// --- Scripted

TMsgResult TScriptedUiServices::MessageBox(QWidget*, const QString& Text, const QString& Caption,
                                           TMsgIcon Icon, TMsgButtons Buttons) {
    Messages.append({Text, Caption, Icon, Buttons});
    // A scripted answer is not checked against Buttons, so the script must supply one that fits
    // the box.
    return Answers.isEmpty() ? FirstButton(Buttons) : Answers.takeFirst();
}

QString TScriptedUiServices::OpenFileName(QWidget*, const QString& Caption, const QString&, const QString&) {
    FileDialogs.append(Caption);
    // Open and save dialogs draw on the same queue, so names must be listed in the order the
    // dialogs come up. An empty name in it acts as a cancel.
    return FileNames.isEmpty() ? QString() : FileNames.takeFirst();
}

QString TScriptedUiServices::SaveFileName(QWidget*, const QString& Caption, const QString&, const QString&) {
    FileDialogs.append(Caption);
    return FileNames.isEmpty() ? QString() : FileNames.takeFirst();
}

QString TScriptedUiServices::OpenFileNameWithType(QWidget* Parent, const QString& Caption, const QString& Folder,
                                                  const QString& Filter, QString& SelectedFilter) {
    // A type is used up even when the file name then comes out empty, so the two queues advance
    // separately. The caption is recorded once, by OpenFileName.
    SelectedFilter = FileTypes.isEmpty() ? Filter.section(QStringLiteral(";;"), 0, 0) : FileTypes.takeFirst();
    return OpenFileName(Parent, Caption, Folder, Filter);
}

bool TScriptedUiServices::OpenUrl(const QUrl& Url) {
    OpenedUrls.append(Url);
    return OpenUrlResult;
}

int TScriptedUiServices::ExecDialog(QDialog& Dialog) {
    // Placed even when a script answers, so the callback sees the dialog with the flags
    // PlaceDialog gives it.
    PlaceDialog(&Dialog);
    return Dialogs ? Dialogs(Dialog) : Dialog.exec();
}

bool TScriptedUiServices::TakeErrorBalloon(QWidget* Control, const QString& Text) {
    // With TakeBalloons off nothing is recorded, and the false result leaves the balloon to the
    // program.
    if (TakeBalloons)
        Balloons.append({Control, Control ? Control->objectName() : QString(), Text});
    return TakeBalloons;
}
