// Ranges: values, formats and merges cell by cell; fonts; pictures and shapes.

#include "ExcelInternal.h"
#include "OfficeSession.h"

#include <QFile>

#include <cmath>

using namespace OfficeXml;
using OfficeCells::TArea;

namespace {
// Turns the numeric constant into the attribute value. xlGeneral gives an empty string, on which
// callers remove the attribute instead of writing it.
QString AlignmentName(int Alignment, bool Vertical) {
    switch (Alignment) {
    case xlCenter: return QStringLiteral("center");
    case xlRight: return QStringLiteral("right");
    case xlLeft: return QStringLiteral("left");
    case xlTop: return QStringLiteral("top");
    case xlBottom: return QStringLiteral("bottom");
    case xlGeneral: return QString();
    default: break;
    }
    throw EOfficeError(QStringLiteral("Неизвестное %1 выравнивание: %2.")
                           .arg(Vertical ? QStringLiteral("вертикальное") : QStringLiteral("горизонтальное"))
                           .arg(Alignment));
}

// Removes formula, value, inline text and type but leaves the style, so formatting survives. The
// type has to go too: a number left with t="s" would be read as a string index.
void ClearValue(xmlNode* Cell) {
    for (const char* Name : {"f", "v", "is"}) {
        while (xmlNode* N = Child(Cell, Name)) OfficeXml::Remove(N);
    }
    RemoveAttr(Cell, "t");
}

// A formula counts even without a stored result, while an empty v element does not count.
bool HasValue(xmlNode* Cell) {
    if (!Cell) return false;
    if (Child(Cell, "f") || Child(Cell, "is")) return true;
    xmlNode* V = Child(Cell, "v");
    return V && !Text(V).isEmpty();
}

// Adds a new v without looking for an old one, so ClearValue must have run on the cell.
void SetChildValue(xmlNode* Cell, const QString& Text) {
    xmlNode* V = NewElement(Cell, "v");
    SetText(V, Text);
    InsertInOrder(Cell, V, {"f", "v", "is", "extLst"});
}
}  // namespace

// Range and Cells pass false for EntireRow, the method EntireRow passes true. RequireRows tests
// this flag, not the width of the area.
TExcelRange::TExcelRange(TExcelWorksheet* Sheet, const TArea& Area, bool EntireRow)
    : FSheet(Sheet), FArea(Area), FEntireRow(EntireRow) {}

// Whole rows read as "5:7", without column letters.
QString TExcelRange::Address() const {
    if (FEntireRow) return QStringLiteral("%1:%2").arg(FArea.Row1).arg(FArea.Row2);
    return OfficeCells::AreaName(FArea);
}

void TExcelRange::SetValue(const QString& Text) {
    OfficeCall();
    // The string is looked up once for the whole range. -1 stands for empty text, which clears
    // cells; in that case missing cells are not created either.
    const int Index = Text.isEmpty() ? -1 : FSheet->Parent().SharedString(Text);
    for (int R = FArea.Row1; R <= FArea.Row2; ++R) {
        for (int C = FArea.Column1; C <= FArea.Column2; ++C) {
            xmlNode* Cell = FSheet->CellNode(R, C, !Text.isEmpty());
            if (!Cell) continue;
            ClearValue(Cell);
            if (Index < 0) continue;
            SetAttr(Cell, "t", QStringLiteral("s"));
            SetChildValue(Cell, QString::number(Index));
        }
    }
    FSheet->Touch();
}

void TExcelRange::SetValue(double Number) {
    OfficeCall();
    // The file format has no notation for infinity or NaN in a cell.
    if (!std::isfinite(Number)) {
        throw EOfficeError(QStringLiteral("В ячейку %1 листа «%2» нельзя записать нечисловое значение.")
                               .arg(Address(), FSheet->Name()));
    }
    for (int R = FArea.Row1; R <= FArea.Row2; ++R) {
        for (int C = FArea.Column1; C <= FArea.Column2; ++C) {
            xmlNode* Cell = FSheet->CellNode(R, C, true);
            ClearValue(Cell);
            // 17 significant digits bring the same double back when read: 0.1 is written as
            // 0.10000000000000001. No type attribute is set, since a cell without one is numeric.
            SetChildValue(Cell, QString::number(Number, 'g', 17));
        }
    }
    FSheet->Touch();
}

