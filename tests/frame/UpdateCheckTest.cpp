// The update check against an HTTPS server on loopback whose certificate is made for the test
// and is the only one the client trusts.

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "frame/DataMod.h"
#include "frame/UpdateCheck.h"
#include "widgets/ProgressWindow.h"
#include "widgets/UiServices.h"

#include "tests/common/DataModuleDoubles.h"
#include "tests/common/FullDisk.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct TTestCertificate {
    QSslCertificate Certificate;
    QSslKey Key;
};

// A self-signed certificate for localhost and 127.0.0.1, made with openssl.
TTestCertificate MakeCertificate(const QString& Folder, const QString& Name) {
    const QString cert = Folder + QLatin1Char('/') + Name + QStringLiteral(".crt");
    const QString key = Folder + QLatin1Char('/') + Name + QStringLiteral(".key");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    openssl.waitForFinished(-1);
    TTestCertificate result;
    QFile c(cert), k(key);
    if (openssl.exitCode() != 0 || !c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return result;
    result.Certificate = QSslCertificate(c.readAll(), QSsl::Pem);
    result.Key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    return result;
}

// Serves fixed bodies by path over HTTPS on loopback and writes down the paths asked for.
class TTestHttpsServer {
public:
    QHash<QByteArray, QByteArray> Routes;
    QStringList Requests;

    bool Listen(const TTestCertificate& Identity) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(Identity.Certificate);
        ssl.setPrivateKey(Identity.Key);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        FServer.setSslConfiguration(ssl);
        QObject::connect(&FServer, &QTcpServer::pendingConnectionAvailable, &FServer, [this] { Accept(); });
        return FServer.listen(QHostAddress::LocalHost);
    }
    void Close() { FServer.close(); }
    QString Url(const QString& Scheme = QStringLiteral("https")) const {
        return QStringLiteral("%1://127.0.0.1:%2/").arg(Scheme).arg(FServer.serverPort());
    }

private:
    void Accept() {
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (!buffer->contains("\r\n\r\n"))
                    return;
                const QByteArray path = buffer->split(' ').value(1);
                buffer->clear();
                Requests << QString::fromLatin1(path);
                const auto route = Routes.constFind(path);
                const QByteArray body = route == Routes.cend() ? QByteArray("нет") : *route;
                QByteArray head =
                    route == Routes.cend() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n";
                head += "Content-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n";
                socket->write(head + body);
                socket->disconnectFromHost();
            });
        }
    }

    QSslServer FServer;
};

// The information and progress windows, answered from the test.
class TScriptedUpdateWindows final : public IUpdateWindows {
public:
    bool AcceptInfo = true;
    bool SetAutoCheck = true;
    bool CancelDownload = false;
    QStringList Calls;
    bool AutoCheckShown = false;

    bool ShowUpdateInfo(const TUpdateInfo& Info, bool& AutoCheck) override {
        Calls << QStringLiteral("Info ") + Info.Version;
        AutoCheckShown = AutoCheck;
        AutoCheck = SetAutoCheck;
        return AcceptInfo;
    }
    void BeginProgress(const QString& Caption) override { Calls << Caption; }
    bool Progress(const QString&, qint64, qint64) override { return !CancelDownload; }
    void EndProgress() override { Calls << QStringLiteral("EndProgress"); }
};

// Sets an environment variable for the test and puts the old value back.
class TEnvScope {
public:
    TEnvScope(const char* Name, const QByteArray& Value)
        : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name)) {
        qputenv(Name, Value);
    }
    ~TEnvScope() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

const QByteArray Installer = QByteArray("#!/bin/sh\necho update\n").repeated(4000);

QString NewerVersion() {
    QStringList parts = UpdateVersionText().split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toInt() + 1);
    return parts.join(QLatin1Char('.'));
}

