/*
 * Checks how an exception that leaves a click handler, a timer or a worker thread becomes an error
 * report, and what that report shows, saves and copies. The first tests send events through
 * NotifyReporting, which offers the exception to a hook and otherwise opens a modal dialog, or a
 * plain message box if a report is already open. Since the modal loop blocks the test, a
 * zero-interval timer has to be armed beforehand to inspect the dialog and close it. The later
 * tests call the text functions directly or prepare a dialog without running it modally. The hook
 * and the user interface services are shared by the whole program, so the fixtures install them
 * for one test at a time.
 */
#include "core/Errors.h"
#include "frame/ExceptionDialog.h"
#include "frame/TerravoxApplication.h"
#include "platform/AddressSanitizer.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#if defined(TERRAVOX_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Keeps what the save dialog was offered, which the shared scripted services do not.
class TFakeReportUi : public IUiServices {
public:
    QStringList Messages;
    // The path that the save dialog returns; left empty, it stands for a cancelled dialog.
    QString SaveAnswer;
    QString AskedFilter;
    QString AskedName;

    // Answers at once, so a plain box raised in a test is recorded and cannot block it.
    TMsgResult MessageBox(QWidget*, const QString& Text, const QString&, TMsgIcon, TMsgButtons) override {
        Messages << Text;
        return TMsgResult::Ok;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString& FileName, const QString& Filter) override {
        AskedFilter = Filter;
        AskedName = FileName;
        return SaveAnswer;
    }
    bool OpenUrl(const QUrl&) override { return true; }
};

class ExceptionDialogTest : public ::testing::Test {
protected:
    // The hook is global and may hold references to locals of the test that set it, so it is
    // removed after each test.
    void TearDown() override { SetControlExceptionHook({}); }

    // Runs Inspect on the report once its modal loop runs, then closes it.
    void WhenReportOpens(std::function<void(TExceptionDialog&)> Inspect) {
        // The timer is reused when a test calls this more than once. Without the disconnect, the
        // earlier callback would run too, with references to variables that may no longer exist.
        QObject::disconnect(&FInspector, &QTimer::timeout, nullptr, nullptr);
        // A zero interval fires as soon as an event loop runs, which here is the loop of the
        // report itself.
        FInspector.setInterval(0);
        QObject::connect(&FInspector, &QTimer::timeout, [this, Inspect] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<TExceptionDialog*>(w); dialog && dialog->isVisible()) {
                    ++FReportsSeen;
                    // Stopped before Inspect, because Inspect may cause further events, such as a
                    // second failing click, and the same report must not be counted twice.
                    FInspector.stop();
                    Inspect(*dialog);
                    // Ends the modal loop; without it the call that raised the report would not
                    // return.
                    dialog->accept();
                    return;
                }
        });
        FInspector.start();
    }

    // Qt Widgets is built without exception support: frames of its event delivery do not run
    // their destructors while a failure unwinds through them, which leaves a few small blocks
    // behind per failed click. That is the library's, not the report's.
    static void Click(QPushButton& Button) {
#if defined(TERRAVOX_ASAN)
        __lsan::ScopedDisabler unwoundByQt;
#endif
        // The centre of the button, so that the release falls inside it and counts as a click. For
        // the 80 by 24 buttons used here that is (40, 12), which is why the tests resize them.
        const QPointF at(Button.width() / 2.0, Button.height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, Button.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Button.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // The events go through the reporting function, since that is where the handler's
        // exception is caught. Both are needed: the button emits clicked on the release that
        // follows a press.
        NotifyReporting(*qApp, &Button, &press);
        NotifyReporting(*qApp, &Button, &release);
    }

    TFakeReportUi FUi;
    // Declared after FUi, so the scope ends before the object it refers to is destroyed.
    TUiServicesScope FUiScope{FUi};
    QTimer FInspector;
    int FReportsSeen = 0;
};

