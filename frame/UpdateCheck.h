#pragma once
// The update check: reads the product information page from the update server, offers a newer
// version, downloads it with progress and opens it with the desktop's opener.
//
// Only HTTPS is spoken, to the page and to the download alike. The page names the download and
// its SHA-256; the download is opened only when its digest matches, after the user chose
// "Обновить сейчас". Anything else is reported and nothing is opened.

#include "core/ProgramText.h"
#include "frame/UpdateTransfer.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
// For the error codes only: the network library itself is reached through UpdateTransfer.h.
#include <QNetworkReply>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QNetworkReply;
class TrfmProgress;
class TIniFile;

// Every message of the check carries the program's title.
inline const QString& ProductCaption = StartupText::AppTitle;

// The update server: key UpdateServer of section Parameters in terravox.ini.
inline const QString UpdateServerSection = QStringLiteral("Parameters");
inline const QString UpdateServerKey = QStringLiteral("UpdateServer");
inline const QString DefaultUpdateServer = QStringLiteral("https://update.terravox.example/");
// The information page, relative to the server address.
inline const QString UpdatePageName = QStringLiteral("whatsnew.html");

// The server address kept in the settings; the default when the key is missing or empty.
QString ReadUpdateServer(const TIniFile& Ini);
void WriteUpdateServer(TIniFile& Ini, const QString& Server);

// What the information page says. Tags of the page: <product>, <version>, <author>, <email>,
// <download>, <clientsidename> and <sha256>, each once, anywhere in the text.
struct TUpdateInfo {
    QString Product;
    QString Version;
    QString Author;
    QString Email;
    QUrl Download; // resolved against the page's address
    QString ClientSideName;
    QString Sha256; // lower-case hex
};

// Parses a page; nullopt when the version, the download address or a well-formed SHA-256 is
// missing. Redirection and run parameters of the page are not honoured.
std::optional<TUpdateInfo> ParseUpdatePage(const QByteArray& Page, const QUrl& PageUrl);

// Compares dotted versions number by number, a missing number counting as 0: negative, 0 or
// positive. nullopt when either is not made of decimal numbers.
std::optional<int> CompareVersions(const QString& A, const QString& B);

// A network failure of a request to Url, in Russian, naming the server's address.
QString NetworkErrorText(QNetworkReply::NetworkError Error, const QUrl& Url);

// "Производится загрузка обновления... (<Downloaded div 1024>Кб из <Total div 1024>Кб)".
QString DownloadCaption(qint64 Downloaded, qint64 Total);

// The file name the download is saved under: the page's client-side name, else the last piece
// of its address; only a bare file name is accepted. Empty when there is none.
QString DownloadFileName(const TUpdateInfo& Info);

// The windows of the check; message boxes and the desktop opener go through UiServices().
// Tests answer both from a script.
class IUpdateWindows {
public:
    virtual ~IUpdateWindows() = default;
    // The information window. AutoCheck holds the box "Автоматически проверять наличие
    // обновлений в дальнейшем" in and out. True when the user chose "Обновить сейчас".
    virtual bool ShowUpdateInfo(const TUpdateInfo& Info, bool& AutoCheck) = 0;
    virtual void BeginProgress(const QString& Caption) = 0;
    // False once the user pressed "Отмена".
    virtual bool Progress(const QString& Caption, qint64 Downloaded, qint64 Total) = 0;
    virtual void EndProgress() = 0;
};

// The information window as a dialog and the progress window with its "Отмена" button.
class TUpdateWindows final : public IUpdateWindows {
public:
    TUpdateWindows();
    ~TUpdateWindows() override;
    TUpdateWindows(const TUpdateWindows&) = delete;
    TUpdateWindows& operator=(const TUpdateWindows&) = delete;

    bool ShowUpdateInfo(const TUpdateInfo& Info, bool& AutoCheck) override;
    void BeginProgress(const QString& Caption) override;
    bool Progress(const QString& Caption, qint64 Downloaded, qint64 Total) override;
    void EndProgress() override;

private:
    std::unique_ptr<TrfmProgress> FProgress;
};

// The information window about a newer version.
class TUpdateInfoDialog final : public QDialog {
public:
    TUpdateInfoDialog(const TUpdateInfo& Info, bool AutoCheck, QWidget* Parent = nullptr);
    bool AutoCheck() const;

private:
    QCheckBox* FAutoCheck;
};

enum class TUpdateOutcome {
    NoUpdate,  // the page names no newer version
    Declined,  // the user did not want to see the update or closed its window with "Отмена"
    Cancelled, // the user stopped the download
    Opened,    // the verified download was handed to the desktop's opener
    Failed,    // reported to the user; nothing was opened
};

class TUpdateCheck {
public:
    explicit TUpdateCheck(IUpdateWindows& Windows);

    // The server address; the page is UpdatePageName under it.
    QString Server = DefaultUpdateServer;
    // The version of this program, compared with the page's.
    QString ProductVersion;
    // When not empty, the only certificate authorities trusted (tests, PEM); else the system's.
    QList<QByteArray> CaCertificates;
    // Where the download is saved; an existing file of that name is replaced.
    QString DownloadFolder;
    // Whether a check that finds nothing newer says so (the checks from the menus).
    bool ReportNoUpdate = true;
    // The setting that the information window's box shows and changes.
    bool* AutoUpdate = nullptr;

    // One whole check. Waits for the network in a local event loop; a call made while a check
    // runs does nothing and answers Failed without a message.
    TUpdateOutcome Run();
    // The verified file after Opened.
    const QString& DownloadedFile() const { return FDownloadedFile; }

private:
    TUpdateOutcome Fail(const QString& Text);
    TUpdateReply Get(const QUrl& Url, QEventLoop::ProcessEventsFlags Flags,
                     const std::function<bool(const QByteArray&)>& Chunk,
                     const std::function<bool(qint64, qint64)>& Progress = {});
    TUpdateOutcome Download(const TUpdateInfo& Info);

    IUpdateWindows& FWindows;
    // Made anew for every check, so that no connection outlives the settings it was made with.
    std::unique_ptr<IUpdateTransfer> FTransfer;
    QString FDownloadedFile;
    bool FRunning = false;
};

// The short-lived worker of the start-up check: it hands Check to the user-interface thread,
// waits for it, and frees itself. It runs below normal priority.
class TAutoUpdateThread final : public QThread {
public:
    static void Start(std::function<void()> Check);

protected:
    void run() override;

private:
    explicit TAutoUpdateThread(std::function<void()> Check) : FCheck(std::move(Check)) {}
    std::function<void()> FCheck;
};
