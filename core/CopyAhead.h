#pragma once
// A copy of a file made ahead, on a thread of its own, while the program goes on with other work:
// the bytes go into an unnamed file in the target's folder and are flushed to disk there, so that
// the copy and the wait for the disk are spent beside that work rather than after it. The copy
// gets its name only when placed; one not placed leaves nothing behind.

#include <QString>

#include <future>

class TCopyAhead {
public:
    // Starts copying Source into an unnamed file of Folder (which exists).
    TCopyAhead(const QString& Source, const QString& Folder);
    // Waits for the copy; a copy not placed goes with its unnamed file.
    ~TCopyAhead();
    TCopyAhead(const TCopyAhead&) = delete;
    TCopyAhead& operator=(const TCopyAhead&) = delete;

    // Waits for the copy and names it Target (in Folder; a file already there stays), with the
    // source's permissions; once. False when the copy or its naming failed, nothing then named:
    // the caller copies the plain way, which meets the same fault or none (a file system without
    // unnamed files).
    bool Place(const QString& Target);

private:
    std::future<bool> FDone;
    int FHandle = -1;
};
