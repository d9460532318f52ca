#pragma once
// The unsaved edits of a document window kept in a recovery copy as the user works: a moment
// after each key or click in the window (the first one after an open or a save first takes what
// the document then holds, to know it unchanged) the document is written whole (as a template is, so that
// a field left empty is kept) into memory on the window's thread, and a thread of its own writes
// it into the folder of plan copies, with what the copy says of itself. The copy is held by the
// program (a lock the kernel drops with the process), goes once the document is saved, replaced
// or the window ends, and so is left only by a program that was killed: the next start offers it
// back (PlanRecovery.h).

#include "BoundaryPlan.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QWidget;

class TEditsKeeper : public QObject {
public:
    struct TSnapshot {
        QByteArray Bytes;  // the document as a file
        QJsonObject About; // what the copy says of its document
    };
    // Prefix: the copies' name ("plan-", "zones-"); Take: the document now (raises when it cannot be
    // written whole, and the copy then stays as it was). Copies a program cannot make (a folder that
    // takes no file) are given up without a word: editing goes on.
    TEditsKeeper(QWidget* Window, const QString& Prefix, std::function<TSnapshot()> Take);
    ~TEditsKeeper() override;

    // The document now on screen is the one on disk (Saved) or a new one: no copy until it is
    // edited. Not saved (a document brought back from a copy): a copy at once.
    void Reset(bool Saved);
    // How long after the last key or click the copy is written.
    void SetDelay(int Ms) { FTimer.setInterval(Ms); }
    // Takes the document now and waits until its copy (or its removal) is on disk.
    void Flush();
    QString CopyFileName() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TJob {
        bool Remove = false;
        QByteArray Bytes;
        QJsonObject About;
    };
    void Snapshot();
    void TakeBaseline();
    void Post(TJob Job);
    void Run();
    void Write(const TJob& Job);

    QWidget* FWindow;
    std::function<TSnapshot()> FTake;
    QString FStem;
    TPlanCopyLock FLock;
    bool FUsable = false;
    QTimer FTimer;
    QByteArray FBaseline;   // hash of the document as saved or made; empty: none
    QByteArray FWrittenHash; // hash of what the copy holds; empty: no copy
    bool FBaselinePending = false;

    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    std::optional<TJob> FPending;
    bool FBusy = false;
    bool FStop = false;
    std::thread FThread;
};
