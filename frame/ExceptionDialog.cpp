/*
 * Turns a caught exception into a readable report and shows it in a dialog with a short message
 * and expandable details. DescribeException extracts type, text, stack and thread;
 * ShowExceptionReport passes the result to the dialog's Prepare and runs it modally. The details
 * are a list of lines, the exception's own first and then the system, module and focus data, which
 * the memo, the clipboard and the saved file all take from FDetails. The system data comes from
 * uname, /proc, os-release and the dynamic loader, so a source that cannot be read leaves a blank
 * or zero in its line.
 */
#include "ExceptionDialog.h"
#include "core/Errors.h"
#include "core/SafeFile.h"
#include "core/ProgramText.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cxxabi.h>
#include <link.h>
#include <sys/utsname.h>
#include <typeinfo>

namespace {

// A script engine may append this marker and its own call stack to a message.
const QString StackMarker = QStringLiteral("@KivaExceptionStack@");
// Closes each section of the report, so that sections left out for lack of data leave no stray
// rule behind.
const QString Separator = QString(78, QLatin1Char('-'));

// Raised by ShowExceptionReport for as long as its dialog exists, and read through
// ExceptionShowing.
bool GExceptionShowing = false;

// The pair must be replaced first. Otherwise "a\r\nb" would turn into "a\n\nb", with an empty line
// that was not there.
QString UnixBreaks(QString Text) {
    Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

QString TrimRight(const QString& Text) {
    qsizetype end = Text.size();
    while (end > 0 && Text.at(end - 1).isSpace())
        --end;
    return Text.left(end);
}

// A sentence that already ends with its own mark ("…кварталов!") gets no second one.
QString WithFullStop(const QString& Text) {
    for (const QChar mark : {QChar(u'.'), QChar(u'!'), QChar(u'?'), QChar(u'\u2026')})
        if (Text.endsWith(mark))
            return Text;
    return Text + QLatin1Char('.');
}

// Splits the script stack off Message; the block for the details goes to ScriptLines.
QString ExtractScriptStack(QString Message, QStringList* ScriptLines) {
    // The line breaks are unified before the search, so both the message and the stack can later
    // be split at '\n'.
    Message = UnixBreaks(Message);
    const qsizetype at = Message.indexOf(StackMarker);
    if (at >= 0) {
        QString stack = Message.mid(at + StackMarker.size());
        // The first marker divides message from stack. Further ones, left when a message was
        // wrapped more than once, are dropped from the stack text.
        stack.remove(StackMarker);
        Message.truncate(at);
        // A null ScriptLines means that just the message is wanted. Without a marker the list is
        // left as the caller passed it.
        if (ScriptLines) {
            QStringList lines =
                UnixBreaks(QStringLiteral("Стэк вызова KIVA:\n") + stack + QStringLiteral("\n\n"))
                    .split('\n');
            // For a stack of "f1\nf2" the split gives the heading, f1, f2 and two empty strings.
            // Dropping one leaves a single blank line between the stack and what follows.
            lines.removeLast(); // after the final line break
            *ScriptLines = lines;
        }
    }
    return Message.trimmed();
}

// A file that cannot be opened reads as empty text, so the callers need no error handling: FieldOf
// then finds nothing.
QString ReadTextFile(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// "key : value" or KEY=value lines of the kernel's and the distribution's files.
QString FieldOf(const QString& Text, const QString& Key, QChar Delimiter) {
    for (const QString& line : Text.split('\n')) {
        // Splits at the first delimiter, so a value may contain more of them. Lines without one,
        // or starting with one, are skipped.
        const qsizetype at = line.indexOf(Delimiter);
        // Trimming is needed because /proc/cpuinfo pads its keys with tabs, as in "model name\t:
        // ...". The first matching line wins.
        if (at > 0 && line.left(at).trimmed() == Key) {
            QString value = line.mid(at + 1).trimmed();
            // PRETTY_NAME="Debian" gives Debian. The length test keeps a value that is a lone
            // quote from being taken for a quoted pair.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

QString OperatingSystemLine() {
    // Cleared beforehand, so that the fields are empty strings if uname fails.
    utsname names{};
    uname(&names);
    QString distribution =
        FieldOf(ReadTextFile(QStringLiteral("/etc/os-release")), QStringLiteral("PRETTY_NAME"), '=');
    if (distribution.isEmpty())
        distribution =
            FieldOf(ReadTextFile(QStringLiteral("/usr/lib/os-release")), QStringLiteral("PRETTY_NAME"), '=');
    // The five values go into one arg() call, which fills the places in a single pass, so a "%1"
    // inside a value would not be replaced again.
    return QStringLiteral("Операционная система: %1 %2, Версия: %3, Сборка: \"%4\", %5.")
        .arg(QString::fromLocal8Bit(names.sysname), distribution, QString::fromLocal8Bit(names.release),
             QString::fromLocal8Bit(names.version), QString::fromLocal8Bit(names.machine));
}

QString ProcessorLine() {
    // The first processor's block describes them all.
    const QString all = ReadTextFile(QStringLiteral("/proc/cpuinfo"));
    // Blocks are separated by an empty line. If there is none, indexOf gives -1 and left(-1)
    // returns the whole text.
    const QString first = all.left(all.indexOf(QLatin1String("\n\n")));
    // Split into words so that contains() below compares whole flags. In the raw text "lm" would
    // also be found inside "lahf_lm".
    const QStringList flags = FieldOf(first, QStringLiteral("flags"), ':').split(' ', Qt::SkipEmptyParts);
    // The frequency is rounded, so "2399.998" is shown as 2400. Keys a processor does not report
    // give empty names and 0 MHz.
    QString line = QStringLiteral("Процессор: %1, %2, %3 MHz.")
                       .arg(FieldOf(first, QStringLiteral("vendor_id"), ':'),
                            FieldOf(first, QStringLiteral("model name"), ':'))
                       .arg(qRound(FieldOf(first, QStringLiteral("cpu MHz"), ':').toDouble()));
    if (FieldOf(first, QStringLiteral("fdiv_bug"), ':') == QLatin1String("yes"))
        line += QStringLiteral(" [FDIV Bug]");
    // The extended set is tested first, since a processor with it normally lists the basic one too
    // and just one of the two is to be named. The 3DNow! test below follows the same order.
    if (flags.contains(QLatin1String("mmxext")))
        line += QStringLiteral(" MMXex");
    else if (flags.contains(QLatin1String("mmx")))
        line += QStringLiteral(" MMX");
    if (flags.contains(QLatin1String("3dnowext")))
        line += QStringLiteral(" 3DNow!ex");
    else if (flags.contains(QLatin1String("3dnow")))
        line += QStringLiteral(" 3DNow!");
    // A program built with 8-byte pointers proves a 64-bit processor by running, even where there
    // is no flags line to look in.
    if (flags.contains(QLatin1String("lm")) || sizeof(void*) == 8)
        line += QStringLiteral(" 64 bits");
    if (flags.contains(QLatin1String("nx")))
        line += QStringLiteral(" DEP");
    return line;
}

QString MemoryLine() {
    const QString info = ReadTextFile(QStringLiteral("/proc/meminfo"));
    // Values look like "16384000 kB": the part before the space is taken and divided by 1024,
    // giving 16000. A missing key gives 0.
    const auto megabytes = [&](const QString& Key) {
        return FieldOf(info, Key, ':').section(' ', 0, 0).toLongLong() / 1024;
    };
    // Zero here also stands for a missing MemAvailable line; MemFree is then used instead.
    long long available = megabytes(QStringLiteral("MemAvailable"));
    if (available == 0)
        available = megabytes(QStringLiteral("MemFree"));
    return QStringLiteral("Память: %1; свободно %2.")
        .arg(megabytes(QStringLiteral("MemTotal")))
        .arg(available);
}

QString MonitorLine() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QStringLiteral("Монитор: 0x0 пикселей, 0 bpp.");
    return QStringLiteral("Монитор: %1x%2 пикселей, %3 bpp.")
        .arg(screen->size().width())
        .arg(screen->size().height())
        .arg(screen->depth());
}

// Start is the address of the module's lowest loaded segment, by which the list is sorted and
// which the report prints.
struct TModule {
    quintptr Start;
    QString Path;
};

// Callback for dl_iterate_phdr, called once per loaded object. Data is the QList<TModule> passed
// by ModuleLines and must be exactly that type, as the cast is not checked.
int CollectModule(dl_phdr_info* Info, size_t, void* Data) {
    // The highest address serves as "no loadable segment yet" and becomes 0 if none turns up. A
    // program linked to a fixed address has a load offset of 0 and, say, a lowest segment at
    // 0x400000, so adding the two gives the true start in either case.
    ElfW(Addr) lowest = ~ElfW(Addr)(0);
    for (int i = 0; i < Info->dlpi_phnum; ++i)
        if (Info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min(lowest, Info->dlpi_phdr[i].p_vaddr);
    if (lowest == ~ElfW(Addr)(0))
        lowest = 0;
    // The loader reports the main program with an empty name, which is replaced by the path of the
    // executable.
    const QString name = QString::fromLocal8Bit(Info->dlpi_name ? Info->dlpi_name : "");
    static_cast<QList<TModule>*>(Data)->append(
        {static_cast<quintptr>(Info->dlpi_addr + lowest),
         name.isEmpty() ? QCoreApplication::applicationFilePath() : name});
    // Zero tells dl_iterate_phdr to go on; any other value would end the walk after this module.
    return 0;
}

// Shared objects carry their version in the file name ("libQt6Core.so.6.4.2").
QString ModuleVersion(const TModule& Module, bool IsProgram) {
    if (IsProgram)
        return QStringLiteral(TERRAVOX_FILE_VERSION);
    // The loaded path is often a link such as libQt6Core.so.6. Resolving it leads to the file with
    // the full number, and the text after ".so." is the version. Names without that part, or
    // modules without a file on disk, get the placeholder.
    const QFileInfo file(Module.Path);
    const QString real = QFileInfo(file.canonicalFilePath()).fileName();
    const qsizetype at = real.indexOf(QLatin1String(".so."));
    return at >= 0 ? real.mid(at + 4) : QStringLiteral("(нет версии)");
}

QStringList ModuleLines() {
    QList<TModule> modules;
    dl_iterate_phdr(CollectModule, &modules);
    if (modules.isEmpty())
        return {};
    // The loader lists the program itself first, so its path must be taken before the sort by
    // address moves it.
    const QString program = modules.first().Path;
    std::sort(modules.begin(), modules.end(),
              [](const TModule& A, const TModule& B) { return A.Start < B.Start; });
    QStringList lines{QStringLiteral("Список загруженных модулей:")};
    for (const TModule& module : modules) {
        lines << QStringLiteral("[%1] %2").arg(module.Start, 16, 16, QLatin1Char('0')).arg(module.Path);
        // The 19 spaces match the "[", 16 digits, "]" and space of the line above, so the version
        // stands right under the path.
        lines << QString(19, QLatin1Char(' ')) + ModuleVersion(module, module.Path == program);
    }
    lines << Separator;
    return lines;
}

} // namespace

void ShowPlainError(const QString& Text) {
    UiServices().MessageBox(nullptr, Text, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

bool ExceptionShowing() {
    return GExceptionShowing;
}

// A null pointer gives an info with its default values. Call this on the thread that caught the
// exception, since the thread name is taken from the calling one. The handlers below are tried in
// order, so the more specific must stay above the general.
TExceptionInfo DescribeException(const std::exception_ptr& E) {
    TExceptionInfo info;
    if (!E)
        return info;
    // Rethrowing an exception_ptr does not pass the throw hook, so the recorded stack stays.
    try {
        std::rethrow_exception(E);
    } catch (const ETerravox& x) {
        info.ClassName = DemangledName(typeid(x).name());
        info.HasMessage = true;
        info.Message = x.Message();
        // dynamic_cast to const void* yields the address of the complete object, whichever base
        // class the reference has, so the stack is looked up by the object that was thrown.
        info.Stack = ThrowStackFor(dynamic_cast<const void*>(&x));
    } catch (const std::exception& x) {
        info.ClassName = DemangledName(typeid(x).name());
        info.HasMessage = true;
        info.Message = QString::fromUtf8(x.what());
        info.Stack = ThrowStackFor(dynamic_cast<const void*>(&x));
    } catch (...) {
        // For types outside the two hierarchies, such as a thrown int, the runtime still knows the
        // type but there is no text, so HasMessage is not set. A null type gives "?".
        const std::type_info* type = abi::__cxa_current_exception_type();
        info.ClassName = type ? DemangledName(type->name()) : QStringLiteral("?");
        info.Stack = ThrowStackFor(nullptr);
    }
    // The name is filled in just for threads other than the application's own; ReportHeadLines
    // relies on it being empty there. An unnamed thread is shown by its id in hexadecimal.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        info.ThreadName =
            QThread::currentThread()->objectName().isEmpty()
                ? QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                : QThread::currentThread()->objectName();
    return info;
}

QString ReportLabelText(const QString& Message) {
    const QString text = ExtractScriptStack(Message, nullptr);
    // An empty message stays empty instead of becoming a single full stop.
    return text.isEmpty() ? text : WithFullStop(text);
}

QStringList ReportHeadLines(const TExceptionInfo& Info) {
    QStringList lines{QStringLiteral("Класс исключения: %1.").arg(Info.ClassName)};
    if (Info.HasMessage) {
        QStringList script;
        const QString text = ExtractScriptStack(Info.Message, &script);
        // The text is split so that each list entry is one line, which FitToText counts on when it
        // measures the details. "A\nB" gives "A" and "B.".
        lines << script << QStringLiteral("Текст исключения:") << WithFullStop(TrimRight(text)).split('\n');
    }
    // A report has either the thread or the address of the exception, not both. An empty stack
    // prints the address as sixteen zeros.
    if (!Info.ThreadName.isEmpty())
        lines << QStringLiteral("Поток: %1.").arg(Info.ThreadName);
    else
        lines << QStringLiteral("Адрес исключения: %1.")
                     .arg(Info.Stack.IsEmpty() ? 0 : reinterpret_cast<quintptr>(Info.Stack.Frames.front()),
                          16, 16, QLatin1Char('0'));
    lines << Separator;
    return lines;
}

// The stack and the focus hierarchy are left out when there is nothing to show; the system and
// monitor lines are always there.
QStringList SystemReportLines(const TStackTrace& Stack, const QWidget* FocusedControl) {
    QStringList lines;
    if (!Stack.IsEmpty())
        lines << QStringLiteral("Стек вызова, создан %1.")
                     .arg(QLocale().toString(Stack.Taken, QLocale::ShortFormat))
              << FormatStack(Stack) << Separator;
    lines << OperatingSystemLine() << ProcessorLine() << MemoryLine() << MonitorLine() << Separator;
    lines << ModuleLines();
    if (FocusedControl) {
        lines << QStringLiteral("Иерархия активных элементов управления:");
        // Climbs from the focused control to its window and prints both ends. It stops at the
        // window even if that has a parent, so an edit in a panel of a dialog gives three lines.
        for (const QWidget* w = FocusedControl; w; w = w->isWindow() ? nullptr : w->parentWidget())
            lines << QStringLiteral("%1 \"%2\"")
                         .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
        lines << Separator;
    }
    return lines;
}

// Builds the panel with the message, which is always shown, and below it the group with the
// details, which is hidden at first and takes the spare height when the dialog is enlarged.
TExceptionDialog::TExceptionDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ExceptionDialog"));
    setWindowTitle(StartupText::AppTitle);

    GPanel5 = new QWidget(this);
    GPanel5->setObjectName(QStringLiteral("GPanel5"));
    ImageMain = new QLabel(GPanel5);
    ImageMain->setObjectName(QStringLiteral("ImageMain"));
    ImageMain->setFixedSize(32, 32);
    ImageMain->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    // A label has no double-click signal, so the dialog watches the picture's events in
    // eventFilter.
    ImageMain->installEventFilter(this);
    LabelText = new QLabel(GPanel5);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setWordWrap(true);
    LabelText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ButtonClose = new QPushButton(QStringLiteral("&OK"), GPanel5);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setDefault(true);
    ButtonAdditional = new QPushButton(QStringLiteral("По&дробнее >>"), GPanel5);
    ButtonAdditional->setObjectName(QStringLiteral("ButtonAdditional"));
    ButtonAdditional->setToolTip(QStringLiteral("Показать дополнительную информацию по ошибке"));

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtonClose);
    buttons->addWidget(ButtonAdditional);
    buttons->addStretch();
    auto* top = new QHBoxLayout(GPanel5);
    top->addWidget(ImageMain, 0, Qt::AlignTop);
    top->addWidget(LabelText, 1);
    top->addLayout(buttons);

    GroupBoxAdditional = new QGroupBox(this);
    GroupBoxAdditional->setObjectName(QStringLiteral("GroupBoxAdditional"));
    DetailsMemo = new QPlainTextEdit(GroupBoxAdditional);
    DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DetailsMemo->setMinimumHeight(0);
    // With this policy a right click lists the memo's own actions, here just CopyMessage, in place
    // of the standard edit menu.
    DetailsMemo->setContextMenuPolicy(Qt::ActionsContextMenu);
    CopyMessage = new QAction(QStringLiteral("Копировать весь текст в буфер"), DetailsMemo);
    CopyMessage->setObjectName(QStringLiteral("CopyMessage"));
    DetailsMemo->addAction(CopyMessage);
    ButtonSaveMess = new QPushButton(QStringLiteral("Со&хранить в файл"), GroupBoxAdditional);
    ButtonSaveMess->setObjectName(QStringLiteral("ButtonSaveMess"));
    ButtonCopyMess = new QPushButton(QStringLiteral("С&копировать в буфер"), GroupBoxAdditional);
    ButtonCopyMess->setObjectName(QStringLiteral("ButtonCopyMess"));
    auto* detailButtons = new QHBoxLayout;
    detailButtons->addWidget(ButtonSaveMess);
    detailButtons->addWidget(ButtonCopyMess);
    detailButtons->addStretch();
    auto* details = new QVBoxLayout(GroupBoxAdditional);
    details->addWidget(DetailsMemo, 1);
    details->addLayout(detailButtons);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(GPanel5);
    main->addWidget(GroupBoxAdditional, 1);

    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonAdditional, &QPushButton::clicked, this, &TExceptionDialog::ButtonAdditionalClick);
    connect(ButtonCopyMess, &QPushButton::clicked, this, &TExceptionDialog::ButtonCopyMessClick);
    connect(CopyMessage, &QAction::triggered, this, &TExceptionDialog::ButtonCopyMessClick);
    connect(ButtonSaveMess, &QPushButton::clicked, this, &TExceptionDialog::ButtonSaveMessClick);
    // Must come last: it reads the button's caption and measures the label and the memo, so they
    // all have to exist.
    SetDetailsVisible(false);
}

// Fills the dialog and must run before exec(). The label and FDetails are set before
// SetDetailsVisible, because the fitting at its end measures both. An exception without a message
// shows its class name instead.
void TExceptionDialog::Prepare(const TExceptionInfo& Info, const QWidget* FocusedControl) {
    LabelText->setText(Info.HasMessage ? ReportLabelText(Info.Message) : Info.ClassName);
    FDetails = ReportHeadLines(Info) + SystemReportLines(Info.Stack, FocusedControl);
    DetailsMemo->setPlainText(FDetails.join('\n'));
    SetDetailsVisible(false);
}

QString TExceptionDialog::Details() const {
    return FDetails.join('\n');
}

// Puts one blank line between the message and the details.
QString TExceptionDialog::ReportText() const {
    QString text = LabelText->text();
    if (!text.endsWith('\n'))
        text += '\n';
    return text + '\n' + Details();
}

int TExceptionDialog::LineHeight() const {
    return QFontMetrics(DetailsMemo->font()).height();
}

// Takes the arrows off the caption before adding the new ones, so they do not pile up: "Подробнее
// >>" becomes "Подробнее" and then "<< Подробнее".
void TExceptionDialog::SetDetailsVisible(bool AVisible) {
    FDetailsVisible = AVisible;
    QString caption = ButtonAdditional->text();
    caption.remove('<').remove('>');
    caption = caption.trimmed();
    ButtonAdditional->setText(AVisible ? QStringLiteral("<< ") + caption : caption + QStringLiteral(" >>"));
    GroupBoxAdditional->setVisible(AVisible);
    DetailsMemo->setEnabled(AVisible);
    FitToText();
}

void TExceptionDialog::FitToText() {
    // Before the first layout the label has no useful width yet, so at least 300 is assumed when
    // its wrapped height is asked for.
    const int labelWidth = std::max(LabelText->width(), 300);
    const int labelHeight = LabelText->hasHeightForWidth() ? LabelText->heightForWidth(labelWidth)
                                                           : LabelText->sizeHint().height();
    const int panel = labelHeight + 68;
    GPanel5->setFixedHeight(panel);
    setMinimumWidth(504);
    // Collapsed, the dialog has equal minimum and maximum heights, so it can be resized in width
    // alone, from 504 to 608. A width of 700 left from the expanded state shrinks to 608.
    if (!FDetailsVisible) {
        FCollapsedHeight = panel;
        setMinimumHeight(panel);
        setMaximumHeight(panel);
        setMaximumWidth(608);
        resize(std::max(504, std::min(width(), 608)), panel);
        return;
    }
    // The collapsed limits must be lifted before the resize at the end, or they would cut it
    // short.
    setMaximumWidth(QWIDGETSIZE_MAX);
    const QScreen* screen = this->screen();
    setMaximumHeight(screen ? screen->availableGeometry().height() : QWIDGETSIZE_MAX);
    setMinimumHeight(panel + 137);
    // The details add their line count times the line height plus 60, up to 350. At 16 pixels a
    // line, 5 lines add 140, while 30 lines would need 540 and get 350.
    const int height = panel + std::min(int(FDetails.size()) * LineHeight() + 60, 350);
    const QFontMetrics metrics(DetailsMemo->font());
    // The longest line counts from 385 up to 600 pixels; longer ones are reached by scrolling. A
    // dialog that is already wider keeps its width.
    int longest = 385;
    for (const QString& line : FDetails)
        longest = std::max(longest, std::min(metrics.horizontalAdvance(line), 600));
    resize(std::max(width(), longest), height);
}

void TExceptionDialog::ButtonAdditionalClick() {
    SetDetailsVisible(!FDetailsVisible);
}

// Copies the details alone, unlike CopyReportToClipboard, which puts the message in front.
void TExceptionDialog::ButtonCopyMessClick() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(Details());
}

void TExceptionDialog::ButtonSaveMessClick() {
    const QString name = UiServices().SaveFileName(this, QString(), QStringLiteral("terravox_error.txt"),
                                                   QStringLiteral("Текстовые файлы (*.txt)"));
    // An empty name means the user cancelled the file dialog, and nothing is written.
    if (name.isEmpty())
        return;
    // SaveFileWhole returns the error text, empty on success. A failure is raised as an exception
    // of its own with the file name in it.
    if (const QString error = SaveFileWhole(name, (Details() + '\n').toUtf8()); !error.isEmpty())
        throw EInOutError(QStringLiteral("Невозможно сохранить файл \"%1\": %2").arg(name, error));
}

void TExceptionDialog::CopyReportToClipboard() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ReportText());
    QApplication::beep();
}

void TExceptionDialog::keyPressEvent(QKeyEvent* Event) {
    // A key press arrives here if the focused child did not use it, so copying a selection in the
    // memo remains the memo's own business. Other keys go to QDialog, which handles Enter and Esc.
    if (Event->matches(QKeySequence::Copy)) {
        CopyReportToClipboard();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TExceptionDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    QApplication::beep();
}

bool TExceptionDialog::eventFilter(QObject* Watched, QEvent* Event) {
    // With the button hidden, a double click on the picture is the other way to the details.
    // isHidden() is true for a widget hidden explicitly, not for one whose window is merely not
    // shown yet. The event is still passed on.
    if (Watched == ImageMain && Event->type() == QEvent::MouseButtonDblClick && ButtonAdditional->isHidden())
        ButtonAdditionalClick();
    return QDialog::eventFilter(Watched, Event);
}

void ShowExceptionReport(const TExceptionInfo& Info) {
    // A run watched by a test has nobody to close a modal report: it would hold start-up (and
    // every exit request waiting for it) for good. The report becomes one echoed line instead.
    if (qEnvironmentVariable(UiEchoVariable) == QLatin1String("1")) {
        UiServices().MessageBox(nullptr, Info.HasMessage ? ReportLabelText(Info.Message) : Info.ClassName,
                                StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    // The destructor lowers the flag even if building or running the dialog throws. Being declared
    // before the dialog, it is destroyed after it, so the flag holds until the dialog is gone.
    struct TShowing {
        TShowing() { GExceptionShowing = true; }
        ~TShowing() { GExceptionShowing = false; }
    } showing;
    // Taken before the dialog opens, because the dialog moves the focus to itself and the report
    // should name the control that was in use.
    const QWidget* focused = QApplication::focusWidget();
    TExceptionDialog dialog;
    dialog.Prepare(Info, focused);
    dialog.exec();
}