void TExcelRange::SetValue(const TExcelTextArray& Values) {
    OfficeCall();
    // The longest row sets the array's width, which separates a short row from a place outside the
    // array. With rows of 3 and 1 strings put in a 3 by 3 range, the second row ends in two blanks
    // and the third is all #N/A.
    qsizetype Width = 0;
    for (const QStringList& Row : Values) Width = std::max(Width, Row.size());
    for (int R = FArea.Row1; R <= FArea.Row2; ++R) {
        for (int C = FArea.Column1; C <= FArea.Column2; ++C) {
            const qsizetype I = R - FArea.Row1, J = C - FArea.Column1;
            xmlNode* Cell = FSheet->CellNode(R, C, true);
            ClearValue(Cell);
            if (I >= Values.size() || J >= Width) {
                // What a spreadsheet puts where the array does not reach.
                SetAttr(Cell, "t", QStringLiteral("e"));
                SetChildValue(Cell, QStringLiteral("#N/A"));
                continue;
            }
            // Inside the array a missing or empty string leaves the cell cleared, with its style
            // kept.
            const QString Text = J < Values[I].size() ? Values[I][J] : QString();
            if (Text.isEmpty()) continue;
            SetAttr(Cell, "t", QStringLiteral("s"));
            SetChildValue(Cell, QString::number(FSheet->Parent().SharedString(Text)));
        }
    }
    FSheet->Touch();
}

namespace {
// Applies a change of the cell format to every cell of Area, empty cells included.
void ChangeStyle(TExcelWorksheet& Sheet, const TArea& Area, const std::function<void(xmlNode*)>& Change) {
    // Maps each old style number to the derived one, so a range of 1000 cells using two styles
    // derives two, not 1000.
    std::map<int, int> Done;
    for (int R = Area.Row1; R <= Area.Row2; ++R) {
        for (int C = Area.Column1; C <= Area.Column2; ++C) {
            xmlNode* Cell = Sheet.CellNode(R, C, true);
            // A cell without the attribute reads as 0, the default style, which is why 0 is later
            // written by removing it.
            const int Old = Attr(Cell, "s").toInt();
            auto It = Done.find(Old);
            const int New = It != Done.end() ? It->second : Sheet.Parent().DeriveStyle(Old, Change);
            Done[Old] = New;
            if (New == 0) RemoveAttr(Cell, "s");
            else SetAttr(Cell, "s", QString::number(New));
        }
    }
    Sheet.Touch();
}

// Finds or creates the alignment element and sets the flag that makes it count. Callers that only
// remove an attribute pass through here as well.
xmlNode* Alignment(xmlNode* Xf) {
    SetAttr(Xf, "applyAlignment", QStringLiteral("1"));
    return EnsureChild(Xf, "alignment", {"alignment", "protection", "extLst"});
}

// The order in which EnsureChild places a font's children.
const std::vector<const char*> FontOrder = {"b", "i", "strike", "condense", "extend", "outline", "shadow", "u",
                                            "vertAlign", "sz", "color", "name", "family", "charset", "scheme"};

// A cell names a format and the format names a font by number, so the font change runs inside a
// format change: first a font is derived, then the format that points to it.
void ChangeFont(TExcelWorksheet& Sheet, const TArea& Area, const std::function<void(xmlNode*)>& Change) {
    ChangeStyle(Sheet, Area, [&](xmlNode* Xf) {
        const int Font = Sheet.Parent().DeriveFont(Attr(Xf, "fontId").toInt(), Change);
        SetAttr(Xf, "fontId", QString::number(Font));
        SetAttr(Xf, "applyFont", QStringLiteral("1"));
    });
}

// The element's presence alone means "on". Any val is removed because a leftover val="0" would
// switch the property off again.
void SetFlag(xmlNode* Font, const char* Name, bool On) {
    if (On) {
        xmlNode* N = EnsureChild(Font, Name, FontOrder);
        RemoveAttr(N, "val");
    } else if (xmlNode* N = Child(Font, Name)) {
        OfficeXml::Remove(N);
    }
}
}  // namespace

