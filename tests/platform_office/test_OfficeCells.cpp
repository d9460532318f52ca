// Addresses and the references inside formulas.

#include "platform/office/OfficeCells.h"

#include <gtest/gtest.h>

using namespace OfficeCells;

// Checks the text side of cell addressing: column letters to and from numbers counted from 1, the
// parsing of cells and areas, and how references in formulas change when rows are inserted or
// deleted or a formula is copied. The formula tests run tables of input and expected text through
// InsertRows, DeleteRow and Translate, and the last test does the same for plain lists of areas.
// No workbook is involved: all of it works on strings and numbers.
TEST(OfficeCells, ColumnLettersBothWays) {
    const std::pair<QString, int> Cases[] = {{"A", 1}, {"Z", 26}, {"AA", 27}, {"AZ", 52}, {"XFD", 16384}, {"c", 3}};
    for (const auto& [Letters, Number] : Cases) {
        EXPECT_EQ(ColumnNumber(Letters), Number) << Letters.toStdString();
        EXPECT_EQ(ColumnLetters(Number), Letters.toUpper());
    }
    // Zero can mean "no column" because numbering starts at 1. XFD is 24*676 + 6*26 + 4 = 16384,
    // the last column, so XFE is one too far.
    for (const QString Bad : {"", "XFE", "AAAA", "Б", "A1"}) EXPECT_EQ(ColumnNumber(Bad), 0) << Bad.toStdString();
}

TEST(OfficeCells, CellAddresses) {
    int R = 0, C = 0;
    EXPECT_TRUE(ParseCell("C12", R, C));
    EXPECT_EQ(R, 12);
    EXPECT_EQ(C, 3);
    EXPECT_TRUE(ParseCell("c12", R, C));
    EXPECT_TRUE(ParseCell("$XFD$1048576", R, C));
    // Rows run from 1 to 1048576, and the whole text must be the address: a trailing blank is
    // enough to refuse it.
    for (const QString Bad : {"C0", "C1048577", "12", "C", "C12 ", "XFE1", "С12" /* Cyrillic */}) {
        EXPECT_FALSE(ParseCell(Bad, R, C)) << Bad.toStdString();
    }
    TArea A;
    // The corners come in the wrong order here, and the area is put right to top left and bottom
    // right.
    EXPECT_TRUE(ParseArea("E9:C4", A));
    EXPECT_EQ(AreaName(A), "C4:E9");
}

struct TShiftCase {
    const char* Formula;
    const char* Expected;
};

TEST(OfficeCells, InsertingRowsMovesReferencesAtAndBelow) {
    // Three rows inserted at row 10 of sheet "Акт"; the formula itself sits on "Акт".
    const TShiftCase Cases[] = {
        {"D10*2", "D13*2"},
        {"D9*2", "D9*2"},
        {"$H$2+$D$10", "$H$2+$D$13"},
        {"SUM(D9:D11)", "SUM(D9:D14)"},    // a range across the insertion grows
        {"SUM(D10:D11)", "SUM(D13:D14)"},  // a range at the insertion moves
        {"SUM(10:12)", "SUM(13:15)"},      // whole rows
        {"SUM(A:A)", "SUM(A:A)"},          // whole columns stay
        {"LOG10(D10)", "LOG10(D13)"},      // a function named like a cell
        {"\"D10\"&D10", "\"D10\"&D13"},    // text literals are not references
        {"\"a\"\"D10\"&D10", "\"a\"\"D10\"&D13"},
        {"Данные!D10+'Акт'!D10+Акт!D10", "Данные!D10+'Акт'!D13+Акт!D13"},
        {"'акт'!D10", "'акт'!D13"},  // sheet names compare without case
        {"[1]Акт!D10", "[1]Акт!D10"},  // external references stay
        {"Итого+D10", "Итого+D13"},
        {"IF(D10>0,#N/A,#REF!)", "IF(D13>0,#N/A,#REF!)"},
        {"1.5E+10*D10", "1.5E+10*D13"},
    };
    for (const auto& C : Cases) {
        // After the formula come the sheet it sits on, the sheet that changes, the first row moved
        // and the number of rows.
        EXPECT_EQ(InsertRows(QString::fromUtf8(C.Formula), QStringLiteral("Акт"), QStringLiteral("Акт"), 10, 3),
                  QString::fromUtf8(C.Expected))
            << C.Formula;
    }
    // On another sheet only qualified references to "Акт" move.
    EXPECT_EQ(InsertRows("D10+'Акт'!D10", "Свод", "Акт", 10, 3), "D10+'Акт'!D13");
}

TEST(OfficeCells, DeletingARowShrinksRangesAndBreaksReferencesIntoIt) {
    const TShiftCase Cases[] = {
        {"D10", "#REF!"},
        {"'Акт'!D10+1", "#REF!+1"},
        {"D11+D9", "D10+D9"},
        {"SUM(D9:D11)", "SUM(D9:D10)"},
        {"SUM(D10:D12)", "SUM(D10:D11)"},
        {"SUM(D10:D10)", "SUM(#REF!)"},
        {"SUM(10:10)", "SUM(#REF!)"},
    };
    for (const auto& C : Cases) {
        // For D10:D12 the old row 11 moves up into row 10, so the start stays at 10 and the end
        // goes from 12 to 11.
        EXPECT_EQ(DeleteRow(QString::fromUtf8(C.Formula), QStringLiteral("Акт"), QStringLiteral("Акт"), 10),
                  QString::fromUtf8(C.Expected))
            << C.Formula;
    }
}

TEST(OfficeCells, CopyingMovesOnlyRelativeParts) {
    EXPECT_EQ(Translate("D10*2+$H$2+D$2+$D10", 3, 0), "D13*2+$H$2+D$2+$D13");
    EXPECT_EQ(Translate("SUM(B10:C10)", 1, 1), "SUM(C11:D11)");
    // 2 - 2 gives row 0, which is off the sheet.
    EXPECT_EQ(Translate("D2", -2, 0), "#REF!");
    // One lost corner loses the whole range, its sheet name included.
    EXPECT_EQ(Translate("SUM(Данные!C3:C4)", -3, 0), "SUM(#REF!)");
    EXPECT_EQ(Translate("'Свод'!A1", 1, 0), "'Свод'!A2");
}

TEST(OfficeCells, AreaLists) {
    EXPECT_EQ(InsertRowsInList("A1:F1 B10:C10 D5:D20", 10, 2), "A1:F1 B12:C12 D5:D22");
    // A list drops an area that is deleted entirely, where a formula would get #REF!.
    EXPECT_EQ(DeleteRowInList("B10:C10 B9:B11 B12", 10), "B9:B10 B11");
}