QString LabelOf(TExceptionDialog& Dialog) {
    // The label is found by its object name, so renaming it in the dialog makes this lookup return
    // null.
    return Dialog.findChild<QLabel*>(QStringLiteral("LabelText"))->text();
}

// A failure in a click handler and one in a timer both reach the report, with the stack of
// the throw and the system part.
TEST_F(ExceptionDialogTest, HandlerFailureOpensReportWithMessageAndStack) {
    struct TCase {
        const char* Name;
        std::function<void()> Trigger;
    };
    QPushButton button;
    button.resize(80, 24);
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw EConvertError(QStringLiteral("Неверное число")); });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] { throw EConvertError(QStringLiteral("Неверное число")); });
    const TCase cases[] = {
        {"click", [&] { Click(button); }},
        {"timer",
         [&] {
             // The one-hour interval keeps the timer from firing by itself, while starting it
             // gives it a valid id. The tick is then delivered by hand with that id, because
             // QTimer ignores events with another one.
             timer.start(3600 * 1000);
             QTimerEvent tick(timer.timerId());
             NotifyReporting(*qApp, &timer, &tick);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString label, details;
        FReportsSeen = 0;
        // The texts are copied out while the dialog is open and checked after the trigger has
        // returned.
        WhenReportOpens([&](TExceptionDialog& dialog) {
            label = LabelOf(dialog);
            details = dialog.Details();
        });
        c.Trigger();
        ASSERT_EQ(FReportsSeen, 1);
        // The message was thrown without a full stop; the report adds one.
        EXPECT_EQ(label, QStringLiteral("Неверное число."));
        for (const char* expected :
             {"Класс исключения: EConvertError.", "Текст исключения:\nНеверное число.",
              "Адрес исключения: ", "Стек вызова, создан ", "libQt6Core.so", "Операционная система: Linux ",
              "Процессор: ", "Память: ", "Монитор: ", "Список загруженных модулей:"})
            EXPECT_TRUE(details.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                       << details.toStdString();
        // The flag must be down again once the report is closed, or the next failure would be
        // treated as a second one.
        EXPECT_FALSE(ExceptionShowing());
    }
}

TEST_F(ExceptionDialogTest, ExceptionWithoutMessageShowsItsType) {
    QPushButton button;
    button.resize(80, 24);
    // An int carries no message, so the name of its type takes the place of the label text, and
    // the details go from the class line straight to the address.
    QObject::connect(&button, &QPushButton::clicked, [] { throw 42; });
    QString label, details;
    WhenReportOpens([&](TExceptionDialog& dialog) {
        label = LabelOf(dialog);
        details = dialog.Details();
    });
    Click(button);
    EXPECT_EQ(label, QStringLiteral("int"));
    EXPECT_TRUE(details.startsWith(QStringLiteral("Класс исключения: int.\nАдрес исключения: ")));
    EXPECT_FALSE(details.contains(QStringLiteral("Текст исключения:")));
}

TEST_F(ExceptionDialogTest, SecondFailureWhileReportOpenGetsPlainBox) {
    QPushButton first, second;
    first.resize(80, 24);
    second.resize(80, 24);
    QObject::connect(&first, &QPushButton::clicked,
                     [] { throw EMathError(QStringLiteral("Деление на ноль")); });
    QObject::connect(&second, &QPushButton::clicked, [] { throw EInOutError(QStringLiteral("Файл занят")); });
    // The second button is clicked from inside the first report's modal loop, so its failure
    // arrives while a report is showing.
    WhenReportOpens([&](TExceptionDialog&) { Click(second); });
    Click(first);
    EXPECT_EQ(FReportsSeen, 1);
    EXPECT_EQ(FUi.Messages, QStringList{QStringLiteral("Файл занят.")});
}

TEST_F(ExceptionDialogTest, HookTakesExceptionsItHandles) {
    QStringList hooked;
    SetControlExceptionHook([&](const std::exception_ptr& E) {
        try {
            // Rethrowing is the way to learn the type behind an exception_ptr. Returning true
            // keeps the report closed; false leaves the exception to it.
            std::rethrow_exception(E);
        } catch (const EConvertError& e) {
            hooked << e.Message();
            return true;
        } catch (...) {
            return false;
        }
    });
    QPushButton button;
    button.resize(80, 24);
    QObject::connect(&button, &QPushButton::clicked, [] { throw EConvertError(QStringLiteral("Пусто")); });
    // No report is expected, but the inspector is armed anyway: a report opened by mistake would
    // be closed and counted instead of blocking the test.
    WhenReportOpens([](TExceptionDialog&) {});
    Click(button);
    EXPECT_EQ(FReportsSeen, 0);
    EXPECT_EQ(hooked, QStringList{QStringLiteral("Пусто")});
}

TEST_F(ExceptionDialogTest, WorkerThreadFailureIsReportedOnTheInterfaceThread) {
    std::thread worker([] {
        try {
            throw EInOutError(QStringLiteral("Сервер не отвечает"));
        } catch (...) {
            ReportThreadException(std::current_exception(), QStringLiteral("Проверка обновлений"));
        }
    });
    // The worker ends before any event is processed, so ReportThreadException must not wait for
    // the report to be shown. The report opens later, in processEvents on this thread.
    worker.join();
    QString details;
    // This must come before processEvents, which does not return until the modal report has been
    // closed.
    WhenReportOpens([&](TExceptionDialog& dialog) { details = dialog.Details(); });
    QCoreApplication::processEvents();
    ASSERT_EQ(FReportsSeen, 1);
    EXPECT_TRUE(details.contains(
        QStringLiteral("Текст исключения:\nСервер не отвечает.\nПоток: Проверка обновлений.")));
    EXPECT_TRUE(details.contains(QStringLiteral("Стек вызова, создан ")));
}

// The label is trimmed, its line breaks become \n, and it gets a full stop unless it ends in "!"
// or "?": "  Готово.  " becomes "Готово.", and "Продолжить?" stays as it is. An empty message
// keeps an empty label but leaves a lone "." in the details.
TEST(ExceptionDialogText, LabelAndTextLines) {
    struct TCase {
        QString Message;
        QString Label;
        QStringList Lines; // the head of the details after the class line, up to the address
    };
    // Text after this marker is a script stack. It is left out of the label and moves to its own
    // block ahead of the message, closed by an empty line.
    const QString marker = QStringLiteral("@KivaExceptionStack@");
    const TCase cases[] = {
        {QStringLiteral("Нет таблицы"),
         QStringLiteral("Нет таблицы."),
         {QStringLiteral("Текст исключения:"), QStringLiteral("Нет таблицы.")}},
        {QString(), QString(), {QStringLiteral("Текст исключения:"), QStringLiteral(".")}},
        {QStringLiteral("  Готово.  "),
         QStringLiteral("Готово."),
         {QStringLiteral("Текст исключения:"), QStringLiteral("Готово.")}},
        {QStringLiteral("Необходимо указать слой кварталов!"),
         QStringLiteral("Необходимо указать слой кварталов!"),
         {QStringLiteral("Текст исключения:"), QStringLiteral("Необходимо указать слой кварталов!")}},
        {QStringLiteral("Продолжить?"),
         QStringLiteral("Продолжить?"),
         {QStringLiteral("Текст исключения:"), QStringLiteral("Продолжить?")}},
        {QStringLiteral("Первая\r\nвторая\rтретья"),
         QStringLiteral("Первая\nвторая\nтретья."),
         {QStringLiteral("Текст исключения:"), QStringLiteral("Первая"), QStringLiteral("вторая"),
          QStringLiteral("третья.")}},
        {QStringLiteral("Ошибка скрипта") + marker + QStringLiteral("main.kiv: 12"),
         QStringLiteral("Ошибка скрипта."),
         {QStringLiteral("Стэк вызова KIVA:"), QStringLiteral("main.kiv: 12"), QString(),
          QStringLiteral("Текст исключения:"), QStringLiteral("Ошибка скрипта.")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        EXPECT_EQ(ReportLabelText(c.Message), c.Label);
        TExceptionInfo info{QStringLiteral("ETerravox"), true, c.Message, {}, {}};
        const QStringList lines = ReportHeadLines(info);
        // The three further lines are the class line at the start and the address and dash lines
        // at the end.
        ASSERT_EQ(lines.size(), c.Lines.size() + 3);
        EXPECT_EQ(lines.first(), QStringLiteral("Класс исключения: ETerravox."));
        EXPECT_EQ(lines.mid(1, c.Lines.size()), c.Lines);
        // With an empty stack there is no address to show, so it is printed as sixteen zeros.
        EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("Адрес исключения: 0000000000000000."));
        EXPECT_EQ(lines.last(), QString(78, QLatin1Char('-')));
    }
    TExceptionInfo threaded{
        QStringLiteral("ETerravox"), true, QStringLiteral("x"), {}, QStringLiteral("Обновление")};
    EXPECT_EQ(ReportHeadLines(threaded).at(3), QStringLiteral("Поток: Обновление."));
}

TEST(ExceptionDialogText, FocusedControlChainEndsAtItsWindow) {
    QWidget form;
    form.setObjectName(QStringLiteral("FormMP"));
    auto* page = new QWidget(&form);
    page->setObjectName(QStringLiteral("PageTitle"));
    auto* edit = new QPlainTextEdit(page);
    edit->setObjectName(QStringLiteral("MemoNote"));
    // The chain starts at the control passed in and climbs through the parents, giving class and
    // object name for each. The comparison runs to the end of the list, so this block must also be
    // the last.
    const QStringList lines = SystemReportLines({}, edit);
    const qsizetype at = lines.indexOf(QStringLiteral("Иерархия активных элементов управления:"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(
        lines.mid(at + 1),
        (QStringList{QStringLiteral("QPlainTextEdit \"MemoNote\""), QStringLiteral("QWidget \"PageTitle\""),
                     QStringLiteral("QWidget \"FormMP\""), QString(78, QLatin1Char('-'))}));
    EXPECT_FALSE(lines.first().startsWith(QStringLiteral("Стек вызова"))); // no stack, no stack block
}

// Two separate functions give the two throws different addresses, which the stack test relies on.
[[noreturn]] void ThrowFirst() {
    throw ETerravox(QStringLiteral("первая"));
}
[[noreturn]] void ThrowSecond() {
    throw ETerravox(QStringLiteral("вторая"));
}

// A failure handled later, after other exceptions came and went, keeps the stack of its
// own throw.
TEST(ExceptionDialogStack, StackBelongsToItsOwnThrow) {
    std::exception_ptr first, second;
    try {
        ThrowFirst();
    } catch (...) {
        first = std::current_exception();
    }
    try {
        ThrowSecond();
    } catch (...) {
        second = std::current_exception();
    }
    // Both exceptions are described only after the second was caught. A stack kept in one shared
    // place would by then hold the second throw for both.
    const TExceptionInfo a = DescribeException(first), b = DescribeException(second);
    ASSERT_FALSE(a.Stack.IsEmpty());
    ASSERT_FALSE(b.Stack.IsEmpty());
    EXPECT_EQ(a.Message, QStringLiteral("первая"));
    EXPECT_NE(a.Stack.Frames.front(), b.Stack.Frames.front());
    // Both functions are called from the same test body, so the depth is equal and the frames
    // differ at the top.
    EXPECT_EQ(a.Stack.Frames.size(), b.Stack.Frames.size());
}

// The dialog is filled by Prepare and never run modally, so the tests can press its buttons
// directly. The real stack in FInfo makes the details long enough for the height test.
class ExceptionDialogForm : public ::testing::Test {
protected:
    void SetUp() override {
        FInfo = {
            QStringLiteral("EInOutError"), true, QStringLiteral("Нет доступа к файлу"), CurrentStack(), {}};
        FDialog.Prepare(FInfo, nullptr);
    }
    template <typename T> T* Child(const char* Name) {
        // Returns null when no child has both this name and this type.
        return FDialog.findChild<T*>(QString::fromLatin1(Name));
    }

    TFakeReportUi FUi;
    TUiServicesScope FUiScope{FUi};
    TExceptionInfo FInfo;
    TExceptionDialog FDialog;
    QTemporaryDir FDir;
};

TEST_F(ExceptionDialogForm, SaveWritesDetailsUnderDefaultName) {
    FUi.SaveAnswer = FDir.filePath(QStringLiteral("terravox_error.txt"));
    Child<QPushButton>("ButtonSaveMess")->click();
    // The dialog is offered a bare file name without a folder; the path written to is the one it
    // answers with.
    EXPECT_EQ(FUi.AskedName, QStringLiteral("terravox_error.txt"));
    EXPECT_EQ(FUi.AskedFilter, QStringLiteral("Текстовые файлы (*.txt)"));
    QFile file(FUi.SaveAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    // The file is read as UTF-8 and must hold exactly the details plus one line break.
    EXPECT_EQ(saved, FDialog.Details() + '\n');
    EXPECT_FALSE(saved.contains(QStringLiteral("Нет доступа к файлу.\n\n"))); // the label is not saved

    FUi.SaveAnswer.clear(); // cancelled: nothing written, nothing raised
    EXPECT_NO_THROW(FDialog.ButtonSaveMessClick());
    FUi.SaveAnswer = FDir.filePath(QStringLiteral("нет/terravox_error.txt"));
    // The folder in this path does not exist, so the file cannot be opened. The method is called
    // directly here, so the exception reaches the check without passing through Qt's event
    // delivery.
    EXPECT_THROW(FDialog.ButtonSaveMessClick(), EInOutError);
}

TEST_F(ExceptionDialogForm, CopyPutsTextOnClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared first, so text left by an earlier copy cannot satisfy the check.
    clipboard->clear();
    Child<QPushButton>("ButtonCopyMess")->click();
    EXPECT_EQ(clipboard->text(), FDialog.Details());

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&FDialog, &copy);
    // The key copies more than the button does: the label text and an empty line come before the
    // details.
    EXPECT_EQ(clipboard->text(), QStringLiteral("Нет доступа к файлу.\n\n") + FDialog.Details());
}

TEST_F(ExceptionDialogForm, DetailsToggleCaptionAndHeight) {
    auto* toggle = Child<QPushButton>("ButtonAdditional");
    auto* panel = Child<QWidget>("GPanel5");
    EXPECT_EQ(toggle->text(), QStringLiteral("По&дробнее >>"));
    // The dialog is never shown in this test, so isVisible would be false in both states; isHidden
    // tells whether the group itself was hidden.
    EXPECT_TRUE(Child<QGroupBox>("GroupBoxAdditional")->isHidden());
    EXPECT_EQ(FDialog.height(), panel->height());

    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("<< По&дробнее"));
    EXPECT_FALSE(Child<QGroupBox>("GroupBoxAdditional")->isHidden());
    // The report runs to far more lines than fit: the details stop at 350 pixels.
    EXPECT_EQ(FDialog.height(), panel->height() + 350);
    EXPECT_GE(FDialog.width(), 504);

    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("По&дробнее >>"));
    // Closing the details must give back the full height, so that the window is again exactly as
    // tall as its panel.
    EXPECT_EQ(FDialog.height(), panel->height());
}

TEST_F(ExceptionDialogForm, Screenshot) {
    FDialog.SetDetailsVisible(true);
    // Shown without a modal loop, then events are processed once so that the window is laid out
    // and painted before it is captured.
    FDialog.show();
    QApplication::processEvents();
    const QImage shot = FDialog.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The picture goes next to the test program, and a failed write fails the test.
    EXPECT_TRUE(shot.save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ExceptionDialog.png"))));
    FDialog.hide();
}

} // namespace
