#pragma once
// What the frame does for every window of the program rather than for one of them: Qt's own
// texts in Russian, the hints of windows that are not the active one, and an orderly end when
// the session asks the program to stop.

#include <QObject>
#include <QString>

#include <functional>
#include <thread>

class QApplication;
class QCoreApplication;

// Installs Qt's Russian translations (standard buttons, dialogs and Qt's messages) from Qt's
// translations folder. False when none could be loaded; the program then runs with Qt's English.
bool InstallQtTranslations(QCoreApplication& App, const QString& Folder = QString());

// The program's tool windows float beside the GIS, which keeps the focus while the user works in
// the map: every window of the program shows its hints whether it is active or not.
class TInactiveWindowHints final : public QObject {
public:
    explicit TInactiveWindowHints(QObject* Parent = nullptr) : QObject(Parent) {}
    // Watches App: each window gets the attribute as it is shown.
    static void Install(QCoreApplication& App);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The style's standard icons are read from their pictures (every size of each) only when an icon is
// first drawn or measured: the program makes all its windows at start, and most of their icons
// belong to windows not shown yet. Installs a proxy of the application's style; false when that
// style cannot be made again by its name (it is then left as it is).
bool InstallLazyStandardIcons(QApplication& App);

// The list of the machine's fonts, and the fonts that stand in for the characters the application's
// font lacks, are read once per process, when the first window measures a text. Started right
// after the application object exists, a thread of its own reads them while start-up does
// everything else that needs no text measured; the first window then finds them read (or waits
// for the read under way). Joined when this object goes.
class TFontPreload final {
public:
    TFontPreload();
    ~TFontPreload();
    TFontPreload(const TFontPreload&) = delete;
    TFontPreload& operator=(const TFontPreload&) = delete;
    // Waits until the fonts are read; true when they were (a machine without fonts reads none).
    bool Wait();

private:
    // Before the thread: made after it, it would be set false again once the thread had set it.
    bool FRead = false;
    std::thread FThread;
};

// When TERRAVOX_SHOWN_MARK is 1, the first time a top-level window of the class Type (or of a
// class derived from it) is exposed (and so painted) the program writes "shown: NAME PID SECONDS"
// to stderr, NAME the window's object name (its class name when it has none), SECONDS since the
// epoch: a start-up bench learns when the window appeared without asking the program anything.
// Otherwise nothing is installed. A Type that is no widget class is a fault: logged, and nothing
// installed. True when the mark is installed.
inline constexpr const char* ShownMarkVariable = "TERRAVOX_SHOWN_MARK";
bool MarkWhenShown(QCoreApplication& App, const QMetaObject& Type);

// SIGTERM, SIGINT and SIGHUP end the program as the close button does: Close runs on the event
// loop, so that the settings and the window sections are written on the way out.
void EndOnTerminationSignals(QObject* Context, std::function<void()> Close);
