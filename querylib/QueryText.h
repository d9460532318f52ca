#pragma once
// The text of a saved query: comments, the parameters written between two "@", their values
// put into the statement, and the values remembered per query in the registry.

#include <QList>
#include <QString>
#include <QStringList>

struct TQueryParam {
    QString Name;
    QString Value;
};
using TQueryParams = QList<TQueryParam>;

// Removes every "/*" through the first "*/" after it; an unterminated comment runs to the end.
// Line breaks inside a comment go with it.
QString StripComments(const QString& Text);

// Lines split at CR LF, CR or LF; a final line break adds no empty line.
QStringList QueryLines(const QString& Text);

// The parameter names of the lines, each once (letter case ignored), in order of first
// appearance: on each line the text between an "@" and the next "@" is a name, and reading
// goes on after that closing "@"; an "@" without a closing one on its line names "".
QStringList ScanQueryParams(const QStringList& Lines);

// Line with every "@name@" of Params (letter case ignored) replaced by its value, read by the
// same rule as ScanQueryParams, in one pass: a value is never read again for parameters. A
// value written into the statement as is must be MapBasic already (5, "text", CurDate()); a
// parameter standing inside a string literal of the query is a text value and goes in through
// the quoting helper, so that what the user typed stays text.
QString SubstituteParams(const QString& Line, const TQueryParams& Params);

// The registry key of a query's remembered values.
QString QueryParamsKey(const QString& QueryName);

// Each parameter takes its remembered value, or "" when none is stored; without the key all
// stay empty. The key is not created. RegistryFile: empty for the user's own store.
void LoadParamValues(TQueryParams& Params, const QString& QueryName, const QString& RegistryFile = {});
// Writes every value under the parameter's name, creating the key; a store that cannot be
// written is skipped, as remembering is a convenience.
void SaveParamValues(const TQueryParams& Params, const QString& QueryName, const QString& RegistryFile = {});