void TExcelRange::SetHorizontalAlignment(int Value) {
    OfficeCall();
    // Resolved before the cells are visited, so an unknown constant throws with the sheet
    // unchanged.
    const QString Name = AlignmentName(Value, false);
    ChangeStyle(*FSheet, FArea, [&](xmlNode* Xf) {
        if (Name.isEmpty()) RemoveAttr(Alignment(Xf), "horizontal");
        else SetAttr(Alignment(Xf), "horizontal", Name);
    });
}

void TExcelRange::SetVerticalAlignment(int Value) {
    const QString Name = AlignmentName(Value, true);
    ChangeStyle(*FSheet, FArea, [&](xmlNode* Xf) {
        if (Name.isEmpty()) RemoveAttr(Alignment(Xf), "vertical");
        else SetAttr(Alignment(Xf), "vertical", Name);
    });
}

void TExcelRange::SetWrapText(bool Wrap) {
    ChangeStyle(*FSheet, FArea, [&](xmlNode* Xf) {
        if (Wrap) SetAttr(Alignment(Xf), "wrapText", QStringLiteral("1"));
        else RemoveAttr(Alignment(Xf), "wrapText");
    });
}

void TExcelRange::SetNumberFormat(const QString& Format) {
    OfficeCall();
    // The id is obtained once and shared by every format derived below.
    const int Id = FSheet->Parent().NumberFormatId(Format);
    ChangeStyle(*FSheet, FArea, [&](xmlNode* Xf) {
        SetAttr(Xf, "numFmtId", QString::number(Id));
        SetAttr(Xf, "applyNumberFormat", QStringLiteral("1"));
    });
}

void TExcelRange::SetRowHeight(double Points) {
    OfficeCall();
    // 409 points is the tallest row a spreadsheet allows. The negated test refuses NaN too.
    if (!(Points >= 0 && Points <= 409)) {
        throw EOfficeError(QStringLiteral("Неверная высота строки: %1.").arg(Points));
    }
    for (int Row = FArea.Row1; Row <= FArea.Row2; ++Row) {
        xmlNode* Node = FSheet->RowNode(Row, true);
        SetAttr(Node, "ht", QString::number(Points, 'g', 15));
        // Without this mark the height could be fitted to the contents again.
        SetAttr(Node, "customHeight", QStringLiteral("1"));
    }
    FSheet->Touch();
}

void TExcelRange::SetColumnWidth(double Width) {
    OfficeCall();
    if (!(Width >= 0 && Width <= 255)) {
        throw EOfficeError(QStringLiteral("Неверная ширина столбца: %1.").arg(Width));
    }
    // Characters of the Normal font's widest digit, plus the cell padding, in 1/256 steps.
    constexpr double Digit = 7;
    // For width 10: (10 * 7 + 5) / 7 = 10.714, cut down to 2742 / 256 = 10.7109375. Zero is kept
    // apart so that the padding does not make a hidden column visible.
    const double Stored = Width == 0 ? 0 : std::floor((Width * Digit + 5) / Digit * 256) / 256;
    // The cols element must stand before the cell data, hence the ordered insertion.
    xmlNode* Cols = EnsureChild(FSheet->Root(), "cols", WorksheetOrder());
    for (int Column = FArea.Column1; Column <= FArea.Column2; ++Column) {
        xmlNode* Mine = nullptr;
        for (xmlNode* Col : Children(Cols, "col")) {
            const int Min = Attr(Col, "min").toInt(), Max = Attr(Col, "max").toInt();
            if (Column < Min || Column > Max) continue;
            // Split a span so that only this column changes.
            if (Min < Column) {
                // Both copies are made while Col still has its old limits. Setting column 4 in a
                // span of 2 to 6 leaves 2 to 3, 4 alone and 5 to 6, the outer parts with their old
                // width and style.
                xmlNode* Before = xmlCopyNode(Col, 1);
                SetAttr(Before, "max", QString::number(Column - 1));
                xmlAddPrevSibling(Col, Before);
            }
            if (Max > Column) {
                xmlNode* After = xmlCopyNode(Col, 1);
                SetAttr(After, "min", QString::number(Column + 1));
                xmlAddNextSibling(Col, After);
            }
            SetAttr(Col, "min", QString::number(Column));
            SetAttr(Col, "max", QString::number(Column));
            Mine = Col;
            break;
        }
        if (!Mine) {
            // The column had no entry. The new one goes before the first entry that starts further
            // right, because entries are kept in ascending order.
            Mine = NewElement(Cols, "col");
            SetAttr(Mine, "min", QString::number(Column));
            SetAttr(Mine, "max", QString::number(Column));
            xmlNode* Next = nullptr;
            for (xmlNode* Col : Children(Cols, "col")) {
                if (Attr(Col, "min").toInt() > Column) {
                    Next = Col;
                    break;
                }
            }
            if (Next) xmlAddPrevSibling(Next, Mine);
            else xmlAddChild(Cols, Mine);
        }
        SetAttr(Mine, "width", QString::number(Stored, 'g', 15));
        SetAttr(Mine, "customWidth", QStringLiteral("1"));
    }
    FSheet->Touch();
}

