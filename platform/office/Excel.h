#pragma once
// Spreadsheets behind the Excel calls the program makes: an application holding workbooks,
// worksheets by number, ranges by address, values, fonts, alignment, widths, number formats,
// merges, whole-row operations that move every reference to the rows, and pictures. The
// workbooks are real .xlsx packages: a template or an opened file is edited in place, and parts
// no call touched are written back byte for byte.

#include "OfficeCells.h"
#include "OfficePackage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// Excel's constants as the calls pass them.
inline constexpr int xlCenter = -4108;
inline constexpr int xlRight = -4152;
inline constexpr int xlLeft = -4131;
inline constexpr int xlTop = -4160;
inline constexpr int xlBottom = -4107;
inline constexpr int xlGeneral = 1;
inline constexpr int xlMinimized = -4140;
inline constexpr int xlNormal = -4143;
inline constexpr int xlMaximized = -4137;
inline constexpr int xlShiftDown = -4121;
inline constexpr int xlShiftUp = -4162;
inline constexpr int xlWorkbookNormal = -4143;
inline constexpr int xlOpenXMLWorkbook = 51;
inline constexpr int msoBringToFront = 0;
inline constexpr int msoSendToBack = 1;

class TExcelWorkbook;
class TExcelWorksheet;
class TExcelRange;
struct TExcelSession;

// A text array assigned to a range at once: rows of cells.
using TExcelTextArray = QList<QStringList>;

class TExcelFont {
public:
    void SetName(const QString& Name);
    void SetSize(double Size);
    void SetBold(bool Bold);
    void SetItalic(bool Italic);

private:
    friend class TExcelRange;
    explicit TExcelFont(const TExcelRange& Range);
    TExcelWorksheet* FSheet;
    OfficeCells::TArea FArea;
};

class TExcelRange {
public:
    // Texts stay texts, whatever they look like ("1-2", "=A1", "007").
    void SetValue(const QString& Text);
    void SetValue(const char* Text) { SetValue(QString::fromUtf8(Text)); }
    void SetValue(double Number);
    void SetValue(int Number) { SetValue(double(Number)); }
    // Rows × columns of texts; cells of the range the array does not reach get #N/A.
    void SetValue(const TExcelTextArray& Values);

    void SetHorizontalAlignment(int Alignment);
    void SetVerticalAlignment(int Alignment);
    void SetWrapText(bool Wrap);
    // Sets the width of the range's whole columns, in characters.
    void SetColumnWidth(double Width);
    void SetNumberFormat(const QString& Format);
    // Sets the height of the range's whole rows, in points.
    void SetRowHeight(double Points);
    TExcelFont Font() const { return TExcelFont(*this); }
    // Merges the range: the first non-empty value in reading order goes to the top-left cell.
    void SetMergeCells(bool Merge);

    TExcelRange EntireRow() const;
    // Inserts blank rows in place of the range's rows (Shift is ignored for whole rows).
    void Insert(int Shift = xlShiftDown);
    // Copies the whole rows onto the rows starting at Destination's row.
    void Copy(const TExcelRange& Destination);
    void Delete(int Shift = xlShiftUp);

    void Select();
    // Position of the top-left corner in points.
    double Top() const;
    double Left() const;

    QString Address() const;
    const OfficeCells::TArea& Area() const { return FArea; }
    TExcelWorksheet& Worksheet() const { return *FSheet; }

private:
    friend class TExcelWorksheet;
    friend class TExcelFont;
    TExcelRange(TExcelWorksheet* Sheet, const OfficeCells::TArea& Area, bool EntireRow);
    void RequireRows(const char* Call) const;
    TExcelWorksheet* FSheet;
    OfficeCells::TArea FArea;
    bool FEntireRow = false;
};

class TExcelPicture {
public:
    double Width() const;
    double Height() const;
    void Delete();

private:
    friend class TExcelWorksheet;
    friend class TExcelPictures;
    TExcelPicture(TExcelWorksheet* Sheet, int Id) : FSheet(Sheet), FId(Id) {}
    TExcelWorksheet* FSheet;
    int FId;
};

class TExcelPictures {
public:
    // Embeds the picture (PNG or JPEG) at the active cell at its natural size.
    TExcelPicture Insert(const QString& FileName);

private:
    friend class TExcelWorksheet;
    explicit TExcelPictures(TExcelWorksheet* Sheet) : FSheet(Sheet) {}
    TExcelWorksheet* FSheet;
};

