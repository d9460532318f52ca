#include "OfficeCells.h"

#include <QStringList>

namespace OfficeCells {

int ColumnNumber(const QString& Letters) {
    if (Letters.isEmpty() || Letters.size() > 3) return 0;
    int Result = 0;
    for (QChar C : Letters) {
        const char L = char(C.toUpper().unicode());
        if (C.unicode() > 127 || L < 'A' || L > 'Z') return 0;
        Result = Result * 26 + (L - 'A' + 1);
    }
    return Result <= MaxColumn ? Result : 0;
}

QString ColumnLetters(int Column) {
    QString Result;
    while (Column > 0) {
        const int R = (Column - 1) % 26;
        Result.prepend(QChar('A' + R));
        Column = (Column - 1) / 26;
    }
    return Result;
}

namespace {

// [$]letters[$]digits from Pos; answers the length taken, 0 when none.
int ScanCell(const QString& T, int Pos, int& Row, int& Column, bool& AbsRow, bool& AbsColumn) {
    int I = Pos;
    AbsColumn = I < T.size() && T[I] == '$';
    if (AbsColumn) ++I;
    const int L0 = I;
    while (I < T.size() && T[I].unicode() < 128 && T[I].isLetter()) ++I;
    if (I == L0) return 0;
    Column = ColumnNumber(T.mid(L0, I - L0));
    if (!Column) return 0;
    AbsRow = I < T.size() && T[I] == '$';
    if (AbsRow) ++I;
    const int D0 = I;
    while (I < T.size() && T[I].isDigit()) ++I;
    if (I == D0 || I - D0 > 7) return 0;
    Row = T.mid(D0, I - D0).toInt();
    if (Row < 1 || Row > MaxRow) return 0;
    return I - Pos;
}

int ScanRow(const QString& T, int Pos, int& Row, bool& Abs) {
    int I = Pos;
    Abs = I < T.size() && T[I] == '$';
    if (Abs) ++I;
    const int D0 = I;
    while (I < T.size() && T[I].isDigit()) ++I;
    if (I == D0 || I - D0 > 7) return 0;
    Row = T.mid(D0, I - D0).toInt();
    return Row >= 1 && Row <= MaxRow ? I - Pos : 0;
}

int ScanColumn(const QString& T, int Pos, int& Column, bool& Abs) {
    int I = Pos;
    Abs = I < T.size() && T[I] == '$';
    if (Abs) ++I;
    const int L0 = I;
    while (I < T.size() && T[I].unicode() < 128 && T[I].isLetter()) ++I;
    if (I == L0) return 0;
    Column = ColumnNumber(T.mid(L0, I - L0));
    return Column ? I - Pos : 0;
}

bool IsWordChar(QChar C) { return C.isLetterOrNumber() || C == '_' || C == '.' || C == '$' || C == '\\' || C == '?'; }

// A reference at Pos (after any sheet qualifier): answers its length, 0 when there is none.
int ScanReference(const QString& T, int Pos, TReference& R) {
    int Len = ScanCell(T, Pos, R.Row1, R.Column1, R.AbsRow1, R.AbsColumn1);
    if (Len) {
        R.Row2 = R.Row1;
        R.Column2 = R.Column1;
        R.AbsRow2 = R.AbsRow1;
        R.AbsColumn2 = R.AbsColumn1;
        if (Pos + Len < T.size() && T[Pos + Len] == ':') {
            TReference S;
            if (const int L2 = ScanCell(T, Pos + Len + 1, S.Row1, S.Column1, S.AbsRow1, S.AbsColumn1)) {
                R.Row2 = S.Row1;
                R.Column2 = S.Column1;
                R.AbsRow2 = S.AbsRow1;
                R.AbsColumn2 = S.AbsColumn1;
                R.Range = true;
                Len += 1 + L2;
            }
        }
    } else if ((Len = ScanRow(T, Pos, R.Row1, R.AbsRow1)) && Pos + Len < T.size() && T[Pos + Len] == ':') {
        const int L2 = ScanRow(T, Pos + Len + 1, R.Row2, R.AbsRow2);
        if (!L2) return 0;
        R.Range = true;
        Len += 1 + L2;
    } else if ((Len = ScanColumn(T, Pos, R.Column1, R.AbsColumn1)) && Pos + Len < T.size() && T[Pos + Len] == ':') {
        const int L2 = ScanColumn(T, Pos + Len + 1, R.Column2, R.AbsColumn2);
        if (!L2) return 0;
        R.Range = true;
        Len += 1 + L2;
        R.Row1 = R.Row2 = 0;
    } else {
        return 0;
    }
    // A reference is a whole token: not a function name, not the start of a longer name.
    const int End = Pos + Len;
    if (End < T.size() && (IsWordChar(T[End]) || T[End] == '(' || T[End] == '!')) return 0;
    return Len;
}

QString Format(const TReference& R) {
    auto Part = [](int Row, int Column, bool AbsRow, bool AbsColumn) {
        QString S;
        if (Column) S += (AbsColumn ? "$" : "") + ColumnLetters(Column);
        if (Row) S += (AbsRow ? "$" : "") + QString::number(Row);
        return S;
    };
    QString S = Part(R.Row1, R.Column1, R.AbsRow1, R.AbsColumn1);
    if (R.Range) S += ":" + Part(R.Row2, R.Column2, R.AbsRow2, R.AbsColumn2);
    return S;
}

const char* const ErrorLiterals[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};

}  // namespace

bool ParseCell(const QString& Text, int& Row, int& Column) {
    bool A = false, B = false;
    const int Len = ScanCell(Text, 0, Row, Column, A, B);
    return Len > 0 && Len == Text.size();
}

bool ParseArea(const QString& Text, TArea& Area) {
    const int Colon = Text.indexOf(':');
    if (Colon < 0) {
        if (!ParseCell(Text, Area.Row1, Area.Column1)) return false;
        Area.Row2 = Area.Row1;
        Area.Column2 = Area.Column1;
        return true;
    }
    if (!ParseCell(Text.left(Colon), Area.Row1, Area.Column1) ||
        !ParseCell(Text.mid(Colon + 1), Area.Row2, Area.Column2)) {
        return false;
    }
    if (Area.Row1 > Area.Row2) std::swap(Area.Row1, Area.Row2);
    if (Area.Column1 > Area.Column2) std::swap(Area.Column1, Area.Column2);
    return true;
}

QString CellName(int Row, int Column) { return ColumnLetters(Column) + QString::number(Row); }

QString AreaName(const TArea& A) {
    const QString First = CellName(A.Row1, A.Column1);
    if (A.Row1 == A.Row2 && A.Column1 == A.Column2) return First;
    return First + ":" + CellName(A.Row2, A.Column2);
}

QString RewriteReferences(const QString& T, const std::function<bool(TReference&)>& Edit) {
    QString Out;
    Out.reserve(T.size() + 8);
    int I = 0;
    bool External = false;
    while (I < T.size()) {
        const QChar C = T[I];
        if (C == '"') {
            int J = I + 1;
            while (J < T.size()) {
                if (T[J] == '"') {
                    if (J + 1 < T.size() && T[J + 1] == '"') {
                        J += 2;
                        continue;
                    }
                    break;
                }
                ++J;
            }
            Out += T.mid(I, J + 1 - I);
            I = J + 1;
            continue;
        }
        if (C == '#') {
            bool Done = false;
            for (const char* E : ErrorLiterals) {
                if (T.mid(I).startsWith(QLatin1String(E), Qt::CaseInsensitive)) {
                    Out += QLatin1String(E);
                    I += int(qstrlen(E));
                    Done = true;
                    break;
                }
            }
            if (!Done) Out += T[I++];
            continue;
        }
        if (C == '[') {
            // An external workbook index, or a structured reference: left as it is.
            const bool AtStart = I == 0 || !IsWordChar(T[I - 1]);
            int Depth = 0, J = I;
            for (; J < T.size(); ++J) {
                if (T[J] == '[') ++Depth;
                if (T[J] == ']' && --Depth == 0) break;
            }
            Out += T.mid(I, J + 1 - I);
            I = J + 1;
            External = AtStart;
            continue;
        }
        // A sheet qualifier, quoted or plain, and the reference after it.
        QString Sheet;
        int Start = I, Pos = -1;
        if (C == '\'') {
            int J = I + 1;
            QString Name;
            while (J < T.size()) {
                if (T[J] == '\'') {
                    if (J + 1 < T.size() && T[J + 1] == '\'') {
                        Name += '\'';
                        J += 2;
                        continue;
                    }
                    break;
                }
                Name += T[J++];
            }
            if (J + 1 < T.size() && T[J + 1] == '!') {
                Sheet = Name;
                Pos = J + 2;
            } else {
                Out += T.mid(I, J + 1 - I);
                I = J + 1;
                continue;
            }
        } else if (IsWordChar(C) && (I == 0 || !IsWordChar(T[I - 1]))) {
            int J = I;
            while (J < T.size() && IsWordChar(T[J])) ++J;
            if (J < T.size() && T[J] == '!') {
                Sheet = T.mid(I, J - I);
                Pos = J + 1;
            } else {
                Pos = I;
            }
        } else {
            if (!IsWordChar(C) && C != ':') External = false;
            Out += C;
            ++I;
            continue;
        }
        TReference R;
        R.Sheet = Sheet;
        const int Len = ScanReference(T, Pos, R);
        if (!Len || External) {
            // Not a reference: copy the word (and its qualifier) unchanged.
            int J = Pos;
            while (J < T.size() && (IsWordChar(T[J]))) ++J;
            if (J == Start) ++J;
            Out += T.mid(Start, J - Start);
            I = J;
            continue;
        }
        // A reference that no longer exists is #REF! alone: office suites read a qualified
        // "'Sheet'!#REF!" differently.
        if (Edit(R)) Out += T.mid(Start, Pos - Start) + Format(R);
        else Out += QStringLiteral("#REF!");
        I = Pos + Len;
    }
    return Out;
}

namespace {
bool SameSheet(const TReference& R, const QString& FormulaSheet, const QString& Sheet) {
    const QString& Named = R.Sheet.isEmpty() ? FormulaSheet : R.Sheet;
    return !Named.isEmpty() && Named.compare(Sheet, Qt::CaseInsensitive) == 0;
}

// Rows of one reference after Count rows were inserted at Row; false when they leave the sheet.
bool InsertInto(int& Row1, int& Row2, int Row, int Count) {
    if (Row1 >= Row) Row1 += Count;
    if (Row2 >= Row) Row2 += Count;
    return Row2 <= MaxRow;
}

bool DeleteFrom(int& Row1, int& Row2, int Row) {
    if (Row1 == Row && Row2 == Row) return false;
    if (Row1 > Row) --Row1;
    if (Row2 >= Row) --Row2;
    return true;
}
}  // namespace

QString InsertRows(const QString& Formula, const QString& FormulaSheet, const QString& Sheet, int Row, int Count) {
    return RewriteReferences(Formula, [&](TReference& R) {
        if (!R.Row1 || !SameSheet(R, FormulaSheet, Sheet)) return true;
        return InsertInto(R.Row1, R.Row2, Row, Count);
    });
}

QString DeleteRow(const QString& Formula, const QString& FormulaSheet, const QString& Sheet, int Row) {
    return RewriteReferences(Formula, [&](TReference& R) {
        if (!R.Row1 || !SameSheet(R, FormulaSheet, Sheet)) return true;
        return DeleteFrom(R.Row1, R.Row2, Row);
    });
}

QString Translate(const QString& Formula, int RowOffset, int ColumnOffset) {
    return RewriteReferences(Formula, [&](TReference& R) {
        // A part that is 0 (whole rows or whole columns) has nothing to move.
        auto MoveRow = [&](int& V, bool Abs) {
            if (!V || Abs) return true;
            V += RowOffset;
            return V >= 1 && V <= MaxRow;
        };
        auto MoveColumn = [&](int& V, bool Abs) {
            if (!V || Abs) return true;
            V += ColumnOffset;
            return V >= 1 && V <= MaxColumn;
        };
        // Every part moved, also after one has gone off the sheet.
        bool Ok = MoveRow(R.Row1, R.AbsRow1);
        Ok &= MoveColumn(R.Column1, R.AbsColumn1);
        if (R.Range) {
            Ok &= MoveRow(R.Row2, R.AbsRow2);
            Ok &= MoveColumn(R.Column2, R.AbsColumn2);
        } else {
            R.Row2 = R.Row1;
            R.Column2 = R.Column1;
        }
        return Ok;
    });
}

namespace {
QString EditList(const QString& List, const std::function<bool(int&, int&)>& Edit) {
    QStringList Out;
    for (const QString& Item : List.split(' ', Qt::SkipEmptyParts)) {
        TArea A;
        if (!ParseArea(Item, A)) {
            Out << Item;
            continue;
        }
        if (Edit(A.Row1, A.Row2)) Out << AreaName(A);
    }
    return Out.join(' ');
}
}  // namespace

QString InsertRowsInList(const QString& List, int Row, int Count) {
    return EditList(List, [&](int& R1, int& R2) { return InsertInto(R1, R2, Row, Count); });
}

QString DeleteRowInList(const QString& List, int Row) {
    return EditList(List, [&](int& R1, int& R2) { return DeleteFrom(R1, R2, Row); });
}

}  // namespace OfficeCells