QByteArray Page(const QString& Version, const QString& Download, const QByteArray& Digest) {
    return QStringLiteral(
               "<html><body><product>Терравокс для MapInfo</product><version>%1</version>"
               "<author>Разработчики</author><download>%2</download>"
               "<clientsidename>terravox-setup.sh</clientsidename><sha256>%3</sha256></body></html>")
        .arg(Version, Download, QString::fromLatin1(Digest))
        .toUtf8();
}

QByteArray Sha256(const QByteArray& Data) {
    return QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex();
}

} // namespace

// --- Page, versions and names

TEST(UpdateCheckText, PageNeedsVersionDownloadAndDigest) {
    const QUrl base(QStringLiteral("https://update.terravox.example/whatsnew.html"));
    const QByteArray digest = Sha256("x");
    struct Case {
        QByteArray Page;
        bool Valid;
        QString Download;
    };
    const Case cases[] = {
        {Page(QStringLiteral("5.0.2"), QStringLiteral("files/setup.sh"), digest), true,
         QStringLiteral("https://update.terravox.example/files/setup.sh")},
        {Page(QStringLiteral("5.0.2"), QStringLiteral("https://cdn.example/s.sh"), digest.toUpper()), true,
         QStringLiteral("https://cdn.example/s.sh")},
        {Page(QString(), QStringLiteral("s.sh"), digest), false, {}},
        {Page(QStringLiteral("5.0.2"), QString(), digest), false, {}},
        {Page(QStringLiteral("5.0.2"), QStringLiteral("s.sh"), digest.left(63)), false, {}},
        {Page(QStringLiteral("5.0.2"), QStringLiteral("s.sh"), QByteArray(64, 'g')), false, {}},
        {QByteArray("<version>5.0.2</version>"), false, {}},
    };
    for (const Case& c : cases) {
        const std::optional<TUpdateInfo> info = ParseUpdatePage(c.Page, base);
        EXPECT_EQ(info.has_value(), c.Valid) << c.Page.toStdString();
        if (info && c.Valid) {
            EXPECT_EQ(info->Download.toString(), c.Download);
            EXPECT_EQ(info->Sha256, QString::fromLatin1(digest));
        }
    }
}

TEST(UpdateCheckText, VersionsCompareNumberByNumber) {
    struct Case {
        const char* A;
        const char* B;
        std::optional<int> Order;
    };
    const Case cases[] = {
        {"5.0.10", "5.0.9", 1}, {"5.0.1", "5.0.1", 0},  {"5.0", "5.0.0", 0}, {"4.9.99", "5.0.1", -1},
        {"5.1", "5.0.123", 1},  {"5.0.x", "5.0.1", {}}, {"", "5.0.1", {}},   {"5..1", "5.0.1", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Order)
            << c.A << " " << c.B;
}

TEST(UpdateCheckText, ProgressCaptionCountsWholeKilobytes) {
    EXPECT_EQ(DownloadCaption(3000000, 6000000),
              QStringLiteral("Производится загрузка обновления... (2929Кб из 5859Кб)"));
    EXPECT_EQ(DownloadCaption(1023, -1), QStringLiteral("Производится загрузка обновления... (0Кб из 0Кб)"));
}

TEST(UpdateCheckText, DownloadIsSavedOnlyUnderABareName) {
    struct Case {
        const char* ClientSideName;
        const char* Url;
        const char* Name;
    };
    const Case cases[] = {
        {"", "https://h/dir/setup.sh", "setup.sh"},
        {"inst.run", "https://h/x", "inst.run"},
        {"../evil.sh", "https://h/x", ""},
        {"a/b.sh", "https://h/x", ""},
        {".bashrc", "https://h/x", ""},
        {"..\\evil.bat", "https://h/x", ""},
        {"sub\\setup.sh", "https://h/x", ""},
        {"", "https://h/", ""},
    };
    for (const Case& c : cases) {
        TUpdateInfo info;
        info.ClientSideName = QString::fromLatin1(c.ClientSideName);
        info.Download = QUrl(QString::fromLatin1(c.Url));
        EXPECT_EQ(DownloadFileName(info), QString::fromLatin1(c.Name)) << c.ClientSideName << " " << c.Url;
    }
}

TEST(UpdateCheckText, ServerAddressLivesInTheSettingsWithADefault) {
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("terravox.ini")));
    EXPECT_EQ(ReadUpdateServer(ini), QStringLiteral("https://update.terravox.example/"));
    WriteUpdateServer(ini, QStringLiteral("https://mirror.example/upd/"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Parameters"), QStringLiteral("UpdateServer"), QString()),
              QStringLiteral("https://mirror.example/upd/"));
    EXPECT_EQ(ReadUpdateServer(ini), QStringLiteral("https://mirror.example/upd/"));
}

