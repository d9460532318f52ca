/*
 * Lays a finished catalogue job out in a new Excel workbook or Word document. Both senders follow
 * the same course: connect, switch screen updating off, add a file, write the catalogues one below
 * another, show the application and disconnect. On the sheet a running row number passes from
 * catalogue to catalogue, so each row a block uses must be counted; in the document the pieces are
 * added as new paragraphs and tables. After a failure the senders try to restore the application,
 * then pass the exception on.
 */
#include "CatalogueOffice.h"

#include <algorithm>
#include <cmath>

namespace {

QString Cell(const QString& Column, int Row) {
    return Column + QString::number(Row);
}

template <class TFontOwner> void CatalogueFont(const TFontOwner& Owner) {
    Owner.Font().SetName(CatalogueFontName);
    Owner.Font().SetSize(CatalogueFontSize);
}

// Spreadsheets other than Excel neither widen a column for a long number nor grow a row whose
// text wraps, so both sizes are written into the file. Widths count digits of the sheet's
// 11-point font; a bold character is taken a tenth wider.
constexpr double FontScale = CatalogueFontSize / 11.0;
constexpr double LinePoints = 15.75; // one line of the catalogue font

// Ten bold characters come to 10 * 12/11 * 1.1 = 12 widths, ten plain ones to about 10.9.
double TextWidth(const QString& Text, bool Bold) {
    return Text.size() * FontScale * (Bold ? 1.1 : 1.0);
}

// Lines the text takes wrapped at word ends in a column Width characters wide; a word wider
// than the column is broken.
int WrappedLines(const QString& Text, double Width, bool Bold) {
    // One width is kept back as a margin, and Room does not drop below 1, so the division by it
    // further down works for a very narrow column too.
    const double Room = std::max(1.0, Width - 1);
    const double Space = TextWidth(QStringLiteral(" "), Bold);
    int Lines = 1;
    double Used = 0;
    for (const QString& Word : Text.split(u' ', Qt::SkipEmptyParts)) {
        const double W = TextWidth(Word, Bold);
        if (Used > 0 && Used + Space + W <= Room) {
            Used += Space + W;
            continue;
        }
        if (Used > 0)
            ++Lines;
        // A word of width 25 in a Room of 9 takes 3 pieces: two lines are added and Used goes on
        // with the remaining 7.
        const int Pieces = std::max(1, int(std::ceil(W / Room)));
        Lines += Pieces - 1;
        Used = W - (Pieces - 1) * Room;
    }
    return Lines;
}

// Widens columns C to E to their longest text and heading word, and gives the heading row the
// lines it wraps to.
void FitCatalogue(TExcelWorksheet& Sheet, int HeadingRow, const QStringList& Headings,
                  const QVector<QStringList>& Rows) {
    int Lines = 1;
    for (int j = 0; j < 3; ++j) {
        const int Column = 3 + j;
        double Need = 0;
        for (const QStringList& Row : Rows)
            if (j < Row.size())
                Need = std::max(Need, TextWidth(Row[j], false) + 2);
        // A heading wraps between its words, never inside one ("Расстоя-ние").
        if (j < Headings.size())
            for (const QString& Word : Headings[j].split(u' ', Qt::SkipEmptyParts))
                Need = std::max(Need, TextWidth(Word, true) + 2);
        // Columns are only widened here, and the width must be settled before WrappedLines reads
        // it back. The margin of 2 in Need exceeds the 1 that WrappedLines takes off, so a heading
        // word is not counted as broken.
        if (Need > Sheet.ColumnWidth(Column))
            Sheet.Cells(HeadingRow, Column).SetColumnWidth(std::ceil(Need));
        if (j < Headings.size())
            Lines = std::max(Lines, WrappedLines(Headings[j], Sheet.ColumnWidth(Column), true));
    }
    // For "Дирекционный угол" in a column 18 wide, Room is 17 and the words need 14.4 + 1.2 + 4.8
    // = 20.4, so the row gets 2 lines, 31.5 points.
    Sheet.Range(Cell("C", HeadingRow), Cell("E", HeadingRow)).SetRowHeight(Lines * LinePoints);
}

// Writes one catalogue from row R on; R ends on the row after it.
void WriteSheetCatalogue(TExcelWorksheet& Sheet, const TCatalogueJob& Job, const TCatalogue& C, int& R) {
    // With R = 1, two header lines and three point rows, the header fills rows 1 and 2, the
    // headings stand in row 4, the data in rows 5 to 7, and row 8 is the empty one. An area goes
    // to row 9 and R ends at 10; without one R ends at 8.
    const bool sides = Job.Kind == ckLines;
    const int h = int(C.Header.size());
    // With no header lines the range would end a row above its start, so it is skipped; the blank
    // row after the header is still counted.
    if (h > 0) {
        TExcelRange header = Sheet.Range(Cell("D", R), Cell("D", R + h - 1));
        header.SetHorizontalAlignment(xlCenter);
        CatalogueFont(header);
        header.Font().SetBold(true);
        TExcelTextArray values;
        for (const QString& H : C.Header)
            values << QStringList{H};
        header.SetValue(values);
    }
    R += h + 1;
    if (Job.Kind == ckMeasurements) {
        // Runs at least once, so the measurements layout keeps a row for the method even when
        // there is no line to print.
        for (int i = 0; i < std::max<int>(1, int(Job.MethodLines.size())); ++i) {
            if (i > 0)
                ++R;
            TExcelRange method = Sheet.Cells(R, "C");
            CatalogueFont(method);
            method.Font().SetBold(true);
            if (i < Job.MethodLines.size())
                method.SetValue(Job.MethodLines[i]);
        }
        ++R;
    }
    TExcelRange heading = Sheet.Range(Cell("C", R), Cell("E", R));
    heading.SetHorizontalAlignment(xlCenter);
    heading.SetWrapText(true);
    CatalogueFont(heading);
    heading.Font().SetBold(true);
    heading.SetValue(TExcelTextArray{CatalogueHeadings(Job.Kind)});
    if (sides) {
        Sheet.Cells(R, "C").SetColumnWidth(10);
        Sheet.Cells(R, "D").SetColumnWidth(10);
        Sheet.Cells(R, "E").SetColumnWidth(18);
    }
    // Comes after the starting widths above, because the fit compares with the widths the sheet
    // has at this moment.
    FitCatalogue(Sheet, R, CatalogueHeadings(Job.Kind), C.Rows);
    ++R;
    const int k = int(C.Rows.size());
    TExcelRange data = Sheet.Range(Cell("C", R), Cell("E", R + k));
    CatalogueFont(data);
    if (sides) {
        // Labels such as 1-2 stay texts.
        TExcelRange labels = Sheet.Range(Cell("C", R), Cell("C", R + k));
        // The text format has to be in place before SetValue further down, since a spreadsheet may
        // read 1-2 entered in a general cell as a date.
        labels.SetNumberFormat(QStringLiteral("@"));
        labels.SetHorizontalAlignment(xlCenter);
        // Number formats are stored with "." whatever the user's separator.
        Sheet.Range(Cell("D", R), Cell("D", R + k)).SetNumberFormat(QStringLiteral("0.00"));
        Sheet.Range(Cell("E", R), Cell("E", R + k)).SetHorizontalAlignment(xlRight);
    }
    // The data range spans k + 1 rows, so the array needs one row more than the catalogue to match
    // it.
    TExcelTextArray values(C.Rows.cbegin(), C.Rows.cend());
    values << QStringList{QString(), QString(), QString()}; // the empty row under the table
    data.SetValue(values);
    R += k;
    if (C.Area > 0) {
        ++R;
        TExcelRange area = Sheet.Cells(R, "E");
        CatalogueFont(area);
        area.Font().SetItalic(true);
        area.SetValue(AreaLine(C.Area));
        if (sides)
            area.SetHorizontalAlignment(xlRight);
        ++R;
    }
}

} // namespace

