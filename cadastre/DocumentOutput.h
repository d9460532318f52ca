#pragma once
// What the writers and readers of the large documents (boundary plans, territorial zones) share:
// the sink a document's text streams into, the folders a save makes, and giving freed memory back.

#include "core/Errors.h"
#include "core/SafeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

// What a large plan's reading, writing or pages left free goes back to the system: the allocator
// would keep it for itself, and the next plan opened or saved would come on top of it.
void ReturnFreedMemory();

struct TReturnFreedMemory {
    ~TReturnFreedMemory() { ReturnFreedMemory(); }
};

// Tests: told before each piece of a plan's text goes to its file or to memory; what it throws
// stands for that write failing (a lack of memory, a full disk).
std::function<void()>& PlanWriteFault();

// Where the text of a plan goes while it is written: a file staged beside the plan, or memory.
// A file is made at the first bytes; a failure of the disk is noted and the writing goes on, so
// that the page checks still speak first.
struct TPlanSink {
    TStagedFile* File = nullptr;
    QByteArray* Bytes = nullptr;
    QIODevice* Device = nullptr;
    bool Opened = false;
    bool Failed = false;
    // What no write may let pass through the C library that calls it (a lack of memory): kept
    // here and raised by the save once the library is left.
    std::exception_ptr Thrown;

    // Called by libxml2, from the writer's destructor too: nothing leaves it.
    static int Write(void* Context, const char* Buffer, int Length) noexcept {
        auto* s = static_cast<TPlanSink*>(Context);
        if (s->Thrown)
            return -1;
        try {
            if (const std::function<void()>& fault = PlanWriteFault())
                fault();
            if (s->File && !s->Failed) {
                if (!s->Opened) {
                    s->Opened = true;
                    s->Failed = !s->File->Open();
                }
                if (!s->Failed && !s->File->Write(QByteArray::fromRawData(Buffer, Length)))
                    s->Failed = true;
            }
            if (s->Bytes)
                s->Bytes->append(Buffer, Length);
            if (s->Device && !s->Failed && s->Device->write(Buffer, Length) != Length)
                s->Failed = true;
        } catch (...) {
            s->Thrown = std::current_exception();
            s->Failed = true;
            return -1;
        }
        return Length;
    }
    // After the writer is gone: what a write threw, raised now.
    void RaiseThrown() const {
        if (Thrown)
            std::rethrow_exception(Thrown);
    }
};

// Runs Write, whose writer lives and dies inside it; what a write threw comes out in place of
// the writer's own report of the failed output.
template <class TWrite> void WriteThrough(const TPlanSink& Sink, TWrite&& Write) {
    try {
        Write();
    } catch (...) {
        Sink.RaiseThrown();
        throw;
    }
    Sink.RaiseThrown();
}

// The folders of a plan saved where none are yet, made for it and removed again (when still
// empty) unless the plan was written: a save into a new folder must not fail for want of it once
// the plan's files are copied in, nor leave it behind when it fails.
class TPlanFolder {
public:
    explicit TPlanFolder(const QString& Folder) {
        for (QString f = QDir::cleanPath(Folder); !QFileInfo::exists(f); f = QFileInfo(f).absolutePath()) {
            FMade.push_back(f);
            if (QFileInfo(f).absolutePath() == f)
                break;
        }
        if (!FMade.empty())
            QDir().mkpath(Folder);
    }
    ~TPlanFolder() {
        if (!FKept)
            for (const QString& f : FMade)
                if (!QDir().rmdir(f))
                    break;
    }
    void Keep() { FKept = true; }

private:
    std::vector<QString> FMade; // the deepest first
    bool FKept = false;
};

// "Не удалось записать файл ..." naming the file and the system's reason.
EInOutError WriteFailure(const TStagedFile& F);