// Network failures read in Russian and keep the server's address; no Qt English gets through.
TEST(UpdateCheckText, NetworkFailuresAreNamedInRussianWithTheServer) {
    const QUrl page(QStringLiteral("https://user:secret@update.terravox.example:8443/tv/whatsnew.html?x=1"));
    const QString server = QStringLiteral("https://update.terravox.example:8443");
    const struct {
        QNetworkReply::NetworkError Error;
        QString Text;
    } cases[] = {
        {QNetworkReply::HostNotFoundError,
         QStringLiteral("Сервер ") + server + QStringLiteral(" не найден.")},
        {QNetworkReply::ConnectionRefusedError,
         QStringLiteral("Сервер ") + server + QStringLiteral(" отказал в соединении.")},
        {QNetworkReply::OperationCanceledError,
         QStringLiteral("Сервер ") + server + QStringLiteral(" не ответил вовремя.")},
        {QNetworkReply::ContentAccessDenied, QStringLiteral("Доступ к адресу "
                                                            "https://update.terravox.example:8443/tv/"
                                                            "whatsnew.html?x=1 запрещён.")},
        {QNetworkReply::UnknownServerError,
         QStringLiteral("Ошибка сети при обращении к серверу ") + server + QStringLiteral(" (код 499).")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkErrorText(c.Error, page), c.Text) << int(c.Error);
    // The password in an address is never shown.
    for (int e = 1; e < 500; ++e) {
        const QString text = NetworkErrorText(QNetworkReply::NetworkError(e), page);
        EXPECT_FALSE(text.contains(QLatin1String("secret"))) << e;
        EXPECT_TRUE(text.contains(QLatin1String("update.terravox.example")) ||
                    text.startsWith(QStringLiteral("Прокси")) || text.startsWith(QStringLiteral("Сеть")))
            << e;
    }
}

TEST(UpdateCheckWindows, ProgressShowsTheCaptionAndItsCancelStopsTheDownload) {
    TUpdateWindows windows;
    windows.BeginProgress(QStringLiteral("Производится загрузка обновления..."));
    TrfmProgress* progress = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("rfmProgress") && w->isVisible())
            progress = qobject_cast<TrfmProgress*>(w);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->ButtonCancel->isVisible());

    EXPECT_TRUE(windows.Progress(DownloadCaption(3000000, 6000000), 3000000, 6000000));
    EXPECT_EQ(progress->windowTitle(),
              QStringLiteral("Производится загрузка обновления... (2929Кб из 5859Кб)"));
    EXPECT_EQ(progress->pbMain->maximum(), 6000000);
    EXPECT_EQ(progress->pbMain->value(), 3000000);
    progress->ButtonCancel->click();
    EXPECT_FALSE(windows.Progress(DownloadCaption(3100000, 6000000), 3100000, 6000000));
    windows.EndProgress();
}

