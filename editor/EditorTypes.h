#pragma once
// Plain types shared by the editor control's units: languages, edit state and option bits, line
// flags, colour items, commands, key codes and undo records.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

enum TLanguageType { laDefault = 0, laSQL = 1, laKIVA = 2, laJAVA = 3, laHTML = 4, laXML = 5, laXSL = 6 };

// TEditState bits.
using TEditState = quint16;
inline constexpr TEditState esSelected = 0x0001;
inline constexpr TEditState esExtending = 0x0002;
inline constexpr TEditState esMouseCapture = 0x0004;
inline constexpr TEditState esOverwrite = 0x0008;
inline constexpr TEditState esModified = 0x0010;
inline constexpr TEditState esUndoRecording = 0x0020;
inline constexpr TEditState esReadOnly = 0x0040;
inline constexpr TEditState esSyntax = 0x0080;
inline constexpr TEditState esCanUndo = 0x0100;
inline constexpr TEditState esCanRedo = 0x0200;
inline constexpr TEditState esColumnBlock = 0x0400;

// TEditOptions bits; the same byte is stored as the "Settings" registry value.
using TEditOptions = quint8;
inline constexpr TEditOptions eoUnstableMark = 1;
inline constexpr TEditOptions eoAutoIndent = 2;
inline constexpr TEditOptions eoSmartTab = 4;
inline constexpr TEditOptions eoAutoUnIndent = 8;
inline constexpr TEditOptions eoSyntaxHighligh = 16;
inline constexpr TEditOptions eoOverwriteBlocks = 32;
inline constexpr TEditOptions eoUseTabChar = 64;
inline constexpr TEditOptions eoBadShift = 128;

// Line markers (bits 0..2 of a line's flags).
inline constexpr quint32 lmDebug = 1;
inline constexpr quint32 lmExecuting = 2;
inline constexpr quint32 lmError = 4;

// The rest of a line's flags: comment state at the line's end, its valid bit, bookmark number.
inline constexpr int lfCommentShift = 14;
inline constexpr quint32 lfCommentMask = 0x3u << lfCommentShift;
inline constexpr quint32 lfCommentValid = 1u << 16;
inline constexpr int lfBookmarkShift = 17;
inline constexpr quint32 lfBookmarkMask = 0xFu << lfBookmarkShift;

// Longest line an edit may produce, in characters.
inline constexpr int MaxLineLength = 1024;

// A colour is 0x00BBGGRR; a system colour is 0xFF0000nn with the system colour index nn.
inline constexpr quint32 clWindow = 0xFF000005;     // the window background
inline constexpr quint32 clWindowText = 0xFF000008; // the window text
inline constexpr quint32 RGBColor(int R, int G, int B) {
    return quint32(R & 0xFF) | (quint32(G & 0xFF) << 8) | (quint32(B & 0xFF) << 16);
}

// Font style bits of a colour item.
inline constexpr quint8 fsBold = 1;
inline constexpr quint8 fsItalic = 2;
inline constexpr quint8 fsUnderline = 4;
inline constexpr quint8 fsStrikeOut = 8;

// One colour item: 12 bytes when stored (ink, paper little-endian, style, three filler bytes).
struct TSyntaxOption {
    quint32 Ink = 0;
    quint32 Paper = clWindow;
    quint8 Style = 0;

    QByteArray ToBytes() const;
    // False, leaving Option as it was, unless Bytes holds exactly 12 bytes.
    static bool FromBytes(const QByteArray& Bytes, TSyntaxOption& Option);
    bool operator==(const TSyntaxOption&) const = default;
};

inline constexpr int SyntaxItemCount = 13;
// Colour item indexes.
enum TSyntaxItem {
    siNumber = 0,
    siString = 1,
    siKeyword = 2,
    siIdentifier = 3,
    siDelimiter = 4,
    siSpace = 5,
    siSelection = 6,
    siComment = 7,
    siExecuting = 8,
    siError = 9,
    siDebug = 10,
    siBookmark = 11,
    siHighlight = 12
};

// Commands, by their fixed numbers (menu tags and key bindings carry them).
enum TEditCommand {
    ecSettings = 0,
    ecToggleDebugLine = 1,
    ecReplaceDialog = 2,
    ecFindDialog = 3,
    ecSaveAs = 4,
    ecOpenFile = 5,
    ecBlockIndent = 6,
    ecBlockUnindent = 7,
    ecDeleteLine = 8,
    ecLowerCase = 9,
    ecUpperCase = 10,
    ecToggleCase = 11,
    ecCharLeft = 12,
    ecCharRight = 13,
    ecLineUp = 14,
    ecLineDown = 15,
    ecPageUp = 16,
    ecPageDown = 17,
    ecNewLine = 18,
    ecDeleteRight = 19,
    ecDeleteLeft = 20,
    ecToggleOverwrite = 21,
    ecTabStop = 22,
    ecSwapLayout = 23,
    ecPrevWord = 24,
    ecNextWord = 25,
    ecLineHome = 26,
    ecLineEnd = 27,
    ecTextHome = 28,
    ecTextEnd = 29,
    ecWindowTop = 30,
    ecWindowBottom = 31,
    ecCut = 32,
    ecPaste = 33,
    ecCopy = 34,
    ecScrollUp = 35,
    ecScrollDown = 36,
    ecSelectText = 37,
    ecFindNext = 38,
    ecUndoStep = 39,
    ecRedoStep = 40,
    ecToggleColumnBlock = 41,
    ecGotoMark1 = 42,
    ecGotoMark9 = 50,
    ecSetMark1 = 51,
    ecSetMark9 = 59,
    ecClearMark = 60
};

// Shift state bits of a key binding.
inline constexpr quint8 ssShift = 1;
inline constexpr quint8 ssAlt = 2;
inline constexpr quint8 ssCtrl = 4;

// Virtual-key codes the key map uses.
namespace VK {
inline constexpr quint16 Back = 0x08, Tab = 0x09, Return = 0x0D, Prior = 0x21, Next = 0x22, End = 0x23,
                         Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D,
                         Delete = 0x2E, Key0 = 0x30, Numpad5 = 0x65, F1 = 0x70, F2 = 0x71, F11 = 0x7A,
                         F12 = 0x7B;
inline constexpr quint16 Letter(char C) {
    return quint16(C);
}
} // namespace VK

struct TKeyBinding {
    quint16 Key = 0;
    quint8 Shift = 0;
    quint8 Mask = 0;
    int Command = 0;
};

enum TUndoKind {
    ukGroup = 0,
    ukInsertChar = 1,
    ukInsertText = 2,
    ukOverwriteChar = 3,
    ukDeleteText = 4,
    ukDeleteLine = 5,
    ukInsertLine = 6,
    ukCaretMove = 7
};

struct TEditUndoRecord {
    TUndoKind Kind = ukGroup;
    int Line = 0;
    int Column = 0;
    QString Text;    // inserted or deleted text, the line's text, or the one character
    QChar NewChar;   // ukOverwriteChar: the character written (Text holds the old one)
    int NewLine = 0; // ukCaretMove: the position moved to
    int NewColumn = 0;
    quint32 Flags = 0; // ukDeleteLine: the line's markers and bookmark
};

// Undo list bound: above this many records the oldest is dropped before one is added.
inline constexpr int UndoLimit = 10000;