class TExcelShape {
public:
    // 1 (msoSendToBack) draws it first, under every other picture.
    void ZOrder(int Command);
    void SetLockAspectRatio(int Lock);
    double Width() const;
    double Height() const;
    void SetWidth(double Points);
    void SetHeight(double Points);

private:
    friend class TExcelShapes;
    TExcelShape(TExcelWorksheet* Sheet, int Id) : FSheet(Sheet), FId(Id) {}
    TExcelWorksheet* FSheet;
    int FId;
};

class TExcelShapes {
public:
    // Only embedded pictures (LinkToFile 0, SaveWithDocument -1) are made.
    TExcelShape AddPicture(const QString& FileName, int LinkToFile, int SaveWithDocument, double Left, double Top,
                           double Width, double Height);

private:
    friend class TExcelWorksheet;
    explicit TExcelShapes(TExcelWorksheet* Sheet) : FSheet(Sheet) {}
    TExcelWorksheet* FSheet;
};

class TExcelWorksheet {
public:
    QString Name() const { return FName; }
    TExcelWorkbook& Parent() const { return *FBook; }
    void Select();
    // Puts a full copy of this sheet right after After (same workbook or another).
    void Copy(TExcelWorksheet& After);
    TExcelRange Range(const QString& Cell1, const QString& Cell2 = QString());
    // Row and a column letter ("C", "c") or number.
    TExcelRange Cells(int Row, const QString& Column);
    TExcelRange Cells(int Row, int Column);
    TExcelPictures Pictures() { return TExcelPictures(this); }
    TExcelShapes Shapes() { return TExcelShapes(this); }

    // Internals used by ranges, pictures and the workbook.
    const QString& PartName() const { return FPart; }
    xmlNode* Root();
    xmlNode* CellNode(int Row, int Column, bool Create);
    xmlNode* RowNode(int Row, bool Create);
    void Touch();
    void InsertRows(int Row, int Count);
    void DeleteRows(int Row, int Count);
    void CopyRows(int From, int Count, int To);
    double RowHeight(int Row);
    double ColumnWidth(int Column);
    double ColumnPixels(int Column);
    double TopOf(int Row);
    double LeftOf(int Column);
    int ActiveRow() const { return FActiveRow; }
    int ActiveColumn() const { return FActiveColumn; }
    void SetActive(int Row, int Column);
    xmlDoc* Drawing(bool Create);
    xmlNode* Anchor(int Id);
    int AddPictureAnchor(const QString& FileName, double Left, double Top, double Width, double Height,
                         bool KeepNaturalSize);
    void SetAnchorSize(int Id, double Width, double Height);
    void DeleteAnchor(int Id);
    void FinishForSave(bool DropCachedValues);
    void Rename(const QString& Name) { FName = Name; }

private:
    friend class TExcelWorkbook;
    TExcelWorksheet(TExcelWorkbook* Book, QString Name, QString Part) : FBook(Book), FName(Name), FPart(Part) {}
    void Load();
    void IndexRows();
    void RequireMovableRows();
    void ApplyRowEdit(const std::function<QString(const QString&, const QString&)>& FormulaEdit,
                      const std::function<QString(const QString&)>& ListEdit, const std::function<int(int)>& RowEdit);

    TExcelWorkbook* FBook;
    QString FName;
    QString FPart;
    bool FLoaded = false;
    std::map<int, xmlNode*> FRows;
    int FActiveRow = 1, FActiveColumn = 1;
    int FLastPictureId = 0;
};

class TExcelWorksheets {
public:
    int Count() const;
    // Counted from 1.
    TExcelWorksheet& Item(int Index);

private:
    friend class TExcelWorkbook;
    explicit TExcelWorksheets(TExcelWorkbook* Book) : FBook(Book) {}
    TExcelWorkbook* FBook;
};

class TExcelWorkbook {
public:
    ~TExcelWorkbook();
    TExcelWorksheets Worksheets() { return TExcelWorksheets(this); }
    // FileFormat -4143 or 51: an .xlsx workbook; the rest as Excel's SaveAs takes them.
    void SaveAs(const QString& FileName, int FileFormat = xlWorkbookNormal, const QString& Password = QString(),
                const QString& WriteResPassword = QString(), bool ReadOnlyRecommended = false,
                bool CreateBackup = false, int AccessMode = 1);
    void Close(bool SaveChanges = false);
    QString Name() const { return FName; }
    QString FullName() const { return FFullName; }
    bool Saved() const { return !FChanged; }

