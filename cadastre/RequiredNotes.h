#pragma once
// Values a document must hold that the file being opened lacks. The file opens all the same: a
// template is saved with required fields left empty, and a document missing one is mended in its
// window; the window's open lists them once the file is on screen, and the save refuses them as
// before.

#include "core/ValueKinds.h"

#include <QStringList>

// While one lives on the thread that opens a file, the loaders note in it what they find missing;
// with none alive nothing is noted (a copy read back, a fragment a dialog opens).
class TRequiredNotes {
public:
    TRequiredNotes();
    ~TRequiredNotes();
    TRequiredNotes(const TRequiredNotes&) = delete;
    TRequiredNotes& operator=(const TRequiredNotes&) = delete;

    // "<Where>: Не указано значение обязательного поля "<Caption>"".
    static void Note(const QString& Where, const QString& Caption);
    // Notes Field when its rule requires a value and Text (nullptr: absent) is absent or blank.
    static void NoteIfMissing(const TFieldDecl& Field, const QString* Text, const QString& Where);

    // What the window shows once FileName is open, empty when nothing was noted: the file, the
    // first notes one a line, how many more, and that without them the document is saved only as a
    // template.
    QString Message(const QString& FileName) const;

private:
    QStringList FShown; // the first ones; a large file may lack a value in every record
    qsizetype FCount = 0;
    TRequiredNotes* FOuter;
};
