#pragma once
// A document written as File and opened through its window's "Open" as the user picks it there.

#include "tests/common/FileBytes.h"
#include "widgets/UiServices.h"

#include <QString>

// The message the open showed, empty when it showed none.
template <class TWindow>
QString OpenShowingMessage(TWindow& Window, TScriptedUiServices& Ui, const QString& File, const QByteArray& Bytes) {
    WriteAll(File, Bytes);
    Ui.FileNames << File;
    const qsizetype before = Ui.Messages.size();
    Window.ActionOpenExecute();
    return Ui.Messages.size() > before ? Ui.Messages.last().Text : QString();
}
