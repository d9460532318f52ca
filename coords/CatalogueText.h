#pragma once
// The text catalogue: the lines of a run centred on a 60-column page, saved in Windows-1251 with
// CR LF after every line.

#include "Catalogue.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct TCatalogueLine {
    QString Text;
    bool Header = false; // centred on its own; the others share the block's indent
};

// The lines of the run before centring.
QVector<TCatalogueLine> CatalogueTextLines(const TCatalogueJob& Job);
// Header lines centred one by one, block lines by the longest line of the list (a header line
// counting one character more).
QStringList CentreCatalogueLines(const QVector<TCatalogueLine>& Lines);
// The file's bytes: Windows-1251, every line ended by CR LF; a character the code page lacks
// becomes "?".
QByteArray CatalogueFileBytes(const QStringList& Lines);
// The characters of the lines that the file's code page lacks, each once with the first line that
// holds it ("«中» (строка 3)"), joined by ", "; empty when every character has its byte.
QString CatalogueUnwritableCharacters(const QStringList& Lines);
// Replaces the file through a temporary file beside it. Raises EInOutError.
void WriteCatalogueText(const QString& FileName, const TCatalogueJob& Job);