void SendCatalogueToExcel(TExcelApplication& App, const TCatalogueJob& Job) {
    // Connect stands outside the try, so when it fails neither the recovery nor Disconnect runs.
    App.Connect();
    try {
        App.SetScreenUpdating(false);
        App.SetInteractive(false);
        TExcelWorkbook& book = App.Workbooks().Add();
        TExcelWorksheet& sheet = book.Worksheets().Item(1);
        int r = 1;
        for (const TCatalogue& C : Job.Catalogues) {
            WriteSheetCatalogue(sheet, Job, C, r);
            if (!Job.OneCatalogue)
                r += 2;
        }
        App.SetVisible(true);
        if (App.WindowState() == xlMinimized)
            App.SetWindowState(xlNormal);
        App.SetScreenUpdating(true);
        App.SetInteractive(true);
    } catch (...) {
        // The user's spreadsheet application must stay usable; the first failure is reported.
        try {
            App.SetScreenUpdating(true);
            App.SetInteractive(true);
            if (App.WindowState() == xlMinimized)
                App.SetWindowState(xlNormal);
            App.SetVisible(true);
        } catch (...) {
        }
        App.Disconnect();
        // Rethrows the failure that entered the outer handler; one swallowed by the inner catch is
        // already finished with.
        throw;
    }
    App.Disconnect();
}