TEST(UpdateCheckWindows, InformationWindowShowsThePageAsPlainTextAndKeepsTheBox) {
    TUpdateInfo info;
    info.Version = QStringLiteral("5.0.9");
    info.Author = QStringLiteral("<b>Разработчики</b>");
    info.Download = QUrl(QStringLiteral("https://h/setup.sh"));
    for (const bool autoCheck : {false, true}) {
        TUpdateInfoDialog dialog(info, autoCheck);
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxAutoUpdate"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Автоматически проверять наличие обновлений в дальнейшем"));
        EXPECT_EQ(box->isChecked(), autoCheck);
        box->setChecked(!autoCheck);
        EXPECT_EQ(dialog.AutoCheck(), !autoCheck);
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->text(),
                  QStringLiteral("Обновить сейчас"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->text(),
                  QStringLiteral("Отмена"));
        bool authorPlain = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            authorPlain |= label->text() == info.Author && label->textFormat() == Qt::PlainText;
        EXPECT_TRUE(authorPlain);
    }
}

// --- Over loopback HTTPS, through the data module's menu and start-up paths

class UpdateCheckLoopback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        FCertFolder = std::make_unique<QTemporaryDir>();
        FServerIdentity = MakeCertificate(FCertFolder->path(), QStringLiteral("server"));
        FStranger = MakeCertificate(FCertFolder->path(), QStringLiteral("stranger"));
    }
    static void TearDownTestSuite() { FCertFolder.reset(); }

    void SetUp() override {
        ASSERT_FALSE(FServerIdentity.Certificate.isNull()) << "openssl could not make the test certificate";
        ASSERT_TRUE(Server.Listen(FServerIdentity));
        FConfig = std::make_unique<TEnvScope>("XDG_CONFIG_HOME",
                                              Folder.filePath(QStringLiteral("config")).toUtf8());
        FConfigDirs =
            std::make_unique<TEnvScope>("XDG_CONFIG_DIRS", Folder.filePath(QStringLiteral("etc")).toUtf8());
        SetServerSetting(Server.Url());
        Module.WebUpdate->CaCertificates = {FServerIdentity.Certificate.toPem()};
        FSavedAutoUpdate = ::Options().FAutoUpdate;
        Module.WebUpdate = std::make_unique<TUpdateCheck>(Windows);
        Module.WebUpdate->CaCertificates = {FServerIdentity.Certificate.toPem()};
        Module.WebUpdate->DownloadFolder = Folder.filePath(QStringLiteral("downloads"));
        Bar.Attach(Module);
    }
    void TearDown() override { ::Options().FAutoUpdate = FSavedAutoUpdate; }

    void SetServerSetting(const QString& Url) {
        TIniFile ini(Folder.filePath(QStringLiteral("config/QARTO/5.0/terravox.ini")));
        QDir().mkpath(Folder.filePath(QStringLiteral("config/QARTO/5.0")));
        WriteUpdateServer(ini, Url);
    }
    void Publish(const QString& Version, const QByteArray& Served, const QByteArray& Announced,
                 const QString& Download = QStringLiteral("files/setup.sh")) {
        Server.Routes["/whatsnew.html"] = Page(Version, Download, Sha256(Announced));
        Server.Routes["/files/setup.sh"] = Served;
    }
    QString Downloaded() const { return Folder.filePath(QStringLiteral("downloads/terravox-setup.sh")); }
    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& m : Ui.Messages)
            texts << m.Text;
        return texts;
    }

    static inline std::unique_ptr<QTemporaryDir> FCertFolder;
    static inline TTestCertificate FServerIdentity;
    static inline TTestCertificate FStranger;

    QTemporaryDir Folder;
    TTestHttpsServer Server;
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    TScriptedUpdateWindows Windows;
    TDataModule Module;
    TDataModuleRecorder Bar;
    int Closes() const { return int(Bar.Calls.count(QStringLiteral("CloseMainWindow"))); }

private:
    std::unique_ptr<TEnvScope> FConfig, FConfigDirs;
    bool FSavedAutoUpdate = false;
};

