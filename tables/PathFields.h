#pragma once
// A path a wizard writes into (a result file, a root folder of layers), read as its declared field
// before anything is written: the field's reader, then the folder the path needs, which must be
// there or be one the wizard can make (every part of it up to an existing folder still to be made).

#include "core/ValueKinds.h"

#include <QDir>
#include <QFileInfo>

// The refusal of Text as Field, in words that begin with the field's caption; empty when the path
// can be written into. IsFile: Text names a file, whose folder is the one it needs.
inline QString PathFieldRefusal(const TFieldDecl& Field, const QString& Text, bool IsFile) {
    try {
        ReadField(Field, Text);
    } catch (const EValueRefused& E) {
        return E.Message();
    }
    const QString named = QStringLiteral("«%1»").arg(Field.Caption);
    // A relative path would land wherever the program happens to run from.
    if (QDir::isRelativePath(Text))
        return named + QStringLiteral(": «%1» — не полный путь.").arg(QDir::toNativeSeparators(Text));
    if (IsFile && (Text.endsWith(QLatin1Char('/')) || QFileInfo(Text).isDir()))
        return named + QStringLiteral(": «%1» — каталог, а не имя файла.").arg(QDir::toNativeSeparators(Text));
    const QString folder = IsFile ? QFileInfo(Text).absolutePath() : QDir::cleanPath(Text);
    QFileInfo at(folder);
    while (!at.exists()) {
        const QString up = at.absolutePath();
        if (up == at.absoluteFilePath())
            break;
        at = QFileInfo(up);
    }
    if (!at.isDir())
        return named + QStringLiteral(": каталога «%1» нет, и его нельзя создать: «%2» — не каталог.")
                           .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(at.absoluteFilePath()));
    return {};
}