    // Internals.
    TOfficePackage& Package() { return *FPackage; }
    const QString& WorkbookPart() const { return FWorkbookPart; }
    xmlNode* WorkbookRoot();
    int SheetCount() const { return int(FSheets.size()); }
    TExcelWorksheet& Sheet(int Index0) { return *FSheets[size_t(Index0)]; }
    int IndexOf(const TExcelWorksheet* Sheet) const;
    void MarkChanged(bool Formulas);
    int SharedString(const QString& Text);
    int SharedStringStored(const QString& Stored);
    // The style index Base changed by Change (applied to a copy of the cell format).
    int DeriveStyle(int Base, const std::function<void(xmlNode* Xf)>& Change);
    int DeriveFont(int Base, const std::function<void(xmlNode* Font)>& Change);
    int NumberFormatId(const QString& Code);
    xmlNode* CellXf(int Index);
    void EditDefinedNames(const std::function<QString(const QString&)>& Edit);
    QString FileNameForMessages() const;
    TExcelSession* Session() const { return FSession; }
    void WriteFor(const QString& Path, bool Replace);
    bool Shown() const { return FShown; }
    void SetShown() { FShown = true; }

private:
    friend class TExcelWorkbooks;
    friend class TExcelWorksheet;
    TExcelWorkbook(TExcelSession* Session, std::unique_ptr<TOfficePackage> Package, QString Name, QString FullName);
    void LoadWorkbook();
    xmlDoc* SharedStrings();
    xmlDoc* Styles();
    void InsertSheetCopy(TExcelWorksheet& Source, int Position);
    void InsertForeignSheet(TExcelWorksheet& Source, int Position);
    void RegisterSheet(const QString& Name, const QString& Part, int Position, TExcelWorkbook& SourceBook,
                       int SourceIndex, const QString& SourceName);
    int ImportStyle(TExcelWorkbook& Source, int Style, std::map<int, int>& Done);
    int ImportString(TExcelWorkbook& Source, int Index);
    bool SheetNameTaken(const QString& Name) const;
    TExcelSession* FSession;
    std::unique_ptr<TOfficePackage> FPackage;
    QString FName, FFullName;
    QString FWorkbookPart, FSharedPart, FStylesPart;
    std::vector<std::unique_ptr<TExcelWorksheet>> FSheets;
    std::unordered_map<QString, int> FStrings;
    bool FStringsIndexed = false;
    std::unordered_map<std::string, int> FXfIndex, FFontIndex;
    bool FChanged = false, FFormulasChanged = false, FShown = false;
};

class TExcelWorkbooks {
public:
    // A new blank workbook with one sheet "Лист1".
    TExcelWorkbook& Add();
    // A new workbook whose content is a copy of the template (.xltx or .xlsx); the template is
    // not changed.
    TExcelWorkbook& Add(const QString& Template);
    // The workbook at FileName for editing; an already open file is answered as it is.
    TExcelWorkbook& Open(const QString& FileName);
    int Count() const;

private:
    friend class TExcelApplication;
    explicit TExcelWorkbooks(TExcelSession* Session) : FSession(Session) {}
    TExcelSession* FSession;
};

class TExcelApplication {
public:
    TExcelApplication() = default;
    ~TExcelApplication() { Disconnect(); }
    // Attaches to the process-wide spreadsheet session; disconnecting never closes workbooks.
    void Connect();
    void Disconnect();
    bool Connected() const { return FSession != nullptr; }

    bool ScreenUpdating() const;
    void SetScreenUpdating(bool Value);
    bool Interactive() const;
    void SetInteractive(bool Value);
    // Showing writes every workbook not saved since its last change into the output folder
    // under a free name and hands it to the opener.
    bool Visible() const;
    void SetVisible(bool Value);
    int WindowState() const;
    void SetWindowState(int Value);
    QString Version() const;
    TExcelWorkbooks Workbooks();

    // Tests: forgets every workbook and resets the state of the session.
    static void ResetSession();
    static void SetVersion(const QString& Version);

private:
    TExcelSession* Session() const;
    TExcelSession* FSession = nullptr;
};