const QString FoundQuestion = QStringLiteral("Обнаружено обновление программного продукта \"Терравокс для "
                                             "MapInfo\".\r\nЖелаете просмотреть информацию об "
                                             "обновлении?");

TEST_F(UpdateCheckLoopback, NewerVersionAcceptedIsVerifiedThenOpenedAndTheProgramCloses) {
    Publish(NewerVersion(), Installer, Installer);
    ::Options().FAutoUpdate = true;
    Windows.SetAutoCheck = false;
    Ui.Answers = {TMsgResult::Yes};

    EXPECT_EQ(Module.MenuCheckForUpdateClick(), TUpdateOutcome::Opened);

    EXPECT_EQ(MessageTexts(), QStringList{FoundQuestion});
    EXPECT_EQ(Ui.Messages.value(0).Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(Windows.Calls, (QStringList{QStringLiteral("Info ") + NewerVersion(),
                                          QStringLiteral("Производится загрузка обновления..."),
                                          QStringLiteral("EndProgress")}));
    EXPECT_TRUE(Windows.AutoCheckShown);
    EXPECT_FALSE(::Options().FAutoUpdate) << "the window's box is stored back";
    EXPECT_EQ(Server.Requests,
              (QStringList{QStringLiteral("/whatsnew.html"), QStringLiteral("/files/setup.sh")}));
    ASSERT_EQ(Ui.OpenedUrls, QList<QUrl>{QUrl::fromLocalFile(Downloaded())});
    QFile file(Downloaded());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Installer);
    EXPECT_EQ(Closes(), 1);
}