namespace {

void ParagraphFormat(const TWordRange& R, int Alignment) {
    R.Paragraphs().SetAlignment(Alignment);
    CatalogueFont(R);
}

void WriteDocumentCatalogue(TWordDocument& Doc, const TCatalogueJob& Job, const TCatalogue& C) {
    for (const QString& H : C.Header) {
        TWordRange r = Doc.Paragraphs().Add().Range();
        // The range's own text, in Word the paragraph mark, is put back behind the header line;
        // setting H alone would replace it.
        r.SetText(H + r.Text());
        ParagraphFormat(r, wdAlignParagraphCenter);
        r.Font().SetBold(1);
    }
    Doc.Paragraphs().Add();
    if (Job.Kind == ckMeasurements) {
        TWordRange r = Doc.Paragraphs().Add().Range();
        if (!Job.MethodLines.isEmpty())
            r.SetText(Job.MethodLines[0]);
        // The second line gets its own paragraph and r is moved to it, so the formatting after
        // this block applies to whichever line came last.
        if (Job.MethodLines.size() > 1) {
            ParagraphFormat(r, wdAlignParagraphRight);
            r.Font().SetBold(1);
            Doc.Paragraphs().Add();
            r = Doc.Paragraphs().Add().Range();
            r.SetText(Job.MethodLines[1]);
        }
        ParagraphFormat(r, wdAlignParagraphRight);
        r.Font().SetBold(1);
        Doc.Paragraphs().Add();
    }
    const int k = int(C.Rows.size());
    // A sides catalogue without rows gets no table, while the other kinds then get one with the
    // headings alone.
    if (Job.Kind != ckLines || k > 0) {
        TWordTable t = Doc.Tables().Add(Doc.Paragraphs().Add().Range(), k + 1, 3);
        const QStringList headings = CatalogueHeadings(Job.Kind);
        for (int col = 0; col < 3; ++col)
            t.Cell(1, col + 1).Range().SetText(headings[col]);
        // Table cells count from 1 and row 1 holds the headings, so data row 0 goes to table row
        // 2. A text missing from a short row becomes an empty cell.
        for (int row = 0; row < k; ++row)
            for (int col = 0; col < 3; ++col)
                t.Cell(row + 2, col + 1).Range().SetText(C.Rows[row].value(col));
        ParagraphFormat(t.Range(), wdAlignParagraphCenter);
        t.Rows().Item(1).Range().Font().SetBold(1);
    }
    if (C.Area > 0) {
        Doc.Paragraphs().Add();
        TWordRange r = Doc.Paragraphs().Add().Range();
        r.SetText(AreaLine(C.Area));
        ParagraphFormat(r, wdAlignParagraphRight);
        r.Font().SetItalic(1);
        if (!Job.OneCatalogue)
            Doc.Paragraphs().Add();
    }
}

} // namespace

void SendCatalogueToWord(TWordApplication& App, const TCatalogueJob& Job) {
    App.Connect();
    try {
        App.SetScreenUpdating(false);
        TWordDocument& doc = App.Documents().Add();
        for (const TCatalogue& C : Job.Catalogues) {
            WriteDocumentCatalogue(doc, Job, C);
            if (!Job.OneCatalogue) {
                doc.Paragraphs().Add();
                doc.Paragraphs().Add();
            }
        }
        App.SetVisible(true);
        if (App.WindowState() == wdWindowStateMinimize)
            App.SetWindowState(wdWindowStateNormal);
        App.SetScreenUpdating(true);
    } catch (...) {
        // A word processor started for the catalogue must not stay hidden or frozen.
        try {
            App.SetScreenUpdating(true);
            if (App.WindowState() == wdWindowStateMinimize)
                App.SetWindowState(wdWindowStateNormal);
            App.SetVisible(true);
        } catch (...) {
        }
        App.Disconnect();
        throw;
    }
    App.Disconnect();
}
