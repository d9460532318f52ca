#pragma once
// What the program's documents need from the desktop: where documents "left open for the user"
// are written, and who opens them. Documents are never shown by this layer itself: the opener is
// handed in (the program passes its shell-open service; tests pass a recorder).

#include <QString>
#include <QStringList>

#include <functional>

struct TOfficeEnvironment {
    // Folder for documents left open; empty: the user's documents folder + "/Терравокс".
    QString OutputFolder;
    // Opens a written document with the desktop's default application; may be empty.
    std::function<void(const QString& Path)> Opener;
    // Asked before SaveAs replaces an existing file other than the one the workbook came from;
    // without it such a file is never replaced.
    std::function<bool(const QString& Path)> ConfirmReplace;
};

TOfficeEnvironment& OfficeEnvironment();
void SetOfficeEnvironment(TOfficeEnvironment Environment);
// The folder documents left open go to, created when missing.
QString OfficeOutputFolder();
// A path in Folder named Stem + Extension, or with the first free number when taken: the number
// ending Stem is counted from 1 ("Книга3" → "Книга1", "Книга2", …), otherwise " (2)", " (3)" … is
// added.
QString OfficeFreeFileName(const QString& Folder, const QString& Stem, const QString& Extension);
// Every file this process wrote for the user to see, in order.
QStringList& OfficeShownFiles();

// Tests of callers' failure paths: the CallNumber-th office call from now raises EOfficeError
// ("Ошибка табличного или текстового процессора (проверка)."); 0 switches it off.
void SetOfficeFailure(int CallNumber);
// Counts one call of the object model; raises when the set call is reached.
void OfficeCall();