TEST_F(UpdateCheckLoopback, NothingIsOpenedUnlessTheDownloadIsTheOneAnnounced) {
    struct Case {
        const char* Name;
        QByteArray Served;
        QString Download; // the page's download address
        QStringList Requests;
        QString Message; // the start of the reported error
    };
    const QByteArray tampered = QByteArray(Installer).replace("update", "pwned!");
    const Case cases[] = {
        {"tampered",
         tampered,
         QStringLiteral("files/setup.sh"),
         {QStringLiteral("/whatsnew.html"), QStringLiteral("/files/setup.sh")},
         QStringLiteral("Контрольная сумма загруженного файла не совпадает")},
        {"download over http",
         Installer,
         Server.Url(QStringLiteral("http")) + QStringLiteral("files/setup.sh"),
         {QStringLiteral("/whatsnew.html")},
         QStringLiteral("Адрес \"http://127.0.0.1")},
        {"download missing",
         Installer,
         QStringLiteral("files/other.sh"),
         {QStringLiteral("/whatsnew.html"), QStringLiteral("/files/other.sh")},
         QStringLiteral("Не удалось загрузить обновление:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Publish(NewerVersion(), c.Served, Installer, c.Download);
        Server.Requests.clear();
        Ui.Messages.clear();
        Ui.Answers = {TMsgResult::Yes};

        EXPECT_EQ(Module.MenuCheckForUpdateClick(), TUpdateOutcome::Failed);

        EXPECT_EQ(Server.Requests, c.Requests);
        ASSERT_EQ(Ui.Messages.size(), 2);
        EXPECT_TRUE(Ui.Messages[1].Text.startsWith(c.Message)) << Ui.Messages[1].Text.toStdString();
        EXPECT_EQ(Ui.Messages[1].Icon, TMsgIcon::Error);
        EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
        EXPECT_FALSE(QFile::exists(Downloaded()));
        EXPECT_TRUE(QDir(Folder.filePath(QStringLiteral("downloads"))).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(Closes(), 0);
    }
}

// No room for the download: reported with the system's reason, and nothing of it is kept or
// opened, even though what arrived matched the digest.
TEST_F(UpdateCheckLoopback, DownloadCutByAFullDiskIsNeverKept) {
    TFullDisk disk;
    const QString downloads = disk.FilePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    Module.WebUpdate->DownloadFolder = downloads;
    Publish(NewerVersion(), Installer, Installer);
    Ui.Answers = {TMsgResult::Yes};
    disk.Fill();
    EXPECT_EQ(Module.MenuCheckForUpdateClick(), TUpdateOutcome::Failed);
    disk.Release();
    ASSERT_EQ(Ui.Messages.size(), 2);
    EXPECT_TRUE(Ui.Messages[1].Text.startsWith(QStringLiteral("Не удалось записать файл")))
        << Ui.Messages[1].Text.toStdString();
    EXPECT_TRUE(Ui.Messages[1].Text.endsWith(disk.ErrorText())) << Ui.Messages[1].Text.toStdString();
    EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
    EXPECT_TRUE(QDir(downloads).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(Closes(), 0);
}

// The verified download cannot take its name (a folder of that name is in the way): reported, and
// nothing is opened.
TEST_F(UpdateCheckLoopback, ADownloadThatCannotTakeItsNameIsReportedAndNotOpened) {
    ASSERT_TRUE(QDir().mkpath(Downloaded()));
    Publish(NewerVersion(), Installer, Installer);
    Ui.Answers = {TMsgResult::Yes};
    EXPECT_EQ(Module.MenuCheckForUpdateClick(), TUpdateOutcome::Failed);
    ASSERT_EQ(Ui.Messages.size(), 2);
    EXPECT_TRUE(Ui.Messages[1].Text.startsWith(QStringLiteral("Не удалось записать файл \"%1\": ").arg(Downloaded())))
        << Ui.Messages[1].Text.toStdString();
    EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
    EXPECT_TRUE(QFileInfo(Downloaded()).isDir());
    EXPECT_TRUE(QDir(Folder.filePath(QStringLiteral("downloads"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(Closes(), 0);
}

TEST_F(UpdateCheckLoopback, SameVersionIsReportedOnlyFromTheMenu) {
    Publish(UpdateVersionText(), Installer, Installer);
    ::Options().FAutoUpdate = true;

    Module.CheckForUpdatesAtStart();
    EXPECT_EQ(Server.Requests, QStringList{QStringLiteral("/whatsnew.html")});
    EXPECT_TRUE(Ui.Messages.isEmpty());

    EXPECT_EQ(Module.MenuCheckForUpdateClick(), TUpdateOutcome::NoUpdate);
    EXPECT_EQ(MessageTexts(),
              QStringList{QStringLiteral("Обновления отсутствуют.\r\nВы используете самую последнюю "
                                         "версию \"Терравокс для MapInfo\" ") +
                          UpdateVersionText()});
    EXPECT_EQ(Ui.Messages.value(0).Icon, TMsgIcon::Information);
    EXPECT_TRUE(Windows.Calls.isEmpty());
    EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
}

TEST_F(UpdateCheckLoopback, StartUpChecksOnlyWhenAutomaticChecksAreOn) {
    Publish(NewerVersion(), Installer, Installer);
    ::Options().FAutoUpdate = false;
    Module.CheckForUpdatesAtStart();
    EXPECT_TRUE(Server.Requests.isEmpty());
    EXPECT_TRUE(Ui.Messages.isEmpty());
}

TEST_F(UpdateCheckLoopback, TheWorkerThreadRunsTheCheckOnTheUserInterfaceThread) {
    Publish(NewerVersion(), Installer, Installer);
    ::Options().FAutoUpdate = true;
    Ui.Answers = {TMsgResult::No};
    QThread* checkThread = nullptr;
    // The question is asked from the check; note the thread it runs on.
    struct TThreadNoting final : IUiServices {
        TScriptedUiServices& Inner;
        QThread*& Thread;
        TThreadNoting(TScriptedUiServices& I, QThread*& T) : Inner(I), Thread(T) {}
        TMsgResult MessageBox(QWidget* P, const QString& T, const QString& C, TMsgIcon I,
                              TMsgButtons B) override {
            Thread = QThread::currentThread();
            return Inner.MessageBox(P, T, C, I, B);
        }
        QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        bool OpenUrl(const QUrl& U) override { return Inner.OpenUrl(U); }
    } noting(Ui, checkThread);
    TUiServicesScope scope(noting);

    Module.StartAutoUpdateThread();
    QElapsedTimer patience;
    patience.start();
    while (Ui.Messages.isEmpty() && patience.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_EQ(MessageTexts(), QStringList{FoundQuestion});
    EXPECT_EQ(checkThread, QThread::currentThread());
    EXPECT_TRUE(Windows.Calls.isEmpty()) << "answered No: no information window";
}

TEST_F(UpdateCheckLoopback, UserChoicesStopTheCheckBeforeAnythingIsOpened) {
    struct Case {
        const char* Name;
        TMsgResult Answer;
        bool AcceptInfo;
        bool CancelDownload;
        TUpdateOutcome Outcome;
        qsizetype Requests;
    };
    const Case cases[] = {
        {"no to the question", TMsgResult::No, true, false, TUpdateOutcome::Declined, 1},
        {"cancel in the information window", TMsgResult::Yes, false, false, TUpdateOutcome::Declined, 1},
        {"cancel during the download", TMsgResult::Yes, true, true, TUpdateOutcome::Cancelled, 2},
    };
    Publish(NewerVersion(), Installer, Installer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Requests.clear();
        Ui.Messages.clear();
        Ui.Answers = {c.Answer};
        Windows.AcceptInfo = c.AcceptInfo;
        Windows.CancelDownload = c.CancelDownload;

        EXPECT_EQ(Module.MenuCheckForUpdateClick(), c.Outcome);

        EXPECT_EQ(Server.Requests.size(), c.Requests);
        EXPECT_EQ(Ui.Messages.size(), 1) << "only the question";
        EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
        EXPECT_FALSE(QFile::exists(Downloaded()));
        EXPECT_EQ(Closes(), 0);
    }
}

TEST_F(UpdateCheckLoopback, TransportFailuresAreReportedAndNothingRuns) {
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        QString Message;
    };
    const QString cannotCheck = QStringLiteral("Не удалось проверить наличие обновлений:\r\n");
    const Case cases[] = {
        {"plain http server", [this] { SetServerSetting(Server.Url(QStringLiteral("http"))); },
         QStringLiteral("Адрес \"http://127.0.0.1")},
        {"certificate not trusted", [this] { Module.WebUpdate->CaCertificates = {FStranger.Certificate.toPem()}; },
         cannotCheck +
             QStringLiteral("Не удалось установить защищённое соединение с сервером https://127.0.0.1:")},
        {"no page", [this] { Server.Routes.remove("/whatsnew.html"); },
         cannotCheck + QStringLiteral("Сервер ответил 404")},
        {"server down", [this] { Server.Close(); },
         cannotCheck + QStringLiteral("Сервер https://127.0.0.1:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetServerSetting(Server.Url());
        Module.WebUpdate->CaCertificates = {FServerIdentity.Certificate.toPem()};
        Publish(NewerVersion(), Installer, Installer);
        Server.Requests.clear();
        Ui.Messages.clear();
        c.Arrange();

        EXPECT_EQ(Module.MenuCheckForUpdateClick(), TUpdateOutcome::Failed);

        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_TRUE(Ui.Messages[0].Text.startsWith(c.Message)) << Ui.Messages[0].Text.toStdString();
        EXPECT_EQ(Ui.Messages[0].Icon, TMsgIcon::Error);
        EXPECT_TRUE(Windows.Calls.isEmpty());
        EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
        if (QString::fromLatin1(c.Name) != QLatin1String("no page")) {
            EXPECT_TRUE(Server.Requests.isEmpty()) << "no request may reach the server";
        }
    }
}
