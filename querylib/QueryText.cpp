/*
 * Prepares a saved query for running: the text is freed of comments, cut into lines, searched for
 * parameter names, and a line is then rewritten with the values. Scanning and substitution must
 * pair the "@" characters alike, or the name listed would not be the one replaced. Both compare
 * names without regard to letter case. The values travel in TQueryParams, which the two registry
 * functions fill from, and write to, a key built from the query's name.
 */
#include "QueryText.h"

#include "core/Errors.h"
#include "gislink/MapBasicText.h"
#include "platform/registry/Registry.h"

namespace {

const QChar At = QLatin1Char('@');
const QChar Quote = QLatin1Char('"');

const TQueryParam* FindParam(const TQueryParams& Params, const QString& Name) {
    for (const TQueryParam& P : Params)
        if (P.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &P;
    return nullptr;
}

// The string literal of Line that holds the positions A to B: its opening quote and its closing
// one (Line's length when it runs to the end); First -1 when they are not inside one literal.
// Inside a literal a doubled quote stands for one quote.
struct TLiteral {
    qsizetype First = -1;
    qsizetype Last = -1;
};

// Walks the line from its start, since only the quotes before A tell whether A is inside a
// literal. For a "x@p@y" the call with 4 and 6 answers First 2 and Last 8.
TLiteral LiteralAround(const QString& Line, qsizetype A, qsizetype B) {
    const qsizetype N = Line.size();
    qsizetype I = 0;
    while (I < N) {
        if (Line.at(I) != Quote) {
            ++I;
            continue;
        }
        qsizetype J = I + 1;
        while (J < N) {
            if (Line.at(J) == Quote) {
                // Skipping both quotes of a pair keeps the literal open; stopping at the first
                // would take the text after it for code.
                if (J + 1 < N && Line.at(J + 1) == Quote) {
                    J += 2;
                    continue;
                }
                break;
            }
            ++J;
        }
        if (I < A && A < J)
            return B < J ? TLiteral{I, J} : TLiteral{};
        I = J + 1;
    }
    return {};
}

} // namespace

QString StripComments(const QString& Text) {
    QString Result = Text;
    qsizetype From = 0;
    while ((From = Result.indexOf(QStringLiteral("/*"), From)) >= 0) {
        const qsizetype To = Result.indexOf(QStringLiteral("*/"), From + 2);
        if (To < 0) {
            Result.truncate(From);
            break;
        }
        Result.remove(From, To + 2 - From);
    }
    return Result;
}

QStringList QueryLines(const QString& Text) {
    QString T = Text;
    // CR LF goes first; otherwise it would become two breaks and add an empty line.
    T.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    T.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (T.isEmpty())
        return {};
    if (T.endsWith(QLatin1Char('\n')))
        T.chop(1);
    return T.split(QLatin1Char('\n'));
}

QStringList ScanQueryParams(const QStringList& Lines) {
    QStringList Names;
    auto Add = [&Names](const QString& Name) {
        for (const QString& N : Names)
            if (N.compare(Name, Qt::CaseInsensitive) == 0)
                return;
        Names << Name;
    };
    for (const QString& Line : Lines) {
        qsizetype Pos = 0;
        while (true) {
            const qsizetype A = Line.indexOf(At, Pos);
            if (A < 0)
                break;
            const qsizetype B = Line.indexOf(At, A + 1);
            if (B < 0) {
                Add(QString());
                break;
            }
            Add(Line.mid(A + 1, B - A - 1));
            Pos = B + 1;
        }
    }
    return Names;
}

QString SubstituteParams(const QString& Line, const TQueryParams& Params) {
    QString Out;
    qsizetype Pos = 0;
    while (true) {
        const qsizetype A = Line.indexOf(At, Pos);
        const qsizetype B = A < 0 ? -1 : Line.indexOf(At, A + 1);
        // Covers both no "@" left and one without a partner: the rest of the line is copied as it
        // stands.
        if (B < 0) {
            Out += Line.mid(Pos);
            return Out;
        }
        const TQueryParam* P = FindParam(Params, Line.mid(A + 1, B - A - 1));
        if (!P) {
            Out += Line.mid(Pos, B + 1 - Pos);
            Pos = B + 1;
            continue;
        }
        // Positions are sought in Line, not in Out, so quotes brought in by earlier values cannot
        // shift them.
        const TLiteral Literal = LiteralAround(Line, A, B);
        if (Literal.First < 0) {
            Out += Line.mid(Pos, A - Pos) + P->Value;
            Pos = B + 1;
            continue;
        }
        // Inside a string literal: the literal is closed around the quoted value, and where the
        // parameter fills it from end to end the value's own literal stands for it.
        const bool Opens = Literal.First == A - 1;
        const bool Closes = Literal.Last == B + 1;
        Out += Opens ? Line.mid(Pos, A - 1 - Pos) : Line.mid(Pos, A - Pos) + QStringLiteral("\" + ");
        // With the value ab, "x@p@y" becomes "x" + "ab" + "y", while "@p@" becomes just "ab".
        Out += MBString(P->Value);
        if (Closes) {
            Pos = B + 2;
        } else {
            Out += QStringLiteral(" + \"");
            Pos = B + 1;
        }
    }
}

QString QueryParamsKey(const QString& QueryName) {
    return QStringLiteral("\\Software\\QARTO\\Terravox 4.0\\QueryParams\\") + QueryName;
}

void LoadParamValues(TQueryParams& Params, const QString& QueryName, const QString& RegistryFile) {
    // Cleared first, so the early return below leaves no older value behind.
    for (TQueryParam& P : Params)
        P.Value.clear();
    const TRegistry Registry(RegistryFile);
    const QString Key = QueryParamsKey(QueryName);
    if (!Registry.KeyExists(Key))
        return;
    for (TQueryParam& P : Params)
        P.Value = Registry.ReadString(Key, P.Name);
}

void SaveParamValues(const TQueryParams& Params, const QString& QueryName, const QString& RegistryFile) {
    try {
        TRegistry Registry(RegistryFile);
        const QString Key = QueryParamsKey(QueryName);
        // The first failed write ends the loop; values written before it stay.
        for (const TQueryParam& P : Params)
            Registry.WriteString(Key, P.Name, P.Value);
    } catch (const ETerravox&) {
    }
}
