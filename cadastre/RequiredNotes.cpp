/*
 * Gathers messages about required fields a file leaves empty, for as long as an instance lives on
 * the loading thread. The constructor makes its instance the active one and remembers the one
 * before, so nested instances must be destroyed in reverse order. The static methods write to the
 * active instance, and Message builds the final text from it.
 */
#include "RequiredNotes.h"

#include "PageModel.h"

#include <QDir>

namespace {
// Per thread: a copy written or read aside never adds to the list of the file the user opens.
thread_local TRequiredNotes* Active = nullptr;
constexpr qsizetype ShownNotes = 20;
} // namespace

TRequiredNotes::TRequiredNotes() : FOuter(Active) {
    Active = this;
}

TRequiredNotes::~TRequiredNotes() {
    Active = FOuter;
}

void TRequiredNotes::Note(const QString& Where, const QString& Caption) {
    if (!Active)
        return;
    // Notes past the limit are counted but not stored: 25 notes show 20 lines and "еще 5".
    if (++Active->FCount <= ShownNotes)
        Active->FShown << QStringLiteral("%1: %2").arg(Where, RequiredFieldMessage(Caption));
}

void TRequiredNotes::NoteIfMissing(const TFieldDecl& Field, const QString* Text, const QString& Where) {
    if (!Field.Rule.EmptyIsNone && (!Text || Text->trimmed().isEmpty()))
        Note(Where, Field.Caption);
}

QString TRequiredNotes::Message(const QString& FileName) const {
    if (FCount == 0)
        return {};
    QString text = QStringLiteral("Файл \"%1\" открыт, но в нем не указаны значения обязательных полей:")
                       .arg(QDir::toNativeSeparators(FileName));
    for (const QString& n : FShown)
        text += QLatin1Char('\n') + n;
    if (FCount > FShown.size())
        text += QStringLiteral("\n... и еще %1").arg(FCount - FShown.size());
    return text + QStringLiteral("\nБез них документ сохраняется только как шаблон.");
}