// Existing merges are settled first, then the values are brought together, and last the new merge
// is recorded.
void TExcelRange::SetMergeCells(bool Merge) {
    OfficeCall();
    xmlNode* Root = FSheet->Root();
    xmlNode* Merges = Child(Root, "mergeCells");
    for (xmlNode* M : Children(Merges, "mergeCell")) {
        TArea Old;
        if (!OfficeCells::ParseArea(Attr(M, "ref"), Old) || !Old.Intersects(FArea)) continue;
        // When unmerging, a merge that merely touches the range is dropped. When merging, one
        // wholly inside is absorbed by the new area, and a partial overlap is refused.
        if (!Merge || Old.Within(FArea)) {
            OfficeXml::Remove(M);
            continue;
        }
        throw EOfficeError(QStringLiteral("Нельзя объединить ячейки %1 на листе «%2»: диапазон частично перекрывает "
                                          "объединенные ячейки %3.")
                               .arg(Address(), FSheet->Name(), Attr(M, "ref")));
    }
    // A single cell is not a merge, so for one cell nothing is added.
    if (Merge && (FArea.Row1 != FArea.Row2 || FArea.Column1 != FArea.Column2)) {
        // The merged cell keeps the first value in reading order, in its top-left cell.
        xmlNode* TopLeft = FSheet->CellNode(FArea.Row1, FArea.Column1, true);
        bool Kept = HasValue(TopLeft);
        for (int R = FArea.Row1; R <= FArea.Row2; ++R) {
            for (int C = FArea.Column1; C <= FArea.Column2; ++C) {
                // Looks up without creating, so blank places in the range stay absent from the
                // file.
                xmlNode* Cell = FSheet->CellNode(R, C, false);
                if (!Cell || Cell == TopLeft || !HasValue(Cell)) continue;
                // Only the first value found moves, and only if the top-left cell had none. The
                // values of all other cells are discarded.
                if (!Kept) {
                    ClearValue(TopLeft);
                    for (xmlNode* N = Cell->children; N;) {
                        // Taken before the move, since relinking N changes its next pointer.
                        xmlNode* Next = N->next;
                        if (IsElement(N, "f") || IsElement(N, "v") || IsElement(N, "is")) {
                            xmlUnlinkNode(N);
                            xmlAddChild(TopLeft, N);
                        }
                        N = Next;
                    }
                    // The type travels with the value: a string index without t="s" would show as
                    // a number. The style is not moved.
                    if (HasAttr(Cell, "t")) SetAttr(TopLeft, "t", Attr(Cell, "t"));
                    Kept = true;
                }
                ClearValue(Cell);
            }
        }
        if (!Merges) Merges = EnsureChild(Root, "mergeCells", WorksheetOrder());
        xmlNode* M = NewElement(Merges, "mergeCell");
        SetAttr(M, "ref", OfficeCells::AreaName(FArea));
        xmlAddChild(Merges, M);
    }
    if (Merges) {
        const auto Left = Children(Merges, "mergeCell");
        // An empty mergeCells element is not valid, so it goes with its last entry.
        if (Left.empty()) OfficeXml::Remove(Merges);
        else SetAttr(Merges, "count", QString::number(Left.size()));
    }
    FSheet->Touch();
}

