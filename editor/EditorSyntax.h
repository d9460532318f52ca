#pragma once
// The languages the editor colours: their character classes, keyword lists and comment
// delimiters, and the tokenizer and comment-state scanner that work on one line of text.

#include "EditorTypes.h"

#include <QString>
#include <QStringList>

#include <bitset>
#include <utility>
#include <vector>

// Character classes are kept for codes 0..255 as in a single-byte code page; CharClassCode maps
// a Unicode character onto that range (letters beyond ASCII onto the letter range 192..255).
int CharClassCode(QChar Ch);

using TCharSet = std::bitset<256>;

struct TLanguageRules {
    TCharSet Delimiters;
    TCharSet Quotes;
    TCharSet WordStart;
    TCharSet WordChars;
    QStringList Keywords;                              // sorted by CompareKeywords
    std::vector<std::pair<QString, QString>> Comments; // opening, closing ("" = to the line's end)
    bool Syntax = false;
    bool BackslashEscape = false; // a quote after a backslash does not close a string

    bool IsDelimiter(QChar Ch) const { return Delimiters.test(size_t(CharClassCode(Ch))); }
    bool IsQuote(QChar Ch) const { return Quotes.test(size_t(CharClassCode(Ch))); }
    bool IsWordStart(QChar Ch) const { return WordStart.test(size_t(CharClassCode(Ch))); }
    bool IsWordChar(QChar Ch) const { return WordChars.test(size_t(CharClassCode(Ch))); }
    bool IsKeyword(const QString& Word) const;
};

// The one comparison used both to sort the keyword lists and to look words up in them.
int CompareKeywords(const QString& A, const QString& B);

// The rules of Language; the quote set of laDefault is taken over from Previous.
TLanguageRules MakeLanguageRules(TLanguageType Language, const TLanguageRules& Previous);

// Number of keywords the language carries (before duplicates, as listed).
int KeywordCount(TLanguageType Language);

// One token of a line: its length in characters and its colour item.
struct TToken {
    int Length = 0;
    int Item = siSpace;
};

// The token that starts at Column (1-based) of Text. EnteringState is the comment state at the
// end of the line above (0 = none); it matters only at column 1. A column past the end gives a
// zero-length token.
TToken ScanToken(const TLanguageRules& Rules, TLanguageType Language, const QString& Text, int Column,
                 int EnteringState);

// The comment state at the end of Text when the line is entered in State (0 or a pair number).
int ScanCommentState(const TLanguageRules& Rules, const QString& Text, int State);

// Caption of colour item Index, "?" outside 0..12.
QString SyntaxItemCaption(int Index);
// Default colour items, as set for every new editor.
TSyntaxOption DefaultSyntaxOption(int Index);
