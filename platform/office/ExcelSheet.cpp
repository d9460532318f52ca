// A worksheet: its cells as the XML of sheetData, the whole-row operations with everything that
// refers to the rows, geometry, selection and copying.

#include "ExcelInternal.h"
#include "OfficeSession.h"

#include <QRegularExpression>

#include <cmath>
#include <set>

using namespace OfficeXml;
using OfficeCells::TArea;

namespace {
// The stored form of 8.43 characters, padding included: (8.43 * 7 + 5) / 7 = 9.144, cut down to
// 2340 / 256.
constexpr double DefaultColumnWidth = 9.140625;  // 8.43 characters of the Normal font
// Must agree with the digit width in TExcelRange::SetColumnWidth, or a width that was set would
// measure differently here.
constexpr double MaxDigitWidth = 7;               // pixels, Calibri 11

void SetCellPosition(xmlNode* Cell, int Row, int Column) { SetAttr(Cell, "r", OfficeCells::CellName(Row, Column)); }

// Gathers the nodes into a list before callers edit them. The parent of each node is its cell,
// which FinishForSave and the copy check use.
std::vector<xmlNode*> FormulaNodes(xmlNode* SheetData) {
    std::vector<xmlNode*> Result;
    for (xmlNode* Row : Children(SheetData, "row")) {
        for (xmlNode* Cell : Children(Row, "c")) {
            if (xmlNode* F = Child(Cell, "f")) Result.push_back(F);
        }
    }
    return Result;
}

// Quotes a name unless it is plainly an identifier. AB12 gets quotes because it would read as a
// cell address, and a quote inside is doubled: It's becomes 'It''s'.
QString QuoteSheet(const QString& Name) {
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z_\\x{0400}-\\x{04FF}][\\w.]*$"));
    TArea Area;
    if (Plain.match(Name).hasMatch() && !OfficeCells::ParseArea(Name, Area)) return Name;
    QString Quoted = Name;
    Quoted.replace("'", "''");
    return "'" + Quoted + "'";
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

void TExcelWorksheet::Load() {
    // The work is done once, at first use, so sheets that nobody touches stay unparsed.
    if (FLoaded) return;
    xmlNode* Root = OfficeXml::Root(FBook->Package().Xml(FPart));
    // Set before the end of the method because IndexRows calls Root, which calls Load again;
    // without the flag that would never stop.
    FLoaded = true;
    // A chart sheet, for example, has no cell data.
    xmlNode* Data = Child(Root, "sheetData");
    if (!Data) {
        throw EOfficeRefused(QStringLiteral("Лист «%1» книги «%2» не является листом с ячейками.")
                                 .arg(FName, FBook->FileNameForMessages()));
    }
    bool Changed = false;
    // Rows and cells may leave their position implicit; it is made explicit once.
    int RowNumber = 0;
    // Groups are keyed by the si number. The master carries the area and the text, and the other
    // cells carry just the number.
    std::map<QString, std::pair<xmlNode*, QString>> SharedMasters;
    // Handled after the whole sheet has been read, so the order of master and users does not
    // matter.
    std::vector<xmlNode*> SharedUsers;
    for (xmlNode* Row : Children(Data, "row")) {
        // A row without a number follows the one before it: after row 5 it is row 6. Cells below
        // are treated the same way, by column.
        RowNumber = HasAttr(Row, "r") ? Attr(Row, "r").toInt() : RowNumber + 1;
        if (!HasAttr(Row, "r")) {
            SetAttr(Row, "r", QString::number(RowNumber));
            Changed = true;
        }
        int Column = 0;
        for (xmlNode* Cell : Children(Row, "c")) {
            int R = 0, C = 0;
            if (CellPosition(Cell, R, C)) {
                Column = C;
            } else {
                ++Column;
                SetCellPosition(Cell, RowNumber, Column);
                Changed = true;
            }
            if (xmlNode* F = Child(Cell, "f"); F && Attr(F, "t") == QLatin1String("shared")) {
                // Having a ref attribute is what tells the master from its users.
                if (HasAttr(F, "ref")) SharedMasters[Attr(F, "si")] = {Cell, Text(F)};
                else SharedUsers.push_back(Cell);
            }
        }
    }
    // Shared formulas do not survive row insertion: each cell gets its own formula.
    for (xmlNode* Cell : SharedUsers) {
        xmlNode* F = Child(Cell, "f");
        auto It = SharedMasters.find(Attr(F, "si"));
        // A cell whose group has no master keeps its marks, as there is no text to build a formula
        // from.
        if (It == SharedMasters.end()) continue;
        int R = 0, C = 0, MR = 0, MC = 0;
        CellPosition(Cell, R, C);
        CellPosition(It->second.first, MR, MC);
        // The master's text is shifted by the distance between the cells: A2*B2 in C2 becomes
        // A5*B5 in C5.
        SetText(F, OfficeCells::Translate(It->second.second, R - MR, C - MC));
        RemoveAttr(F, "t");
        RemoveAttr(F, "si");
        Changed = true;
    }
    // Masters already hold their full text; losing the group marks turns them into ordinary
    // formulas.
    for (auto& [Si, Master] : SharedMasters) {
        xmlNode* F = Child(Master.first, "f");
        RemoveAttr(F, "t");
        RemoveAttr(F, "si");
        RemoveAttr(F, "ref");
        Changed = true;
    }
    // Marks the part alone, not the book: writing positions out and expanding formulas changes
    // nothing a user would see.
    if (Changed) FBook->Package().Touch(FPart);
    IndexRows();
}

// FRows maps row number to node and must be rebuilt whenever row numbers change, since RowNode
// trusts its keys.
void TExcelWorksheet::IndexRows() {
    FRows.clear();
    for (xmlNode* Row : Children(Child(Root(), "sheetData"), "row")) FRows[Attr(Row, "r").toInt()] = Row;
}

// Every access to the tree goes through here, which guarantees that Load has run and the positions
// are explicit.
xmlNode* TExcelWorksheet::Root() {
    Load();
    return OfficeXml::Root(FBook->Package().Xml(FPart));
}

// Marks both the part and the book. The flag is false here; ApplyRowEdit and CopyRows call
// MarkChanged themselves when formulas are involved.
void TExcelWorksheet::Touch() {
    FBook->Package().Touch(FPart);
    FBook->MarkChanged(false);
}

// Returns null for an absent row unless Create is set. A new node goes before the next higher row,
// because rows must stand in ascending order, and enters the index at once.
xmlNode* TExcelWorksheet::RowNode(int Row, bool Create) {
    Load();
    auto It = FRows.find(Row);
    if (It != FRows.end()) return It->second;
    if (!Create) return nullptr;
    xmlNode* Data = Child(Root(), "sheetData");
    xmlNode* Node = NewElement(Data, "row");
    SetAttr(Node, "r", QString::number(Row));
    auto Next = FRows.upper_bound(Row);
    if (Next != FRows.end()) xmlAddPrevSibling(Next->second, Node);
    else xmlAddChild(Data, Node);
    FRows[Row] = Node;
    return Node;
}

// With Create false a missing cell, or a missing row, gives null. With Create true the row is made
// as well.
xmlNode* TExcelWorksheet::CellNode(int Row, int Column, bool Create) {
    xmlNode* RowNode_ = RowNode(Row, Create);
    if (!RowNode_) return nullptr;
    for (xmlNode* Cell : Children(RowNode_, "c")) {
        int R = 0, C = 0;
        CellPosition(Cell, R, C);
        if (C == Column) return Cell;
        // Cells stand in column order, so the first one further right ends the search and marks
        // the place. In a row with A and D, a new C goes before D.
        if (C > Column) {
            if (!Create) return nullptr;
            xmlNode* Node = NewElement(RowNode_, "c");
            SetCellPosition(Node, Row, Column);
            xmlAddPrevSibling(Cell, Node);
            return Node;
        }
    }
    if (!Create) return nullptr;
    xmlNode* Node = NewElement(RowNode_, "c");
    SetCellPosition(Node, Row, Column);
    // A cell takes the style of its row, as a spreadsheet shows it.
    if (Attr(RowNode_, "customFormat") == QLatin1String("1") && HasAttr(RowNode_, "s")) {
        SetAttr(Node, "s", Attr(RowNode_, "s"));
    } else {
        // With no row format the column's style is used, if its entry has one.
        for (xmlNode* Col : Children(Child(Root(), "cols"), "col")) {
            if (Attr(Col, "min").toInt() <= Column && Column <= Attr(Col, "max").toInt() && HasAttr(Col, "style")) {
                SetAttr(Node, "s", Attr(Col, "style"));
            }
        }
    }
    xmlAddChild(RowNode_, Node);
    // spans is an optional hint about the columns in use, and a cell added at the right end may
    // lie outside it.
    RemoveAttr(RowNode_, "spans");
    return Node;
}

// ---------------------------------------------------------------------------------------------
// Addresses

TExcelRange TExcelWorksheet::Range(const QString& Cell1, const QString& Cell2) {
    OfficeCall();
    TArea A, B;
    if (!OfficeCells::ParseArea(Cell1.trimmed(), A)) {
        throw EOfficeError(QStringLiteral("Неверный адрес ячейки «%1» на листе «%2».").arg(Cell1, FName));
    }
    if (!Cell2.isEmpty()) {
        if (!OfficeCells::ParseArea(Cell2.trimmed(), B)) {
            throw EOfficeError(QStringLiteral("Неверный адрес ячейки «%1» на листе «%2».").arg(Cell2, FName));
        }
        // The two corners may come in any order: D5 and B2 give B2:D5. If they are areas, the
        // result encloses both.
        A = {std::min(A.Row1, B.Row1), std::min(A.Column1, B.Column1), std::max(A.Row2, B.Row2),
             std::max(A.Column2, B.Column2)};
    }
    return TExcelRange(this, A, false);
}

// Takes "3" as well as "C": a number is tried first, then column letters. The range check is left
// to the other overload.
TExcelRange TExcelWorksheet::Cells(int Row, const QString& Column) {
    bool Number = false;
    int C = Column.trimmed().toInt(&Number);
    if (!Number) C = OfficeCells::ColumnNumber(Column.trimmed());
    return Cells(Row, C);
}

TExcelRange TExcelWorksheet::Cells(int Row, int Column) {
    OfficeCall();
    if (Row < 1 || Row > OfficeCells::MaxRow || Column < 1 || Column > OfficeCells::MaxColumn) {
        throw EOfficeError(
            QStringLiteral("Неверный адрес ячейки (строка %1, столбец %2) на листе «%3».").arg(Row).arg(Column).arg(FName));
    }
    return TExcelRange(this, {Row, Column, Row, Column}, false);
}

// ---------------------------------------------------------------------------------------------
// Rows

void TExcelWorksheet::ApplyRowEdit(const std::function<QString(const QString&, const QString&)>& FormulaEdit,
                                   const std::function<QString(const QString&)>& ListEdit,
                                   const std::function<int(int)>& RowEdit) {
    // Formulas on every sheet, and the defined names.
    for (int I = 0; I < FBook->SheetCount(); ++I) {
        // Formulas anywhere in the book can name rows of this sheet, so every sheet is loaded and
        // walked. The edit is told which sheet holds the formula, to judge references without a
        // sheet name.
        TExcelWorksheet& Sheet = FBook->Sheet(I);
        bool Changed = false;
        for (xmlNode* F : FormulaNodes(Child(Sheet.Root(), "sheetData"))) {
            const QString Old = Text(F);
            const QString New = FormulaEdit(Old, Sheet.Name());
            if (New != Old) {
                SetText(F, New);
                Changed = true;
            }
            // An array formula also stores the area it fills. If that area disappears, the array
            // marks go with it.
            if (&Sheet == this && HasAttr(F, "ref")) {
                const QString Ref = ListEdit(Attr(F, "ref"));
                if (Ref.isEmpty()) RemoveAttr(F, "ref"), RemoveAttr(F, "t");
                else SetAttr(F, "ref", Ref);
                Changed = true;
            }
        }
        if (Changed) Sheet.Touch();
        // Formulas of conditional formats and validations on other sheets follow the same
        // references; those of this sheet are anchored to their cells (below).
        std::vector<xmlNode*> RuleFormulas;
        if (&Sheet == this) continue;
        for (xmlNode* Cf : Children(Sheet.Root(), "conditionalFormatting")) {
            for (xmlNode* Rule : Children(Cf, "cfRule")) {
                for (xmlNode* F : Children(Rule, "formula")) RuleFormulas.push_back(F);
            }
        }
        for (xmlNode* Dv : Children(Child(Sheet.Root(), "dataValidations"), "dataValidation")) {
            for (xmlNode* F : Children(Dv)) {
                if (IsElement(F, "formula1") || IsElement(F, "formula2")) RuleFormulas.push_back(F);
            }
        }
        for (xmlNode* F : RuleFormulas) {
            const QString Old = Text(F);
            const QString New = FormulaEdit(Old, Sheet.Name());
            if (New != Old) {
                SetText(F, New);
                Changed = true;
            }
        }
        if (Changed) Sheet.Touch();
    }
    // A defined name sits on no sheet, so an empty sheet name is passed as its place.
    FBook->EditDefinedNames([&](const QString& Text) { return FormulaEdit(Text, QString()); });
    // True, unlike in Touch, because formulas may now refer to other rows.
    FBook->MarkChanged(true);

    xmlNode* Root = this->Root();
    // Merges, and the lists of areas that belong to cells.
    if (xmlNode* Merges = Child(Root, "mergeCells")) {
        for (xmlNode* M : Children(Merges, "mergeCell")) {
            const QString Ref = ListEdit(Attr(M, "ref"));
            TArea A;
            // A merge that has shrunk to one cell is no merge any more: A2:A3 with row 3 deleted
            // leaves just A2.
            if (Ref.isEmpty() || !OfficeCells::ParseArea(Ref, A) || (A.Row1 == A.Row2 && A.Column1 == A.Column2)) {
                OfficeXml::Remove(M);
            } else {
                SetAttr(M, "ref", Ref);
            }
        }
        const auto Left = Children(Merges, "mergeCell");
        if (Left.empty()) OfficeXml::Remove(Merges);
        else SetAttr(Merges, "count", QString::number(Left.size()));
    }
    // A rule's relative references count from the top-left cell of its area, so they move with
    // that cell; its absolute rows move like any reference.
    auto EditAnchored = [&](xmlNode* Formula, const QString& OldList) {
        TArea Old, New;
        const QString NewList = ListEdit(OldList);
        // The attribute is a list of areas separated by spaces, and the first one supplies the
        // anchor cell. If no area is left, the formula is skipped; the rule itself is removed
        // further down.
        if (!OfficeCells::ParseArea(OldList.section(' ', 0, 0), Old) ||
            !OfficeCells::ParseArea(NewList.section(' ', 0, 0), New)) {
            return;
        }
        QString Text = OfficeCells::RewriteReferences(OfficeXml::Text(Formula), [&](OfficeCells::TReference& R) {
            // A reference to another sheet is not affected by rows moving here.
            if (!R.Sheet.isEmpty() && R.Sheet.compare(FName, Qt::CaseInsensitive) != 0) return true;
            auto Move = [&](int& Row, bool Absolute, bool End) {
                // Zero means the reference has no row, as in whole columns. Relative rows are left
                // for Translate below, otherwise they would move twice.
                if (!Row || !Absolute) return true;
                int Moved = RowEdit(Row);
                if (Moved == 0) {
                    if (!R.Range) return false;
                    // When a range loses its edge row, its end moves up while its start stays and
                    // now names the row that slid in. Deleting row 5 or row 3 turns A$3:A$5 into
                    // A$3:A$4 either way.
                    Moved = End ? Row - 1 : Row;
                }
                Row = Moved;
                return true;
            };
            bool Ok = Move(R.Row1, R.AbsRow1, false);
            // The second row is moved even if the first was lost. A range whose start has passed
            // its end has no rows left: A$3:A$3 without row 3 would be 3 to 2.
            if (R.Range) Ok = Move(R.Row2, R.AbsRow2, true) && Ok && (!R.Row1 || R.Row1 <= R.Row2);
            else R.Row2 = R.Row1;
            return Ok;
        });
        // With two rows inserted at row 3, a rule on A5:A9 now starts at A7, so B5>$C$1 becomes
        // B7>$C$1.
        Text = OfficeCells::Translate(Text, New.Row1 - Old.Row1, New.Column1 - Old.Column1);
        if (Text != OfficeXml::Text(Formula)) SetText(Formula, Text);
    };
    // Formulas come before the area lists: EditAnchored needs the old sqref to measure how far the
    // anchor cell moves.
    for (xmlNode* Cf : Children(Root, "conditionalFormatting")) {
        for (xmlNode* Rule : Children(Cf, "cfRule")) {
            for (xmlNode* F : Children(Rule, "formula")) EditAnchored(F, Attr(Cf, "sqref"));
        }
    }
    for (xmlNode* Dv : Children(Child(Root, "dataValidations"), "dataValidation")) {
        for (xmlNode* F : Children(Dv)) {
            if (IsElement(F, "formula1") || IsElement(F, "formula2")) EditAnchored(F, Attr(Dv, "sqref"));
        }
    }
    // Returns false when no area is left, which tells the caller to remove the node. A node
    // without the attribute counts as fine.
    auto EditSqref = [&](xmlNode* Node, const char* Name) {
        if (!Node || !HasAttr(Node, Name)) return true;
        const QString Ref = ListEdit(Attr(Node, Name));
        if (Ref.isEmpty()) return false;
        SetAttr(Node, Name, Ref);
        return true;
    };
    for (xmlNode* Cf : Children(Root, "conditionalFormatting")) {
        if (!EditSqref(Cf, "sqref")) OfficeXml::Remove(Cf);
    }
    if (xmlNode* Dvs = Child(Root, "dataValidations")) {
        for (xmlNode* Dv : Children(Dvs, "dataValidation")) {
            if (!EditSqref(Dv, "sqref")) OfficeXml::Remove(Dv);
        }
        const auto Left = Children(Dvs, "dataValidation");
        if (Left.empty()) OfficeXml::Remove(Dvs);
        else SetAttr(Dvs, "count", QString::number(Left.size()));
    }
    if (xmlNode* Links = Child(Root, "hyperlinks")) {
        for (xmlNode* L : Children(Links, "hyperlink")) {
            if (!EditSqref(L, "ref")) OfficeXml::Remove(L);
        }
        if (Children(Links, "hyperlink").empty()) OfficeXml::Remove(Links);
    }
    if (xmlNode* Filter = Child(Root, "autoFilter")) {
        if (!EditSqref(Filter, "ref")) OfficeXml::Remove(Filter);
    }
    // Manual page breaks: a break sits below the row its id names.
    if (xmlNode* Breaks = Child(Root, "rowBreaks")) {
        for (xmlNode* B : Children(Breaks, "brk")) {
            const int Id = Attr(B, "id").toInt();
            int New = RowEdit(Id);
            // If the row above a break is deleted, the break moves up one row: 7 becomes 6. With
            // row 1 gone it would be 0, above the sheet, and is removed.
            if (New == 0) New = Id - 1;
            if (New <= 0) OfficeXml::Remove(B);
            else SetAttr(B, "id", QString::number(New));
        }
        const auto Left = Children(Breaks, "brk");
        SetAttr(Breaks, "count", QString::number(Left.size()));
        int Manual = 0;
        // The comparison adds 1 for each manual break, since the total and the manual ones are
        // counted separately.
        for (xmlNode* B : Left) Manual += Attr(B, "man") == QLatin1String("1");
        SetAttr(Breaks, "manualBreakCount", QString::number(Manual));
    }
    // Pictures move with their rows (anchor rows count from 0).
    if (xmlDoc* Drawing = this->Drawing(false)) {
        bool Changed = false;
        for (xmlNode* Anchor = OfficeXml::Root(Drawing)->children; Anchor; Anchor = Anchor->next) {
            // An absolute anchor names no cells and stays where it is.
            if (!IsElement(Anchor, "twoCellAnchor") && !IsElement(Anchor, "oneCellAnchor")) continue;
            for (const char* Corner : {"from", "to"}) {
                xmlNode* RowNode = Child(Child(Anchor, Corner), "row");
                if (!RowNode) continue;
                // RowEdit counts from 1, hence + 1 here and - 1 when writing back.
                const int Row = Text(RowNode).toInt() + 1;
                const int New = RowEdit(Row);
                if (New != Row) {
                    if (New == 0) {
                        // The corner's row was deleted. Its index stays and now names the row that
                        // slid in; the old offset belonged to the deleted row, so it is cleared.
                        SetText(Child(Child(Anchor, Corner), "rowOff"), QStringLiteral("0"));
                    } else {
                        SetText(RowNode, QString::number(New - 1));
                    }
                    Changed = true;
                }
            }
        }
        if (Changed) {
            for (const auto& R : FBook->Package().Relations(FPart)) {
                if (R.Type == ExcelTypes::Drawing) FBook->Package().Touch(FBook->Package().ResolveTarget(FPart, R.Target));
            }
        }
    }
    Touch();
}

// Tables, pivot tables and notes keep cell ranges of their own that are not moved here: rows
// are not inserted or deleted under them rather than leaving them pointing at the wrong cells.
void TExcelWorksheet::RequireMovableRows() {
    for (const auto& R : FBook->Package().Relations(FPart)) {
        // A relation type is a long URI whose last segment names the kind, so one test works
        // whatever comes before it.
        const QString Kind = R.Type.section('/', -1);
        if (Kind == QLatin1String("table") || Kind == QLatin1String("pivotTable") || Kind == QLatin1String("comments")) {
            throw EOfficeError(QStringLiteral("На листе «%1» есть таблицы, сводные таблицы или примечания; вставка, "
                                              "копирование и удаление строк на нем не поддерживаются.")
                                   .arg(FName));
        }
    }
}

// Renumbers the rows from Row on, adds formatted blank rows in the gap, then has ApplyRowEdit
// adjust everything that refers to rows.
void TExcelWorksheet::InsertRows(int Row, int Count) {
    Load();
    RequireMovableRows();
    if (Count <= 0) return;
    // Cells pushed past the last row would be lost: refused as a spreadsheet refuses it.
    if (!FRows.empty() && FRows.rbegin()->first >= Row && FRows.rbegin()->first + Count > OfficeCells::MaxRow) {
        throw EOfficeError(QStringLiteral("На листе «%1» нельзя вставить строки: данные вышли бы за пределы листа.").arg(FName));
    }
    // Only labels change, as the nodes are already in the right order. The keys of FRows are out
    // of date until IndexRows runs, so RowNode must not be called in between.
    for (auto It = FRows.rbegin(); It != FRows.rend() && It->first >= Row; ++It) {
        const int New = It->first + Count;
        SetAttr(It->second, "r", QString::number(New));
        for (xmlNode* Cell : Children(It->second, "c")) {
            int R = 0, C = 0;
            CellPosition(Cell, R, C);
            SetCellPosition(Cell, New, C);
        }
    }
    // RowNode below needs the new numbers: with the old ones it would return an existing row
    // instead of making a blank one.
    IndexRows();
    // The new rows look like the row above them.
    if (xmlNode* Above = RowNode(Row - 1, false)) {
        // Inserting at row 1 finds no row above, and the new rows are then not created at all.
        for (int K = 0; K < Count; ++K) {
            xmlNode* New = RowNode(Row + K, true);
            for (const char* A : {"s", "customFormat", "ht", "customHeight", "hidden", "outlineLevel"}) {
                if (HasAttr(Above, A)) SetAttr(New, A, Attr(Above, A));
            }
            for (xmlNode* Cell : Children(Above, "c")) {
                // Formats alone are carried over. A cell without a style has nothing to pass on,
                // so no blank copy is made.
                if (!HasAttr(Cell, "s")) continue;
                int R = 0, C = 0;
                CellPosition(Cell, R, C);
                // Appended directly rather than through CellNode: the new row is empty and the
                // cells above come in column order.
                xmlNode* Copy = NewElement(New, "c");
                SetCellPosition(Copy, Row + K, C);
                SetAttr(Copy, "s", Attr(Cell, "s"));
                xmlAddChild(New, Copy);
            }
        }
    }
    const QString Sheet = FName;
    // The same shift is given in three forms: for formula text, for area lists and for a single
    // row. Inserting 2 rows at 5 sends row 5 to 7 and leaves row 4.
    ApplyRowEdit(
        [&](const QString& F, const QString& FormulaSheet) {
            return OfficeCells::InsertRows(F, FormulaSheet, Sheet, Row, Count);
        },
        [&](const QString& L) { return OfficeCells::InsertRowsInList(L, Row, Count); },
        [&](int R) { return R >= Row ? R + Count : R; });
}

void TExcelWorksheet::DeleteRows(int Row, int Count) {
    Load();
    RequireMovableRows();
    // Rows go one at a time, always at the same number, because the next one slides into place:
    // deleting 5 to 7 deletes row 5 three times.
    for (int K = 0; K < Count; ++K) {
        if (xmlNode* Node = RowNode(Row, false)) OfficeXml::Remove(Node);
        for (auto& [R, Node] : FRows) {
            // Also skips the entry of the row just removed, whose node must no longer be used.
            if (R <= Row) continue;
            SetAttr(Node, "r", QString::number(R - 1));
            for (xmlNode* Cell : Children(Node, "c")) {
                int CR = 0, C = 0;
                CellPosition(Cell, CR, C);
                SetCellPosition(Cell, R - 1, C);
            }
        }
        FRows.erase(Row);
        IndexRows();
        const QString Sheet = FName;
        // In the single-row form 0 reports a deleted row; ApplyRowEdit relies on that value for
        // breaks, pictures and rules.
        ApplyRowEdit([&](const QString& F,
                         const QString& FormulaSheet) { return OfficeCells::DeleteRow(F, FormulaSheet, Sheet, Row); },
                     [&](const QString& L) { return OfficeCells::DeleteRowInList(L, Row); },
                     [&](int R) { return R > Row ? R - 1 : (R == Row ? 0 : R); });
    }
}

// Replaces the destination rows instead of pushing them down. Formulas elsewhere that refer to
// them are left alone.
void TExcelWorksheet::CopyRows(int From, int Count, int To) {
    Load();
    RequireMovableRows();
    if (From == To) return;
    xmlNode* Data = Child(Root(), "sheetData");
    // All sources are cloned before anything is written, so overlapping blocks work: copying rows
    // 3 to 5 to row 4 does not read rows already replaced. Null stands for a row that does not
    // exist.
    std::vector<xmlNode*> Sources;
    for (int K = 0; K < Count; ++K) {
        xmlNode* Source = RowNode(From + K, false);
        Sources.push_back(Source ? xmlCopyNode(Source, 1) : nullptr);
    }
    xmlNode* Merges = Child(Root(), "mergeCells");
    std::vector<TArea> RowMerges;
    for (xmlNode* M : Children(Merges, "mergeCell")) {
        TArea A;
        if (!OfficeCells::ParseArea(Attr(M, "ref"), A)) continue;
        // Noted before the removal below, since in overlapping blocks one merge can be both a
        // source and a replaced one. Merges reaching outside the source rows are not copied.
        if (A.Row1 >= From && A.Row2 < From + Count) RowMerges.push_back(A);
        // Merges wholly inside the destination rows are replaced.
        if (A.Row1 >= To && A.Row2 < To + Count) OfficeXml::Remove(M);
    }
    bool Formulas = false;
    for (int K = 0; K < Count; ++K) {
        const int Target = To + K;
        // The old row goes even when its source is absent, so a blank source leaves a blank
        // destination.
        if (xmlNode* Old = RowNode(Target, false)) OfficeXml::Remove(Old);
        FRows.erase(Target);
        xmlNode* Copy = Sources[size_t(K)];
        if (!Copy) continue;
        SetAttr(Copy, "r", QString::number(Target));
        for (xmlNode* Cell : Children(Copy, "c")) {
            int R = 0, C = 0;
            CellPosition(Cell, R, C);
            SetCellPosition(Cell, Target, C);
            if (xmlNode* F = Child(Cell, "f")) {
                // Relative references follow the row, absolute ones stay: from row 3 to row 8,
                // A3+B$1 becomes A8+B$1.
                SetText(F, OfficeCells::Translate(Text(F), Target - (From + K), 0));
                // The area of an array formula shifts by the same distance as its text.
                if (HasAttr(F, "ref")) {
                    TArea A;
                    if (OfficeCells::ParseArea(Attr(F, "ref"), A)) {
                        A.Row1 += Target - (From + K);
                        A.Row2 += Target - (From + K);
                        SetAttr(F, "ref", OfficeCells::AreaName(A));
                    }
                }
                Formulas = true;
            }
        }
        // Entries of replaced rows have been erased, so this finds the next row really present in
        // the tree.
        auto Next = FRows.upper_bound(Target);
        if (Next != FRows.end()) xmlAddPrevSibling(Next->second, Copy);
        else xmlAddChild(Data, Copy);
        FRows[Target] = Copy;
    }
    for (TArea A : RowMerges) {
        A.Row1 += To - From;
        A.Row2 += To - From;
        // Created just when there is something to add, as an empty element would be invalid.
        if (!Merges) Merges = EnsureChild(Root(), "mergeCells", WorksheetOrder());
        xmlNode* M = NewElement(Merges, "mergeCell");
        SetAttr(M, "ref", OfficeCells::AreaName(A));
        xmlAddChild(Merges, M);
    }
    if (Merges) {
        if (Children(Merges, "mergeCell").empty()) OfficeXml::Remove(Merges);
        else SetAttr(Merges, "count", QString::number(Children(Merges, "mergeCell").size()));
    }
    Touch();
    // Called again after Touch to pass on whether any copied cell held a formula.
    FBook->MarkChanged(Formulas);
}

// ---------------------------------------------------------------------------------------------
// Geometry (points), as a spreadsheet lays the sheet out

double TExcelWorksheet::RowHeight(int Row) {
    // Order of precedence: hidden gives 0, then the row's own height, then the sheet's default,
    // then 15 points. Text is not measured.
    xmlNode* Node = RowNode(Row, false);
    if (Node && Attr(Node, "hidden") == QLatin1String("1")) return 0;
    if (Node && HasAttr(Node, "ht")) return Attr(Node, "ht").toDouble();
    if (xmlNode* Format = Child(Root(), "sheetFormatPr"); Format && HasAttr(Format, "defaultRowHeight")) {
        return Attr(Format, "defaultRowHeight").toDouble();
    }
    return 15;
}

// In characters, padding included, not in points; ColumnPixels converts. An entry that sets only a
// style has no width and falls through to the default.
double TExcelWorksheet::ColumnWidth(int Column) {
    for (xmlNode* Col : Children(Child(Root(), "cols"), "col")) {
        if (Attr(Col, "min").toInt() <= Column && Column <= Attr(Col, "max").toInt() && HasAttr(Col, "width")) {
            return Attr(Col, "hidden") == QLatin1String("1") ? 0 : Attr(Col, "width").toDouble();
        }
    }
    if (xmlNode* Format = Child(Root(), "sheetFormatPr"); Format && HasAttr(Format, "defaultColWidth")) {
        return Attr(Format, "defaultColWidth").toDouble();
    }
    return DefaultColumnWidth;
}

double TExcelWorksheet::ColumnPixels(int Column) {
    const double Width = ColumnWidth(Column);
    if (Width <= 0) return 0;
    // For the default 9.140625: 256 * 9.140625 + 18 = 2358, / 256 * 7 = 64.47, cut to 64 pixels,
    // or 48 points.
    return std::floor((256 * Width + std::floor(128 / MaxDigitWidth)) / 256 * MaxDigitWidth);
}

// Adds up the rows above, so row 1 is at 0 and hidden rows add nothing. PlaceAnchor measures with
// the same RowHeight, which keeps pictures aligned with cells.
double TExcelWorksheet::TopOf(int Row) {
    double Top = 0;
    for (int R = 1; R < Row; ++R) Top += RowHeight(R);
    return Top;
}

// Adds whole pixels and converts at the end: column 3 after two default columns is at 128 * 0.75 =
// 96 points.
double TExcelWorksheet::LeftOf(int Column) {
    double Pixels = 0;
    for (int C = 1; C < Column; ++C) Pixels += ColumnPixels(C);
    return Pixels * 0.75;
}

// ---------------------------------------------------------------------------------------------
// Selection

void TExcelWorksheet::SetActive(int Row, int Column) {
    FActiveRow = Row;
    FActiveColumn = Column;
    xmlNode* Views = EnsureChild(Root(), "sheetViews", WorksheetOrder());
    xmlNode* View = Child(Views, "sheetView");
    if (!View) {
        View = NewElement(Views, "sheetView");
        // A required attribute; 0 is the first window of the workbook.
        SetAttr(View, "workbookViewId", QStringLiteral("0"));
        xmlAddChild(Views, View);
    }
    // With frozen panes there may be one selection for each pane; all are replaced by a single
    // one.
    for (xmlNode* S : Children(View, "selection")) OfficeXml::Remove(S);
    xmlNode* Selection = NewElement(View, "selection");
    const QString Cell = OfficeCells::CellName(Row, Column);
    SetAttr(Selection, "activeCell", Cell);
    SetAttr(Selection, "sqref", Cell);
    // A selection must come after the pane element, if there is one.
    InsertInOrder(View, Selection, {"pane", "selection", "pivotSelection", "extLst"});
    Touch();
}

// The active sheet is recorded twice: as activeTab in the workbook and as tabSelected in the
// sheet. Both must agree, so the mark is also taken off the other sheets.
void TExcelWorksheet::Select() {
    OfficeCall();
    const int Index = FBook->IndexOf(this);
    xmlNode* Book = FBook->WorkbookRoot();
    xmlNode* Views = EnsureChild(Book, "bookViews", WorkbookOrder());
    xmlNode* View = Child(Views, "workbookView");
    if (!View) {
        View = NewElement(Views, "workbookView");
        xmlAddChild(Views, View);
    }
    SetAttr(View, "activeTab", QString::number(Index));
    // firstSheet is the leftmost tab in view; if it lay to the right of the chosen sheet, that tab
    // would be scrolled out of sight.
    if (HasAttr(View, "firstSheet") && Attr(View, "firstSheet").toInt() > Index) {
        SetAttr(View, "firstSheet", QString::number(Index));
    }
    FBook->Package().Touch(FBook->WorkbookPart());
    // Only the selected sheet's tab is selected; sheets that carry no such mark stay unparsed.
    for (int I = 0; I < FBook->SheetCount(); ++I) {
        TExcelWorksheet& Sheet = FBook->Sheet(I);
        // A search of the raw bytes avoids parsing a sheet that has no mark to remove.
        if (&Sheet != this && !Sheet.FLoaded && !FBook->Package().Bytes(Sheet.FPart).contains("tabSelected")) continue;
        xmlNode* SheetView = Child(Child(Sheet.Root(), "sheetViews"), "sheetView");
        if (&Sheet == this) {
            xmlNode* Views = EnsureChild(Root(), "sheetViews", WorksheetOrder());
            if (!SheetView) {
                SheetView = NewElement(Views, "sheetView");
                SetAttr(SheetView, "workbookViewId", QStringLiteral("0"));
                xmlAddChild(Views, SheetView);
            }
            SetAttr(SheetView, "tabSelected", QStringLiteral("1"));
            Sheet.Touch();
        } else if (SheetView && HasAttr(SheetView, "tabSelected")) {
            RemoveAttr(SheetView, "tabSelected");
            Sheet.Touch();
        }
    }
    FBook->MarkChanged(false);
}

// ---------------------------------------------------------------------------------------------
// Saving

void TExcelWorksheet::FinishForSave(bool DropCachedValues) {
    TOfficePackage& Package = FBook->Package();
    if (!FLoaded) {
        // A sheet without formulas needs nothing; it stays as it came.
        const QByteArray Raw = Package.Bytes(FPart);
        // The four patterns cover a formula element with or without a namespace prefix, and with
        // or without attributes.
        if (!Raw.contains("<f>") && !Raw.contains("<f ") && !Raw.contains(":f>") && !Raw.contains(":f ")) return;
    }
    bool Changed = false;
    xmlNode* Root = this->Root();
    // Runs for sheets that nobody opened too, because their formulas may depend on cells changed
    // elsewhere.
    if (DropCachedValues) {
        // Stale results would be shown as they are: every formula is computed when opened.
        for (xmlNode* F : FormulaNodes(Child(Root, "sheetData"))) {
            if (xmlNode* V = Child(F->parent, "v")) {
                OfficeXml::Remove(V);
                // The types str and e stay on the cell; any other goes together with the value it
                // described.
                if (Attr(F->parent, "t") != QLatin1String("str") && Attr(F->parent, "t") != QLatin1String("e")) {
                    RemoveAttr(F->parent, "t");
                }
                Changed = true;
            }
        }
    }
    if (Changed) Package.Touch(FPart);
    // The used area, for sheets that changed.
    if (Package.IsChanged(FPart)) {
        // Zero means no cell seen yet, as real rows start at 1. The first cell sets all four
        // limits, and later ones widen them.
        int R1 = 0, C1 = 0, R2 = 0, C2 = 0;
        for (auto& [Row, Node] : FRows) {
            for (xmlNode* Cell : Children(Node, "c")) {
                int R = 0, C = 0;
                if (!CellPosition(Cell, R, C)) continue;
                if (!R1) R1 = R2 = R, C1 = C2 = C;
                R1 = std::min(R1, R), R2 = std::max(R2, R), C1 = std::min(C1, C), C2 = std::max(C2, C);
            }
        }
        // A sheet without cells is recorded as A1. Nothing is added if the dimension element is
        // absent.
        const QString Ref = R1 ? OfficeCells::AreaName({R1, C1, R2, C2}) : QStringLiteral("A1");
        if (xmlNode* Dimension = Child(Root, "dimension")) {
            if (Attr(Dimension, "ref") != Ref) {
                SetAttr(Dimension, "ref", Ref);
                Package.Touch(FPart);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Copying a sheet

namespace {
// Continues an existing number: "Data" becomes "Data (2)", and "Data (2)" becomes "Data (3)".
// Counting goes on until Taken finds the name free.
QString CopyName(const QString& Name, const std::function<bool(const QString&)>& Taken) {
    static const QRegularExpression Numbered(QStringLiteral("^(.*) \\((\\d+)\\)$"));
    QString Base = Name;
    int N = 2;
    if (const auto M = Numbered.match(Name); M.hasMatch()) {
        Base = M.captured(1);
        N = M.captured(2).toInt() + 1;
    }
    for (;; ++N) {
        const QString Suffix = QStringLiteral(" (%1)").arg(N);
        // Sheet names are limited to 31 characters, so the base is cut and the number kept: " (2)"
        // leaves 27 characters for the base.
        const QString Candidate = Base.left(31 - Suffix.size()) + Suffix;
        if (!Taken(Candidate)) return Candidate;
    }
}

// Renames the sheet qualifier Old to New in a formula, quoted or plain.
QString RenameQualifier(const QString& Formula, const QString& Old, const QString& New) {
    QString Result = Formula;
    // Inside quotes an apostrophe is doubled, so the old name must be doubled the same way to be
    // found.
    QString QuotedOld = Old;
    QuotedOld.replace("'", "''");
    Result.replace("'" + QuotedOld + "'!", QuoteSheet(New) + "!", Qt::CaseInsensitive);
    // The character before the name must not be part of a longer name, so Data! is not matched
    // within MyData!. That character is captured and put back. Unicode properties make Cyrillic
    // letters count as letters.
    QRegularExpression Plain("(^|[^\\w'.])" + QRegularExpression::escape(Old) + "!",
                             QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    Result.replace(Plain, "\\1" + QuoteSheet(New) + "!");
    return Result;
}
}  // namespace

// Within one book the sheet can be copied as it stands; between books its strings and formats must
// be translated, hence two routes.
void TExcelWorksheet::Copy(TExcelWorksheet& After) {
    OfficeCall();
    TExcelWorkbook& Target = After.Parent();
    if (&Target != FBook) Target.InsertForeignSheet(*this, Target.IndexOf(&After) + 1);
    else FBook->InsertSheetCopy(*this, FBook->IndexOf(&After) + 1);
}

void TExcelWorkbook::InsertSheetCopy(TExcelWorksheet& Source, int Position) {
    TOfficePackage& P = *FPackage;
    // Taken now, as the insertion may shift the source's own index.
    const int SourceIndex = IndexOf(&Source);
    // Names are compared without regard to case, because sheet names differing only in case are
    // not allowed.
    const QString Name = CopyName(Source.Name(), [&](const QString& N) {
        for (auto& S : FSheets) {
            if (S->Name().compare(N, Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    });
    const QString Part = P.FreePartName(QStringLiteral("xl/worksheets/sheet"), QStringLiteral(".xml"));
    // The bytes need no translation: string and style numbers refer to tables of this same
    // workbook.
    P.Put(Part, P.Bytes(Source.PartName()));
    P.SetOverride(Part, P.ContentType(Source.PartName()));
    // The sheet's own parts are duplicated; media and the like are shared.
    for (const auto& R : P.Relations(Source.PartName())) {
        // External targets are not parts and cannot be resolved or duplicated; the second loop
        // copies them unchanged, with their mode.
        if (R.TargetMode == QLatin1String("External")) {
            continue;
        }
        const QString Target = P.ResolveTarget(Source.PartName(), R.Target);
        QString NewTarget = Target;
        const QString Kind = R.Type.section('/', -1);
        // These parts describe one sheet. If they were shared, moving a picture on the copy would
        // move it on the original.
        if (Kind == QLatin1String("drawing") || Kind == QLatin1String("printerSettings") ||
            Kind == QLatin1String("vmlDrawing") || Kind == QLatin1String("comments")) {
            const QFileInfo Info(Target);
            QString Stem = Info.completeBaseName();
            // drawing3 becomes drawing, to which the next free number is added.
            Stem.remove(QRegularExpression(QStringLiteral("\\d+$")));
            NewTarget = P.FreePartName(Info.path() + "/" + Stem, "." + Info.suffix());
            P.Put(NewTarget, P.Bytes(Target));
            if (const QString Type = P.ContentType(Target); !Type.isEmpty()) {
                // Asks for the default type with a made-up part name having the same extension; an
                // override is written only where that default would be wrong.
                const QString Default = P.ContentType(QStringLiteral("x.") + Info.suffix());
                if (Type != Default) P.SetOverride(NewTarget, Type);
            }
            const QString Rels = TOfficePackage::RelsPartOf(Target);
            // Relative targets stay valid, because the new part is in the same folder as the old
            // one. This is how the copied drawing comes to share the images.
            if (P.Has(Rels)) P.Put(TOfficePackage::RelsPartOf(NewTarget), P.Bytes(Rels));
        }
        // Relationships keep their ids so the sheet's r:id attributes stay valid.
        P.AddRelationAs(Part, R.Id, R.Type, TOfficePackage::RelativeTarget(Part, NewTarget));
    }
    for (const auto& R : P.Relations(Source.PartName())) {
        if (R.TargetMode == QLatin1String("External")) P.AddRelationAs(Part, R.Id, R.Type, R.Target, R.TargetMode);
    }

    RegisterSheet(Name, Part, Position, *this, SourceIndex, Source.Name());
}


// The common last step of both copy routes. The part and its relations must already be in the
// package, because the new sheet is loaded here. Position counts from 0.
void TExcelWorkbook::RegisterSheet(const QString& Name, const QString& Part, int Position, TExcelWorkbook& SourceBook,
                                   int SourceIndex, const QString& SourceName) {
    TOfficePackage& P = *FPackage;
    // The source's own sheet-scoped names, taken before any renumbering.
    struct TName {
        std::vector<std::pair<QByteArray, QString>> Attributes;
        QString Text;
    };
    std::vector<TName> Local;
    for (xmlNode* N : Children(Child(SourceBook.WorkbookRoot(), "definedNames"), "definedName")) {
        // localSheetId is a place in the sheet list, not a sheetId, so it is compared with the
        // source's index.
        if (!HasAttr(N, "localSheetId") || Attr(N, "localSheetId").toInt() != SourceIndex) continue;
        TName Copy;
        for (xmlAttr* A = N->properties; A; A = A->next) {
            const QByteArray AttrName(reinterpret_cast<const char*>(A->name));
            Copy.Attributes.emplace_back(AttrName, Attr(N, AttrName.constData()));
        }
        // References to the source sheet are turned to the copy, so that its print area, for
        // instance, lies on itself.
        Copy.Text = RenameQualifier(Text(N), SourceName, Name);
        Local.push_back(std::move(Copy));
    }

    // The sheet list.
    xmlNode* Book = WorkbookRoot();
    xmlNode* Sheets = Child(Book, "sheets");
    // sheetId must be unique and has no relation to the order, so one above the highest is taken.
    int MaxId = 0;
    for (xmlNode* S : Children(Sheets, "sheet")) MaxId = std::max(MaxId, Attr(S, "sheetId").toInt());
    const QString RelId = P.AddRelation(FWorkbookPart, ExcelTypes::Worksheet, Part);
    xmlNode* Entry = NewElement(Sheets, "sheet");
    SetAttr(Entry, "name", Name);
    SetAttr(Entry, "sheetId", QString::number(MaxId + 1));
    SetAttrNs(Entry, "r", NsRel, "id", RelId);
    // Read before the new entry is attached, so Position still counts the old sheets; a position
    // past the end appends.
    const auto Existing = Children(Sheets, "sheet");
    if (size_t(Position) < Existing.size()) xmlAddPrevSibling(Existing[size_t(Position)], Entry);
    else xmlAddChild(Sheets, Entry);

    // Sheet numbers at or after the new position move up; the copied names follow.
    xmlNode* Names = Child(Book, "definedNames");
    for (xmlNode* N : Children(Names, "definedName")) {
        if (!HasAttr(N, "localSheetId")) continue;
        const int Number = Attr(N, "localSheetId").toInt();
        // With Position 2, names of sheets 2 and 3 move to 3 and 4, and those of 0 and 1 stay.
        // Doing this before the copied names are added keeps those from being shifted too.
        if (Number >= Position) SetAttr(N, "localSheetId", QString::number(Number + 1));
    }
    for (const TName& Copy : Local) {
        if (!Names) Names = EnsureChild(Book, "definedNames", WorkbookOrder());
        xmlNode* N = NewElement(Names, "definedName");
        for (const auto& [AttrName, Value] : Copy.Attributes) SetAttr(N, AttrName.constData(), Value);
        // Overrides the source's number, which was copied with the other attributes.
        SetAttr(N, "localSheetId", QString::number(Position));
        SetText(N, Copy.Text);
        xmlAddChild(Names, N);
    }
    if (xmlNode* View = Child(Child(Book, "bookViews"), "workbookView")) {
        // Keeps the same sheet active although its place has moved.
        if (HasAttr(View, "activeTab") && Attr(View, "activeTab").toInt() >= Position) {
            SetAttr(View, "activeTab", QString::number(Attr(View, "activeTab").toInt() + 1));
        }
    }
    P.Touch(FWorkbookPart);

    std::unique_ptr<TExcelWorksheet> Copy(new TExcelWorksheet(this, Name, Part));
    TExcelWorksheet* Sheet = Copy.get();
    // FSheets must keep the order of the sheet list in the workbook part, as indexes are used for
    // both.
    FSheets.insert(FSheets.begin() + Position, std::move(Copy));
    // A copy of the selected sheet brings its mark along. Two marked tabs would form a group, in
    // which typing on one sheet changes both.
    if (xmlNode* View = Child(Child(Sheet->Root(), "sheetViews"), "sheetView"); View && HasAttr(View, "tabSelected")) {
        RemoveAttr(View, "tabSelected");
        P.Touch(Part);
    }

    // The sheet titles of the document properties no longer match; both are optional.
    const QString App = QStringLiteral("docProps/app.xml");
    if (P.Has(App)) {
        xmlNode* Props = Root(P.Xml(App));
        for (const char* Stale : {"HeadingPairs", "TitlesOfParts"}) {
            if (xmlNode* N = Child(Props, Stale)) {
                OfficeXml::Remove(N);
                P.Touch(App);
            }
        }
    }
    MarkChanged(false);
}

// A sheet from another workbook: its strings and formats are taken into this workbook, its
// drawing and pictures copied. A formula naming another sheet of the source would turn into a
// link to a workbook that is closed right afterwards: such a copy is refused instead.
void TExcelWorkbook::InsertForeignSheet(TExcelWorksheet& Source, int Position) {
    TExcelWorkbook& From = Source.Parent();
    TOfficePackage& S = From.Package();
    TOfficePackage& P = *FPackage;
    // Builds the exception for callers to throw. All these checks come before the first write, so
    // a refused copy leaves this workbook unchanged.
    auto Refuse = [&](const QString& Why) {
        return EOfficeError(QStringLiteral("Лист «%1» нельзя скопировать в книгу «%2»: %3.").arg(Source.Name(), FName, Why));
    };
    xmlNode* SourceRoot = Source.Root();
    for (xmlNode* F : FormulaNodes(Child(SourceRoot, "sheetData"))) {
        bool Foreign = false;
        // Used just to visit the references: the callback keeps each one and the resulting text is
        // ignored. The sheet's own name does not count as foreign.
        OfficeCells::RewriteReferences(Text(F), [&](OfficeCells::TReference& R) {
            Foreign = Foreign || (!R.Sheet.isEmpty() && R.Sheet.compare(Source.Name(), Qt::CaseInsensitive) != 0);
            return true;
        });
        if (Foreign) {
            throw Refuse(QStringLiteral("формула в ячейке %1 ссылается на другой лист").arg(Attr(F->parent, "r")));
        }
    }
    const auto Relations = S.Relations(Source.PartName());
    for (const auto& R : Relations) {
        const QString Kind = R.Type.section('/', -1);
        // These do not stand in the way: external links and printer settings are both taken over
        // further down.
        if (R.TargetMode == QLatin1String("External") || Kind == QLatin1String("printerSettings")) continue;
        if (Kind != QLatin1String("drawing")) {
            throw Refuse(QStringLiteral("на нем есть объекты, которые не копируются между книгами (%1)").arg(Kind));
        }
        // Every relation of the drawing must be an image; a chart would bring parts of its own
        // that are not followed here.
        for (const auto& D : S.Relations(S.ResolveTarget(Source.PartName(), R.Target))) {
            if (D.Type != ExcelTypes::Image) throw Refuse(QStringLiteral("на нем есть диаграммы или иные объекты"));
        }
    }

    const QString Part = P.FreePartName(QStringLiteral("xl/worksheets/sheet"), QStringLiteral(".xml"));
    // Taken from the loaded tree, in which positions are explicit and shared formulas expanded.
    P.Put(Part, Serialize(SourceRoot->doc));
    P.SetOverride(Part, ExcelTypes::WorksheetContent);
    xmlNode* Root = OfficeXml::Root(P.Xml(Part));
    // One map serves all rows, cells and columns, so equal style numbers of the source are
    // translated alike.
    std::map<int, int> Styles;
    for (xmlNode* Row : Children(Child(Root, "sheetData"), "row")) {
        if (HasAttr(Row, "s")) SetAttr(Row, "s", QString::number(ImportStyle(From, Attr(Row, "s").toInt(), Styles)));
        for (xmlNode* Cell : Children(Row, "c")) {
            if (HasAttr(Cell, "s")) {
                SetAttr(Cell, "s", QString::number(ImportStyle(From, Attr(Cell, "s").toInt(), Styles)));
            }
            // For type s the value is an index into the source's string table and means nothing
            // here; the text is imported and its new index written.
            if (Attr(Cell, "t") == QLatin1String("s")) {
                if (xmlNode* V = Child(Cell, "v")) SetText(V, QString::number(ImportString(From, Text(V).toInt())));
            }
        }
    }
    for (xmlNode* Col : Children(Child(Root, "cols"), "col")) {
        if (HasAttr(Col, "style")) SetAttr(Col, "style", QString::number(ImportStyle(From, Attr(Col, "style").toInt(), Styles)));
    }
    // The part was stored before its numbers were translated, so the edited tree has to be marked.
    P.Touch(Part);

    for (const auto& R : Relations) {
        if (R.TargetMode == QLatin1String("External")) {
            P.AddRelationAs(Part, R.Id, R.Type, R.Target, R.TargetMode);
            continue;
        }
        const QString Old = S.ResolveTarget(Source.PartName(), R.Target);
        const QFileInfo Info(Old);
        QString Stem = Info.completeBaseName();
        Stem.remove(QRegularExpression(QStringLiteral("\\d+$")));
        const QString New = P.FreePartName(Info.path() + "/" + Stem, "." + Info.suffix());
        P.Put(New, S.Bytes(Old));
        if (const QString Type = S.ContentType(Old); !Type.isEmpty()) P.SetOverride(New, Type);
        for (const auto& D : S.Relations(Old)) {
            const QString Media = S.ResolveTarget(Old, D.Target);
            const QString Suffix = QFileInfo(Media).suffix();
            // Each image gets a free name here, since the same file name may already belong to
            // another picture in this book.
            const QString NewMedia = P.FreePartName(QStringLiteral("xl/media/image"), "." + Suffix);
            P.Put(NewMedia, S.Bytes(Media));
            P.EnsureDefault(Suffix, S.ContentType(Media));
            // Keeping the relation ids means the r:embed values in the copied drawing need no
            // change.
            P.AddRelationAs(New, D.Id, D.Type, TOfficePackage::RelativeTarget(New, NewMedia));
        }
        P.AddRelationAs(Part, R.Id, R.Type, TOfficePackage::RelativeTarget(Part, New));
    }
    // The name is kept if it is free in this book, and numbered only when it is taken.
    const QString Name = SheetNameTaken(Source.Name()) ? CopyName(Source.Name(), [&](const QString& N) {
        return SheetNameTaken(N);
    }) : Source.Name();
    // The source's book, index and name are passed so that its sheet-scoped names can be read
    // there and attached to the copy.
    RegisterSheet(Name, Part, Position, From, From.IndexOf(&Source), Source.Name());
}
