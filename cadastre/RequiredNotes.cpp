#include "RequiredNotes.h"

#include "PageModel.h"

#include <QDir>

namespace {
// Per thread: a copy written or read aside never adds to the list of the file the user opens.
thread_local TRequiredNotes* Active = nullptr;
constexpr int ShownNotes = 20;
} // namespace

TRequiredNotes::TRequiredNotes() : FOuter(Active) {
    Active = this;
}

TRequiredNotes::~TRequiredNotes() {
    Active = FOuter;
}

void TRequiredNotes::Note(const QString& Where, const QString& Caption) {
    if (Active)
        Active->FNotes << QStringLiteral("%1: %2").arg(Where, RequiredFieldMessage(Caption));
}

void TRequiredNotes::NoteIfMissing(const TFieldDecl& Field, const QString* Text, const QString& Where) {
    if (!Field.Rule.EmptyIsNone && (!Text || Text->trimmed().isEmpty()))
        Note(Where, Field.Caption);
}

QString RequiredNotesMessage(const QString& FileName, const QStringList& Notes) {
    QString text = QStringLiteral("Файл \"%1\" открыт, но в нем не указаны значения обязательных полей:")
                       .arg(QDir::toNativeSeparators(FileName));
    for (const QString& n : Notes.mid(0, ShownNotes))
        text += QLatin1Char('\n') + n;
    if (Notes.size() > ShownNotes)
        text += QStringLiteral("\n... и еще %1").arg(Notes.size() - ShownNotes);
    return text + QStringLiteral("\nБез них документ сохраняется только как шаблон.");
}