// Keeps the rows and widens to all columns; the true flag is what allows Insert, Copy and Delete.
TExcelRange TExcelRange::EntireRow() const {
    return TExcelRange(FSheet, {FArea.Row1, 1, FArea.Row2, OfficeCells::MaxColumn}, true);
}

// Call is the operation's name as it appears in the message.
void TExcelRange::RequireRows(const char* Call) const {
    if (!FEntireRow) {
        throw EOfficeError(QStringLiteral("%1 диапазона %2 на листе «%3» поддерживается только для целых строк.")
                               .arg(QString::fromUtf8(Call), Address(), FSheet->Name()));
    }
}

void TExcelRange::Insert(int) {
    OfficeCall();
    RequireRows("Вставка");
    // New rows go above the range, as many as it spans: for rows 5 to 7 three rows are inserted at
    // 5.
    FSheet->InsertRows(FArea.Row1, FArea.Row2 - FArea.Row1 + 1);
}

void TExcelRange::Copy(const TExcelRange& Destination) {
    OfficeCall();
    RequireRows("Копирование");
    // CopyRows works within one sheet's row index, so a destination elsewhere is refused.
    if (&Destination.Worksheet() != FSheet) {
        throw EOfficeError(QStringLiteral("Строки листа «%1» копируются только в пределах листа.").arg(FSheet->Name()));
    }
    // Only the destination's first row counts; the source decides how many rows are written.
    FSheet->CopyRows(FArea.Row1, FArea.Row2 - FArea.Row1 + 1, Destination.Area().Row1);
}

void TExcelRange::Delete(int) {
    OfficeCall();
    RequireRows("Удаление");
    FSheet->DeleteRows(FArea.Row1, FArea.Row2 - FArea.Row1 + 1);
}

void TExcelRange::Select() {
    OfficeCall();
    // Whatever the size of the range, the selection becomes its top-left cell.
    FSheet->SetActive(FArea.Row1, FArea.Column1);
}

double TExcelRange::Top() const { return FSheet->TopOf(FArea.Row1); }

double TExcelRange::Left() const { return FSheet->LeftOf(FArea.Column1); }

// ---------------------------------------------------------------------------------------------
// Font

TExcelFont::TExcelFont(const TExcelRange& Range) : FSheet(&Range.Worksheet()), FArea(Range.Area()) {}

void TExcelFont::SetName(const QString& Name) {
    OfficeCall();
    ChangeFont(*FSheet, FArea, [&](xmlNode* Font) {
        SetAttr(EnsureChild(Font, "name", FontOrder), "val", Name);
        // A theme font would override the name.
        if (xmlNode* Scheme = Child(Font, "scheme")) OfficeXml::Remove(Scheme);
    });
}

void TExcelFont::SetSize(double Size) {
    // Sizes from 1 to 409 points are accepted; the negated test refuses NaN too.
    if (!(Size >= 1 && Size <= 409)) throw EOfficeError(QStringLiteral("Неверный размер шрифта: %1.").arg(Size));
    ChangeFont(*FSheet, FArea,
               [&](xmlNode* Font) { SetAttr(EnsureChild(Font, "sz", FontOrder), "val", QString::number(Size)); });
}

void TExcelFont::SetBold(bool Bold) {
    ChangeFont(*FSheet, FArea, [&](xmlNode* Font) { SetFlag(Font, "b", Bold); });
}

void TExcelFont::SetItalic(bool Italic) {
    ChangeFont(*FSheet, FArea, [&](xmlNode* Font) { SetFlag(Font, "i", Italic); });
}
