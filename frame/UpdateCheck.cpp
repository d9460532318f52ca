/*
 * Checks the update server for a newer version and, if the user agrees, downloads, verifies and
 * opens it. Run loads the transfer module, fetches and parses the page, compares versions and asks
 * the user, then passes the parsed information to Download. Both go through Get, which needs the
 * transfer that Run has just created. IUpdateWindows supplies the information dialog and the
 * progress window, while plain messages go through UiServices. HTTPS is required of the server
 * address, the download address and the address each reply finally came from.
 */
#include "UpdateCheck.h"

#include "core/IniFile.h"
#include "core/SafeFile.h"
#include "widgets/ProgressWindow.h"
#include "widgets/UiServices.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLibrary>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Compared with QUrl::scheme(), which is lower case however the address was typed.
const QString Https = QStringLiteral("https");
constexpr int TransferTimeoutMs = 60000;

QString NotHttpsText(const QUrl& Url) {
    return QStringLiteral("Адрес \"%1\" не защищён: обновления принимаются только по HTTPS.")
        .arg(Url.toDisplayString());
}

// The page's texts are shown as they are, never as markup.
QLabel* PlainLabel(const QString& Text) {
    auto* label = new QLabel(Text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Returns the trimmed text of the first such element, in any letter case and across line breaks:
// "<Version> 1.2 </version>" gives "1.2". The lazy match stops at the nearest closing tag. A
// missing element and an empty one both give an empty string. Tag goes into the pattern unescaped,
// so pass plain words only.
QString TagValue(const QString& Page, const QString& Tag) {
    const QRegularExpression re(QStringLiteral("<%1\\s*>(.*?)</%1\\s*>").arg(Tag),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(Page);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

// A missing or blank setting falls back to the default server, so clearing the value restores it.
QString ReadUpdateServer(const TIniFile& Ini) {
    const QString server = Ini.ReadString(UpdateServerSection, UpdateServerKey, QString()).trimmed();
    return server.isEmpty() ? DefaultUpdateServer : server;
}

void WriteUpdateServer(TIniFile& Ini, const QString& Server) {
    Ini.WriteString(UpdateServerSection, UpdateServerKey, Server);
}

// Version, download address and a 64-digit hexadecimal checksum are required; the other fields may
// stay empty. The scheme of the download address is not judged here but in Download.
std::optional<TUpdateInfo> ParseUpdatePage(const QByteArray& Page, const QUrl& PageUrl) {
    const QString text = QString::fromUtf8(Page);
    TUpdateInfo info;
    info.Product = TagValue(text, QStringLiteral("product"));
    info.Version = TagValue(text, QStringLiteral("version"));
    info.Author = TagValue(text, QStringLiteral("author"));
    info.Email = TagValue(text, QStringLiteral("email"));
    info.ClientSideName = TagValue(text, QStringLiteral("clientsidename"));
    // Lower case lets a page give the digest in capitals and matches what toHex() produces, so
    // Download can compare the strings directly.
    info.Sha256 = TagValue(text, QStringLiteral("sha256")).toLower();
    const QString download = TagValue(text, QStringLiteral("download"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (info.Version.isEmpty() || download.isEmpty() || !hex.match(info.Sha256).hasMatch())
        return std::nullopt;
    // A relative address is taken from the page's own: "setup.exe" means the file beside the page,
    // while a complete address replaces it entirely.
    info.Download = PageUrl.resolved(QUrl(download));
    if (!info.Download.isValid())
        return std::nullopt;
    return info;
}

// Compares part by part as numbers, so 1.10 is newer than 1.9, and missing parts count as zero, so
// 1.2 equals 1.2.0. The result is -1, 0 or 1 as A is older, equal or newer. An empty string, an
// empty part as in "1..2", or a letter anywhere gives nullopt.
std::optional<int> CompareVersions(const QString& A, const QString& B) {
    const QStringList a = A.trimmed().split(QLatin1Char('.'));
    const QStringList b = B.trimmed().split(QLatin1Char('.'));
    // Nine digits at most keep each part within int: 999999999 fits, while ten digits might not,
    // and toInt would then return 0.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    for (const QStringList* parts : {&a, &b})
        for (const QString& p : *parts)
            if (!number.match(p).hasMatch())
                return std::nullopt;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a[i].toInt() : 0;
        const int y = i < b.size() ? b[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Whole kilobytes, rounded down: 1536 bytes show as 1. Negative counts, which Qt uses for an
// unknown size, show as 0.
QString DownloadCaption(qint64 Downloaded, qint64 Total) {
    return QStringLiteral("Производится загрузка обновления... (%1Кб из %2Кб)")
        .arg(std::max<qint64>(Downloaded, 0) / 1024)
        .arg(std::max<qint64>(Total, 0) / 1024);
}

// The page's own name for the file wins over the last part of the download address. An empty
// result means no acceptable name, and Download refuses to go on with it.
QString DownloadFileName(const TUpdateInfo& Info) {
    const QString name = Info.ClientSideName.isEmpty() ? Info.Download.fileName() : Info.ClientSideName;
    // Only a bare name: nothing the server says may place the file elsewhere.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return name;
}

// --- The widgets

TUpdateWindows::TUpdateWindows() = default;
// Defined here, where TrfmProgress is a complete type, because the unique_ptr must be able to
// delete it.
TUpdateWindows::~TUpdateWindows() = default;

// AutoCheck is both input and output: it sets the box at first and takes its final state even when
// the dialog is cancelled.
bool TUpdateWindows::ShowUpdateInfo(const TUpdateInfo& Info, bool& AutoCheck) {
    TUpdateInfoDialog dialog(Info, AutoCheck);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    AutoCheck = dialog.AutoCheck();
    return accepted;
}

void TUpdateWindows::BeginProgress(const QString& Caption) {
    FProgress = std::make_unique<TrfmProgress>();
    FProgress->CancelMode = 1;
    // Nothing else is started from the windows while the download runs.
    FProgress->setWindowModality(Qt::ApplicationModal);
    FProgress->setWindowTitle(Caption);
    FProgress->show();
}

// Returns false once the user has cancelled, which Download passes on to stop the transfer. With
// no progress window there is nobody to cancel, so the answer is true.
bool TUpdateWindows::Progress(const QString& Caption, qint64 Downloaded, qint64 Total) {
    if (!FProgress)
        return true;
    constexpr qint64 most = std::numeric_limits<int>::max();
    FProgress->setWindowTitle(Caption);
    // The bar takes int, so larger sizes are held at 2147483647 and a negative total becomes 0.
    // The maximum is set before the value because a progress bar ignores a value outside its
    // range.
    FProgress->pbMain->setMaximum(static_cast<int>(std::clamp<qint64>(Total, 0, most)));
    FProgress->pbMain->setValue(static_cast<int>(std::clamp<qint64>(Downloaded, 0, most)));
    return !FProgress->Cancelled;
}

void TUpdateWindows::EndProgress() {
    if (FProgress)
        FProgress->close();
    FProgress.reset();
}

// The check box is created without a parent; adding it to the dialog's layout below makes the
// dialog its owner.
TUpdateInfoDialog::TUpdateInfoDialog(const TUpdateInfo& Info, bool AutoCheck, QWidget* Parent)
    : QDialog(Parent),
      FAutoCheck(new QCheckBox(QStringLiteral("Автоматически проверять наличие обновлений в дальнейшем"))) {
    setObjectName(QStringLiteral("UpdateInfoDialog"));
    setWindowTitle(Info.Product.isEmpty() ? ProductCaption : Info.Product);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Версия:"), PlainLabel(Info.Version));
    if (!Info.Author.isEmpty())
        form->addRow(QStringLiteral("Автор:"), PlainLabel(Info.Author));
    if (!Info.Email.isEmpty())
        form->addRow(QStringLiteral("E-mail:"), PlainLabel(Info.Email));
    // Shows the name the file will be saved under, from the same function Download uses, so the
    // two cannot differ.
    form->addRow(QStringLiteral("Файл:"), PlainLabel(DownloadFileName(Info)));
    FAutoCheck->setObjectName(QStringLiteral("CheckBoxAutoUpdate"));
    FAutoCheck->setChecked(AutoCheck);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("Обновить сейчас"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(FAutoCheck);
    layout->addWidget(buttons);
}

bool TUpdateInfoDialog::AutoCheck() const {
    return FAutoCheck->isChecked();
}

// Messages about the connection name only the server, while those about a particular page give the
// whole address. User name and password are removed from both, since the text is shown on screen.
QString NetworkErrorText(QNetworkReply::NetworkError Error, const QUrl& Url) {
    const QString server =
        Url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString();
    const QString address = Url.toString(QUrl::RemoveUserInfo);
    using E = QNetworkReply::NetworkError;
    switch (Error) {
    case E::HostNotFoundError:
        return QStringLiteral("Сервер %1 не найден.").arg(server);
    case E::ConnectionRefusedError:
        return QStringLiteral("Сервер %1 отказал в соединении.").arg(server);
    case E::RemoteHostClosedError:
        return QStringLiteral("Сервер %1 преждевременно закрыл соединение.").arg(server);
    case E::TimeoutError:
    case E::OperationCanceledError: // the transfer timeout ends a request this way
        return QStringLiteral("Сервер %1 не ответил вовремя.").arg(server);
    case E::SslHandshakeFailedError:
        return QStringLiteral("Не удалось установить защищённое соединение с сервером %1: его сертификат не "
                              "подтверждён.")
            .arg(server);
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return QStringLiteral("Сеть недоступна: сервер %1 не может быть достигнут.").arg(server);
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return QStringLiteral("Сервер %1 перенаправляет запрос недопустимым образом.").arg(server);
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return QStringLiteral("Прокси-сервер не пропускает запрос к серверу %1.").arg(server);
    case E::ContentAccessDenied:
    case E::AuthenticationRequiredError:
        return QStringLiteral("Доступ к адресу %1 запрещён.").arg(address);
    case E::ContentNotFoundError:
        return QStringLiteral("Адрес %1 не найден на сервере.").arg(address);
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
        return QStringLiteral("Сервер %1 ответил с нарушением протокола.").arg(server);
    // Any other error still gives its numeric code, so that a user's report can be traced to the
    // Qt value.
    default:
        return QStringLiteral("Ошибка сети при обращении к серверу %1 (код %2).").arg(server).arg(int(Error));
    }
}

// --- The check

TUpdateCheck::TUpdateCheck(IUpdateWindows& Windows) : FWindows(Windows) {
    DownloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Without a download folder on this system the file goes to the temporary folder.
    // DownloadFolder is a plain starting value: Download reads it only when it runs.
    if (DownloadFolder.isEmpty())
        DownloadFolder = QDir::tempPath();
}

// Shows the message and returns Failed, so that a caller can report and leave in one statement.
TUpdateOutcome TUpdateCheck::Fail(const QString& Text) {
    UiServices().MessageBox(nullptr, Text, ProductCaption, TMsgIcon::Error, TMsgButtons::Ok);
    return TUpdateOutcome::Failed;
}

// FTransfer must be set, which Run does before its first call. Every request shares the same
// timeout and certificates.
TUpdateReply TUpdateCheck::Get(const QUrl& Url, QEventLoop::ProcessEventsFlags Flags,
                               const std::function<bool(const QByteArray&)>& Chunk,
                               const std::function<bool(qint64, qint64)>& Progress) {
    return FTransfer->Get(Url, TransferTimeoutMs, CaCertificates, Flags, Chunk, Progress);
}

// Test programs link the transfer in; the program loads it from beside itself.
extern "C" IUpdateTransfer* terravox_update_transfer() __attribute__((weak));

namespace {

// The caller owns the object returned. On a failed load Error receives the loader's text, which
// Run adds to its message.
std::unique_ptr<IUpdateTransfer> MakeTransfer(QString& Error) {
    // A weak symbol that nothing defines has a null address, so this test tells whether the
    // transfer was linked in.
    if (terravox_update_transfer)
        return std::unique_ptr<IUpdateTransfer>(terravox_update_transfer());
    // Static, so later checks reuse one library object and its path is worked out once, at the
    // first check. The application object must exist by then.
    static QLibrary module(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" TERRAVOX_UPDATE_TRANSFER_FILE));
    using TEntry = IUpdateTransfer* (*)();
    // resolve() loads the library if needed, so a null entry covers both a library that did not
    // load and one without this function; errorString() tells which.
    const auto entry = reinterpret_cast<TEntry>(module.resolve(TERRAVOX_UPDATE_TRANSFER_ENTRY));
    if (!entry) {
        Error = module.errorString();
        return nullptr;
    }
    return std::unique_ptr<IUpdateTransfer>(entry());
}

// Why a finished reply is no good, or empty.
QString ReplyProblem(const TUpdateReply& Reply) {
    // The HTTP status comes first because Qt also sets an error for replies such as 404, and the
    // server's own number and reason say more. Only 200 is accepted. Without an HTTP answer the
    // status is invalid and the network error decides.
    if (Reply.Status.isValid() && Reply.Status.toInt() != 200)
        return QStringLiteral("Сервер ответил %1 %2.").arg(Reply.Status.toInt()).arg(Reply.Reason);
    if (Reply.Error != QNetworkReply::NoError)
        return NetworkErrorText(QNetworkReply::NetworkError(Reply.Error), Reply.Url);
    // Tests the address the reply came from, not the one requested, as a redirect may have led
    // elsewhere.
    if (Reply.Url.scheme() != Https)
        return NotHttpsText(Reply.Url);
    return QString();
}

// Clears the flag on every way out of Run, whether an early return or an exception; a flag left
// set would block all later checks.
struct TRunningFlag {
    bool& Flag;
    explicit TRunningFlag(bool& F) : Flag(F) { Flag = true; }
    ~TRunningFlag() { Flag = false; }
};

} // namespace

// Message boxes, dialogs and the transfer can all run event loops, in which a second check might
// be started. Such a call returns Failed without a message and leaves the running check's transfer
// and file name untouched.
TUpdateOutcome TUpdateCheck::Run() {
    if (FRunning)
        return TUpdateOutcome::Failed;
    TRunningFlag running(FRunning);
    FDownloadedFile.clear();
    FTransfer.reset();
    QString missing;
    FTransfer = MakeTransfer(missing);
    if (!FTransfer)
        return Fail(QStringLiteral("Не удалось проверить наличие обновлений:\r\n") + missing);

    // The closing slash matters to resolved(), which replaces whatever follows the last slash:
    // without it, a server path ending in "/updates" would lose that folder and the page would be
    // sought one level up.
    const QUrl server(Server.endsWith(QLatin1Char('/')) ? Server : Server + QLatin1Char('/'));
    if (!server.isValid() || server.scheme() != Https || server.host().isEmpty())
        return Fail(NotHttpsText(server));
    const QUrl pageUrl = server.resolved(QUrl(UpdatePageName));

    QByteArray page;
    // The user waits for the page as for a modal call; automation calls still get through.
    const TUpdateReply reply = Get(pageUrl, QEventLoop::ExcludeUserInputEvents, [&](const QByteArray& Chunk) {
        page += Chunk;
        return true;
    });
    if (const QString problem = ReplyProblem(reply); !problem.isEmpty())
        return Fail(QStringLiteral("Не удалось проверить наличие обновлений:\r\n") + problem);
    // The reply's address is the base, so after a redirect a relative download address is resolved
    // against the place the page really came from.
    const std::optional<TUpdateInfo> info = ParseUpdatePage(page, reply.Url);
    if (!info)
        return Fail(QStringLiteral("Страница сервера обновлений не содержит версии, адреса загрузки или "
                                   "контрольной суммы SHA-256."));
    const std::optional<int> order = CompareVersions(info->Version, ProductVersion);
    if (!order)
        return Fail(
            QStringLiteral("Сервер обновлений сообщил неверный номер версии \"%1\".").arg(info->Version));

    // The order is positive only when the server's version is newer; a server that lags behind the
    // installed version also counts as no update.
    if (*order <= 0) {
        // The switch silences only this message; failures are shown either way.
        if (ReportNoUpdate)
            UiServices().MessageBox(
                nullptr,
                QStringLiteral("Обновления отсутствуют.\r\nВы используете самую последнюю "
                               "версию \"Терравокс для MapInfo\" ") +
                    ProductVersion,
                ProductCaption, TMsgIcon::Information, TMsgButtons::Ok);
        return TUpdateOutcome::NoUpdate;
    }

    if (UiServices().MessageBox(nullptr,
                                QStringLiteral("Обнаружено обновление программного продукта \"Терравокс для "
                                               "MapInfo\".\r\nЖелаете просмотреть информацию об обновлении?"),
                                ProductCaption, TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return TUpdateOutcome::Declined;
    // AutoUpdate may be null, in which case the box starts unchecked and its final state is
    // dropped. Otherwise the choice is stored before the answer is examined, so it is kept even
    // when the user declines the update.
    bool autoCheck = AutoUpdate && *AutoUpdate;
    const bool accepted = FWindows.ShowUpdateInfo(*info, autoCheck);
    if (AutoUpdate)
        *AutoUpdate = autoCheck;
    if (!accepted)
        return TUpdateOutcome::Declined;
    return Download(*info);
}

TUpdateOutcome TUpdateCheck::Download(const TUpdateInfo& Info) {
    // The page may give a complete address with a scheme of its own, so the check on the server
    // address does not cover this one.
    if (Info.Download.scheme() != Https)
        return Fail(NotHttpsText(Info.Download));
    const QString name = DownloadFileName(Info);
    if (name.isEmpty())
        return Fail(QStringLiteral("Сервер обновлений не указал имя файла обновления."));
    const QString path = QDir(DownloadFolder).filePath(name);

    // The file appears under its name only after its digest matched.
    TStagedFile file(path);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(DownloadFolder) || !file.Open())
        return Fail(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, file.ErrorString()));

    FWindows.BeginProgress(QStringLiteral("Производится загрузка обновления..."));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool cancelled = false;
    bool writeFailed = false;
    const TUpdateReply reply = Get(
        Info.Download, QEventLoop::AllEvents,
        [&](const QByteArray& Chunk) {
            // The digest is built from the chunks as they arrive, so the file need not be read
            // again afterwards.
            hash.addData(Chunk);
            writeFailed = !file.Write(Chunk);
            return !writeFailed;
        },
        [&](qint64 Received, qint64 Total) {
            cancelled = !FWindows.Progress(DownloadCaption(Received, Total), Received, Total);
            return !cancelled;
        });
    FWindows.EndProgress();

    // Cancelling and write failures are tested before the reply, because a transfer stopped by a
    // callback may itself report an error, and NetworkErrorText words a cancelled operation as a
    // server timeout. Cancelling is the user's own choice and shows no message.
    if (cancelled) {
        return TUpdateOutcome::Cancelled;
    }
    if (writeFailed) {
        return Fail(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.ErrorString()));
    }
    if (const QString problem = ReplyProblem(reply); !problem.isEmpty()) {
        return Fail(QStringLiteral("Не удалось загрузить обновление:\r\n") + problem);
    }
    // Both sides are lower-case hexadecimal, so a plain comparison is enough. It must come before
    // Commit, which puts the file under its final name.
    if (QString::fromLatin1(hash.result().toHex()) != Info.Sha256) {
        return Fail(QStringLiteral("Контрольная сумма загруженного файла не совпадает с указанной на сервере "
                                   "обновлений. Обновление отклонено."));
    }
    if (!file.Commit())
        return Fail(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.ErrorString()));
    if (!UiServices().OpenUrl(QUrl::fromLocalFile(path)))
        return Fail(QStringLiteral("Не удалось открыть загруженное обновление \"%1\".").arg(path));
    // Set only after the file was opened; on any other outcome the name stays empty, as Run
    // cleared it at the start.
    FDownloadedFile = path;
    return TUpdateOutcome::Opened;
}

// --- The start-up thread

void TAutoUpdateThread::Start(std::function<void()> Check) {
    // The thread has no parent and nobody keeps a pointer to it, so it deletes itself once
    // finished. The deletion is carried out by the event loop of the thread that called Start.
    auto* thread = new TAutoUpdateThread(std::move(Check));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

// The blocking call returns when FCheck has finished, and it can begin only once the application's
// event loop is running. It must come from another thread than the application object's: Qt
// deadlocks when a blocking queued call targets its own thread.
void TAutoUpdateThread::run() {
    // All the work happens on the user-interface thread; this thread only waits for it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), FCheck, Qt::BlockingQueuedConnection);
}
