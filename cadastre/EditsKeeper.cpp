#include "EditsKeeper.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>
#include <QWidget>

TEditsKeeper::TEditsKeeper(QWidget* Window, const QString& Prefix, std::function<TSnapshot()> Take)
    : QObject(Window), FWindow(Window), FTake(std::move(Take)) {
    const QString folder = PlanCopyFolder();
    // The copies hold the user's plans: a folder for the user alone.
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        FStem = folder + QLatin1Char('/') + Prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Held while the program runs: a start meanwhile passes over the copy.
        FUsable = FLock.Take(FStem + QStringLiteral(".lock"));
    }
    FTimer.setSingleShot(true);
    FTimer.setInterval(1500);
    connect(&FTimer, &QTimer::timeout, this, [this] { Snapshot(); });
    qApp->installEventFilter(this);
    if (FUsable)
        FThread = std::thread([this] { Run(); });
}

TEditsKeeper::~TEditsKeeper() {
    qApp->removeEventFilter(this);
    if (FThread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    // The program ends as the user chose: the copy goes (only a killed program leaves it).
    if (FUsable) {
        QFile::remove(CopyFileName());
        QFile::remove(FStem + QStringLiteral(".json"));
        FLock.Remove();
    }
}

QString TEditsKeeper::CopyFileName() const {
    return FStem + QStringLiteral(".xml");
}

void TEditsKeeper::Reset(bool Saved) {
    FTimer.stop();
    FBaseline.clear();
    if (!FWrittenHash.isEmpty()) {
        FWrittenHash.clear();
        Post({true, {}, {}});
    }
    // Saved: what the document holds is what is on disk (or a new one), taken when the user first
    // touches the window, before that key or click does anything.
    FBaselinePending = Saved;
    if (!Saved)
        FTimer.start(0);
}

void TEditsKeeper::TakeBaseline() {
    FBaselinePending = false;
    try {
        FBaseline = QCryptographicHash::hash(FTake().Bytes, QCryptographicHash::Sha256);
    } catch (...) {
        FBaseline.clear();
    }
}

bool TEditsKeeper::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonRelease || type == QEvent::Drop) &&
        Watched->isWidgetType()) {
        // The window itself, its pages and the dialogs it owns.
        for (auto* w = static_cast<QWidget*>(Watched); w; w = w->parentWidget())
            if (w == FWindow) {
                if (FBaselinePending && FUsable)
                    TakeBaseline();
                FTimer.start();
                break;
            }
    }
    return QObject::eventFilter(Watched, Event);
}

void TEditsKeeper::Flush() {
    FTimer.stop();
    Snapshot();
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [this] { return !FPending && !FBusy; });
}

void TEditsKeeper::Snapshot() {
    if (!FUsable)
        return;
    TSnapshot s;
    try {
        s = FTake();
    } catch (...) {
        return; // not writable whole now (a value not even a template takes): the last copy stays
    }
    const QByteArray hash = QCryptographicHash::hash(s.Bytes, QCryptographicHash::Sha256);
    if (FBaselinePending)
        return; // not touched since it was read or saved
    if (hash == FBaseline) {
        // Back to what is on disk: nothing is left unsaved.
        if (!FWrittenHash.isEmpty()) {
            FWrittenHash.clear();
            Post({true, {}, {}});
        }
        return;
    }
    if (hash == FWrittenHash)
        return;
    FWrittenHash = hash;
    s.About[QStringLiteral("Kind")] = QStringLiteral("Edits");
    s.About[QStringLiteral("Written")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    Post({false, std::move(s.Bytes), std::move(s.About)});
}

void TEditsKeeper::Post(TJob Job) {
    if (!FUsable)
        return;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FPending = std::move(Job); // a copy not yet written gives way to the newer one
    }
    FWake.notify_all();
}

void TEditsKeeper::Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || FPending; });
        if (!FPending) {
            if (FStop)
                return;
            continue;
        }
        TJob job = std::move(*FPending);
        FPending.reset();
        FBusy = true;
        lock.unlock();
        Write(job);
        lock.lock();
        FBusy = false;
        FDone.notify_all();
    }
}

void TEditsKeeper::Write(const TJob& Job) {
    const QString about = FStem + QStringLiteral(".json");
    if (Job.Remove) {
        // What says the copy is complete goes after the copy: a kill between leaves nothing cut.
        QFile::remove(CopyFileName());
        QFile::remove(about);
        return;
    }
    // The copy, then what it says of itself, each written whole under a temporary name: a copy
    // with its words beside it is complete.
    QSaveFile copy(CopyFileName());
    if (!copy.open(QIODevice::WriteOnly) || copy.write(Job.Bytes) != Job.Bytes.size() || !copy.commit())
        return;
    QSaveFile words(about);
    if (words.open(QIODevice::WriteOnly) && words.write(QJsonDocument(Job.About).toJson()) >= 0)
        words.commit();
}
