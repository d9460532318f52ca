/*
 * Builds a small fixed-size modal dialog around one line edit and decides whether its text may be
 * accepted as a name. OK runs the check, which either throws and leaves the dialog open or
 * accepts; the text stays in the edit for the caller to read. Help goes through a replaceable
 * callback, which the constructor fills with the program's own help.
 */
#include "PointNameDialog.h"

#include "core/Errors.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "widgets/AngleDialogs.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text, int Left) {
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(QLatin1String(Name));
    b->setGeometry(Left, 72, 75, 25);
    // Qt makes buttons in a dialog auto-default, so a focused Cancel or Help would take Enter;
    // with this off, Enter goes to OK.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TEditNameDlg::TEditNameDlg(QWidget* Parent, TDataModule* DataModule) : QDialog(Parent) {
    setObjectName(QStringLiteral("EditNameDlg"));
    setWindowTitle(PointNameText::Caption);
    setFixedSize(257, 105);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Frame = new QGroupBox(PointNameText::Frame, this);
    Frame->setObjectName(QStringLiteral("GroupBox1"));
    Frame->setGeometry(8, 8, 241, 57);
    EditNum = new QLineEdit(Frame);
    EditNum->setObjectName(QStringLiteral("EditNum"));
    auto* layout = new QVBoxLayout(Frame);
    layout->addWidget(EditNum);

    OKBtn = Button(this, "OKBtn", QStringLiteral("OK"), 8);
    CancelBtn = Button(this, "CancelBtn", QStringLiteral("Отмена"), 91);
    HelpBtn = Button(this, "HelpBtn", QStringLiteral("&Помощь"), 174);
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    setTabOrder(EditNum, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, HelpBtn);

    // The guarded pointer turns null if the data module is destroyed first; help then falls
    // through to the help file, as it does when the module returns false.
    HelpCommand = [this, Module = QPointer<TDataModule>(DataModule)](int, const QString& Keyword) {
        if (Module && Module->Help(HelpCommandTopic, Keyword))
            return;
        try {
            ShowHelpKeyword(StartupText::HelpFile, Keyword);
        } catch (const ETerravox& E) {
            UiServices().MessageBox(this, E.Message(), StartupText::AppTitle, TMsgIcon::Error,
                                    TMsgButtons::Ok);
        }
    };

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        try {
            OKBtnClick();
        } catch (...) {
            // An exception must not escape a slot into Qt's event loop, so it is reported here and
            // the dialog stays open.
            ReportException(std::current_exception());
        }
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
}

void TEditNameDlg::OKBtnClick() {
    // Clears an Accepted left from an earlier run without closing the dialog, so a throw below
    // cannot leave it standing.
    setResult(QDialog::Rejected);
    // Only the empty text is refused: a blank is a name. Any other is read as its column takes it.
    if (EditNum->text().isEmpty())
        throw ETerravox(PointNameText::EmptyName);
    const QString name = EditNum->text();
    // Called only for its exception: the result is dropped. "  " skips the rule, " a" does not.
    if (!std::all_of(name.cbegin(), name.cend(), [](QChar C) { return C == QLatin1Char(' '); }))
        ReadPointName(TFieldDecl{EditNum->objectName(), QStringLiteral("TMyPoint.Num"), PointNameText::Frame, NameRule, {}},
                      NameRule, name);
    accept();
}

void TEditNameDlg::HelpBtnClick() {
    if (HelpCommand)
        HelpCommand(HelpCommandTopic, PointNameText::HelpKeyword);
}

void TEditNameDlg::showEvent(QShowEvent* Event) {
    // Repeated at each show: a 1920x1040 area at the origin gives (959,519) - (128,52) =
    // (831,467).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(Event);
    if (EditNum->isEnabled() && EditNum->isVisibleTo(this))
        EditNum->setFocus();
}
