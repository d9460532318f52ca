/*
 * Splits a line of source text into coloured tokens and tracks comments that stay open from one
 * line to the next. MakeLanguageRules builds the character sets, quotes, comment pairs and sorted
 * keywords that both scanners read. ScanCommentState is run over the lines from the top, each
 * result being the entering state of the next line, and ScanToken then cuts up a line given that
 * state. A state is 0 or the index of a comment pair plus one, so both functions must be given the
 * same rules. The rest supplies captions, default colours and the stored form of a colour option.
 */
#include "EditorSyntax.h"

#include <algorithm>

namespace {

// The keyword tables may be in any order, as MakeLanguageRules sorts its copy. A new word is found
// only if its characters are allowed by the language's WordStart and WordChars sets, since whole
// tokens are looked up.
const char* const SqlKeywords[] = {
    "ACTION",       "ACTIVE",      "ADD",         "AFTER",        "ALL",          "ALTER",
    "AND",          "ANY",         "AS",          "ASC",          "AVG",          "BEFORE",
    "BEGIN",        "BETWEEN",     "BREAK",       "BROWSE",       "BULK",         "BY",
    "CASCADE",      "CASE",        "CAST",        "CHECK",        "CHECKPOINT",   "CLOSE",
    "CLUSTERED",    "COALESCE",    "COLLATE",     "COMMIT",       "COMMITTED",    "COMPUTE",
    "CONFIRM",      "CONSTRAINT",  "CONTAINING",  "CONTINUE",     "CONTROLROW",   "CONVERT",
    "COUNT",        "CREATE",      "CURRENT",     "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR",      "DATABASE",    "DBCC",         "DEALLOCATE",   "DECLARE",
    "DEFAULT",      "DELETE",      "DESC",        "DISK",         "DISTINCT",     "DO",
    "DOMAIN",       "DOUBLE",      "DROP",        "DUMMY",        "DUMP",         "ELSE",
    "END",          "ERRLVL",      "ERROREXIT",   "EXCEPT",       "EXCEPTION",    "EXEC",
    "EXECUTE",      "EXISTS",      "EXIT",        "FETCH",        "FILLFACTOR",   "FLOPPY",
    "FOR",          "FOREIGN",     "FROM",        "GEN_ID",       "GENERATOR",    "GOTO",
    "GRANT",        "GROUP",       "HAVING",      "HOLDLOCK",     "IDENTITY",     "IDENTITY_INSERT",
    "IDENTITYCOL",  "IF",          "IN",          "INDEX",        "INNER",        "INSENSITIVE",
    "INSERT",       "INTERSECT",   "INTO",        "IS",           "ISOLATION",    "JOIN",
    "KEY",          "KILL",        "LEFT",        "LEVEL",        "LIKE",         "LINENO",
    "LOAD",         "MAX",         "MIN",         "MIRROREXIT",   "NEW",          "NOCHECK",
    "NONCLUSTERED", "NOT",         "NULL",        "NULLIF",       "OF",           "OFF",
    "OFFSETS",      "ON",          "ONLY",        "OPEN",         "OPTION",       "OR",
    "ORDER",        "OUTER",       "OVER",        "PERM",         "PERMANENT",    "PIPE",
    "PLAN",         "POSITION",    "PRECISION",   "PREPARE",      "PRIMARY",      "PRINT",
    "PROC",         "PROCEDURE",   "PROCESSEXIT", "PUBLIC",       "RAISERROR",    "READ",
    "RECONFIGURE",  "REFERENCES",  "REPEATABLE",  "REPLICATION",  "RETURN",       "RETURNING_VALUES",
    "RETURNS",      "REVOKE",      "RIGHT",       "ROLLBACK",     "ROWCOUNT",     "RULE",
    "SAVE",         "SCROLL",      "SELECT",      "SERIALIZABLE", "SESSION_USER", "SET",
    "SETUSER",      "SHUTDOWN",    "SOME",        "SQLCODE",      "STATISTICS",   "SUM",
    "SUSPEND",      "SYSTEM_USER", "TABLE",       "TAPE",         "TEMP",         "TEMPORARY",
    "TEXTSIZE",     "THEN",        "TO",          "TRAN",         "TRANSACTION",  "TRIGGER",
    "TRUNCATE",     "TSEQUAL",     "UNCOMMITTED", "UNION",        "UNIQUE",       "UPDATE",
    "UPDATETEXT",   "UPPER",       "USE",         "USER",         "VALUES",       "VARIABLE",
    "VARYING",      "VIEW",        "WAITFOR",     "WHEN",         "WHERE",        "WHILE",
    "WITH",         "WRITETEXT",
};

const char* const KivaKeywords[] = {
    "DO",    "ELSE", "EXCEPT", "FINALLY",  "FOR",   "FUNCTION", "IF",     "INCLUDE", "NOT",
    "OR",    "AND",  "REPEAT", "UNTIL",    "THEN",  "TO",       "TRY",    "WHILE",   "WITH",
    "CONST", "CASE", "OF",     "OVERRIDE", "RAISE", "RET",      "RESULT",
};

// Upper case is only a convention of these tables: lookups ignore case, so "while" and "While" are
// both coloured as keywords.
const char* const JavaKeywords[] = {
    "ABSTRACT",  "DEFAULT",    "IF",           "PRIVATE",   "THROW",  "BOOLEAN",  "DO",        "IMPLEMENTS",
    "PROTECTED", "THROWS",     "BREAK",        "DOUBLE",    "IMPORT", "PUBLIC",   "TRANSIENT", "BYTE",
    "ELSE",      "INSTANCEOF", "RETURN",       "TRY",       "CASE",   "EXTENDS",  "INT",       "SHORT",
    "VOID",      "CATCH",      "FINAL",        "INTERFACE", "STATIC", "VOLATILE", "CHAR",      "FINALLY",
    "LONG",      "SUPER",      "WHILE",        "CLASS",     "FLOAT",  "NATIVE",   "SWITCH",    "CONST",
    "FOR",       "NEW",        "SYNCHRONIZED", "CONTINUE",  "GOTO",   "PACKAGE",  "THIS",
};

// Closing tags are entries of their own, with the slash, because "/" may start a word in the
// markup languages: "/BODY" is scanned as one token. Tag names and attribute names share the list,
// so an attribute name is coloured wherever it stands as a word.
const char* const HtmlKeywords[] = {
    "HTML",
    "BODY",
    "A",
    "ABBR",
    "ABOVE",
    "ACRONYM",
    "ADDRESS",
    "APPLET",
    "ARRAY",
    "AREA",
    "B",
    "BASE",
    "BASEFONT",
    "BDO",
    "BGSOUND",
    "BIG",
    "BLINK",
    "BLOCKQUOTE",
    "BOX",
    "BR",
    "BUTTON",
    "CAPTION",
    "CENTER",
    "CITE",
    "CODE",
    "COL",
    "COLGROUP",
    "COMMENT",
    "DD",
    "DL",
    "DT",
    "DEL",
    "DFN",
    "DIR",
    "DIV",
    "EM",
    "EMBED",
    "FIELDSET",
    "FIG",
    "FONT",
    "FORM",
    "FRAME",
    "FRAMESET",
    "H1",
    "H2",
    "H3",
    "H4",
    "H5",
    "H6",
    "HEAD",
    "HR",
    "I",
    "ID",
    "IFRAME",
    "ILAYER",
    "IMG",
    "INPUT",
    "INS",
    "ISINDEX",
    "KBD",
    "LABEL",
    "LAYER",
    "LEGEND",
    "LI",
    "LINK",
    "LISTING",
    "MAP",
    "MARQUEE",
    "MENU",
    "META",
    "MULTICOL",
    "NEXTID",
    "NOBR",
    "NOFRAMES",
    "NOLAYER",
    "NOTE",
    "NOSCRIPT",
    "OBJECT",
    "OL",
    "OPTION",
    "KEYGEN",
    "OPTGROUP",
    "P",
    "PARAM",
    "PRE",
    "Q",
    "QUOTE",
    "RANGE",
    "ROOT",
    "S",
    "SAMP",
    "SCRIPT",
    "SELECT",
    "SMALL",
    "SOUND",
    "SPACER",
    "SPAN",
    "SQRT",
    "STRIKE",
    "STRONG",
    "STYLE",
    "SUB",
    "SUP",
    "TABLE",
    "TBODY",
    "TD",
    "TEXT",
    "TEXTAREA",
    "TFOOT",
    "TH",
    "THEAD",
    "TITLE",
    "TR",
    "TT",
    "U",
    "UL",
    "VAR",
    "WBR",
    "XMP",
    "/A",
    "/ABBR",
    "/ACRONYM",
    "/ADDRESS",
    "/APPLET",
    "/AREA",
    "/B",
    "/BDO",
    "/BIG",
    "/BLINK",
    "/BLOCKQUOTE",
    "/BODY",
    "/BUTTON",
    "/CAPTION",
    "/CENTER",
    "/CITE",
    "/CODE",
    "/COL",
    "/COLGROUP",
    "/COMMENT",
    "/DD",
    "/DEL",
    "/DFN",
    "/DIR",
    "/DIV",
    "/DL",
    "/DT",
    "/EM",
    "/FIELDSET",
    "/FONT",
    "/FORM",
    "/FRAMESET",
    "/H1",
    "/H2",
    "/H3",
    "/H4",
    "/H5",
    "/H6",
    "/HEAD",
    "/HTML",
    "/I",
    "/ID",
    "/IFRAME",
    "/ILAYER",
    "/INS",
    "/KBD",
    "/LABEL",
    "/LEGEND",
    "/LI",
    "/LISTING",
    "/MAP",
    "/MARQUEE",
    "/MENU",
    "/MULTICOL",
    "/NOBR",
    "/NOFRAMES",
    "/NOLAYER",
    "/NOTE",
    "/NOSCRIPT",
    "/OBJECT",
    "/OL",
    "/OPTGROUP",
    "/OPTION",
    "/P",
    "/PRE",
    "/Q",
    "/S",
    "/SAMP",
    "/SCRIPT",
    "/SELECT",
    "/SMALL",
    "/SPAN",
    "/STRIKE",
    "/STRONG",
    "/STYLE",
    "/SUB",
    "/SUP",
    "/TABLE",
    "/TBODY",
    "/TD",
    "/TEXTAREA",
    "/TFOOT",
    "/TH",
    "/THEAD",
    "/TITLE",
    "/TR",
    "/TT",
    "/U",
    "/UL",
    "/KEYGEN",
    "/VAR",
    "/XMP",
    "ACCEPT",
    "ACCESSKEY",
    "ACTION",
    "ALIGN",
    "ALINK",
    "ALT",
    "ARCHIVE",
    "AXIS",
    "BACKGROUND",
    "BEHAVIOR",
    "BELOW",
    "BGCOLOR",
    "BORDER",
    "COLOR",
    "CELLPADDING",
    "CELLSPACING",
    "CHAR",
    "CHAROFF",
    "CHARSET",
    "CHECKED",
    "CLASS",
    "CLASSID",
    "CLEAR",
    "CODEBASE",
    "CODETYPE",
    "COLS",
    "DYNSRC",
    "LOOPDELAY",
    "VRML",
    "CONTROLS",
    "CHALLENGE",
    "DIRECTION",
    "SCROLLAMOUNT",
    "SCROLLDELAY",
    "TRUESPEED",
    "DATAFLD",
    "DATAFORMATAS",
    "DATASRC",
    "BORDERCOLORDARK",
    "BORDERCOLORLIGHT",
    "DATAPAGESIZE",
    "COLSPAN",
    "COMPACT",
    "CONTENT",
    "COORDS",
    "DATA",
    "DATETIME",
    "DECLARE",
    "DEFER",
    "DISABLED",
    "ENCTYPE",
    "FACE",
    "FOR",
    "FRAMEBORDER",
    "FRAMESPACING",
    "HEADERS",
    "HEIGHT",
    "HIDDEN",
    "HREF",
    "HREFLANG",
    "HSPACE",
    "ISMAP",
    "LANG",
    "LEFT",
    "LANGUAGE",
    "LOOP",
    "LONGDESC",
    "MAILTO",
    "MARGINHEIGHT",
    "MARGINWIDTH",
    "MAXLENGTH",
    "MEDIA",
    "METHOD",
    "MULTIPLE",
    "NAME",
    "NOHREF",
    "NORESIZE",
    "NOSHADE",
    "NOWRAP",
    "ONBLUR",
    "ONCHANGE",
    "ONFOCUS",
    "ONKEYDOWN",
    "ONKEYPRESS",
    "ONKEYUP",
    "ONLOAD",
    "ONRESET",
    "ONSELECT",
    "ONSUBMIT",
    "ONUNLOAD",
    "ONCLICK",
    "ONDBLCLICK",
    "ONMOUSEDOWN",
    "ONMOUSEMOVE",
    "ONMOUSEOUT",
    "ONMOUSEOVER",
    "ONMOUSEUP",
    "PROFILE",
    "PROMPT",
    "READONLY",
    "TOP",
    "REL",
    "REV",
    "ROWS",
    "ROWSPAN",
    "RULES",
    "SCHEME",
    "SCOPE",
    "SCROLLING",
    "SELECTED",
    "SHAPE",
    "SIZE",
    "SRC",
    "STANDBY",
    "START",
    "SUMMARY",
    "TABINDEX",
    "TARGET",
    "TOPMARGIN",
    "leftmargin",
    "TYPE",
    "URL",
    "USEMAP",
    "VALIGN",
    "VALUE",
    "VALUETYPE",
    "visibility",
    "VERSION",
    "VLINK",
    "VSPACE",
    "WIDTH",
};

const char* const XmlKeywords[] = {
    "VERSION",
    "ENCODING",
};

// Names such as XSL:APPLY-TEMPLATES can match only because the XSL rules add "-" and ":" to the
// word characters. Without them the token would end at the colon and be looked up as XSL alone.
const char* const XslKeywords[] = {
    "VERSION",
    "ENCODING",
    "XSL:STYLESHEET",
    "/XSL:STYLESHEET",
    "XSL:TEMPLATE",
    "/XSL:TEMPLATE",
    "MATCH",
    "XSL:APPLY-TEMPLATES",
    "/XSL:APPLY-TEMPLATES",
    "SELECT",
    "XSL:VARIABLE",
    "NAME",
    "XSL:ATTRIBUTE",
    "/XSL:ATTRIBUTE",
    "XSL:VALUE-OF",
    "XSL:SORT",
    "XSL:APPLY-IMPORTS",
    "MODE",
    "NAMESPACE",
    "XSL:ATTRIBUTE-SET",
    "USE-ATTRIBUTE-SETS",
    "/XSL:ATTRIBUTE-SET",
    "XSL:WITH-PARAM",
    "/XSL:CALL-TEMPLATE",
    "XSL:CHOOSE",
    "/XSL:CHOOSE",
    "XSL:COMMENT",
    "/XSL:COMMENT",
    "XSL:COPY",
    "/XSL:COPY",
    "XSL:COPY-OF",
    "XSL:DECIMAL-FORMAT",
    "DECIMAL-SEPARATOR",
    "GROUPING-SEPARATOR",
    "INFINITY",
    "MINUS-SIGN",
    "NAN",
    "PERCENT",
    "PER-MILLE",
    "ZERO-DIGIT",
    "DIGIT",
    "PATTERN-SEPARATOR",
    "XSL:ELEMENT",
    "/XSL:ELEMENT",
    "XSL:FALLBACK",
    "/XSL:FALLBACK",
    "XSL:FOR-EACH",
    "/XSL:FOR-EACH",
    "XSL:IF",
    "TEST",
    "/XSL:IF",
    "XSL:IMPORT",
    "HREF",
    "XSL:INCLUDE",
    "XSL:KEY",
    "USE",
    "XSL:MESSAGE",
    "TERMINATE",
    "/XSL:MESSAGE",
    "XSL:NAMESPACE-ALIAS",
    "STYLESHEET-PREFIX",
    "RESULT-PREFIX",
    "XSL:NUMBER",
    "LEVEL",
    "COUNT",
    "FROM",
    "VALUE",
    "FORMAT",
    "LANG",
    "LETTER-VALUE",
    "GROUPING-SIZE",
    "XSL:OTHERWISE",
    "/XSL:OTHERWISE",
    "XSL:OUTPUT",
    "METHOD",
    "OMIT-XML-DECLARATION",
    "STANDALONE",
    "DOCTYPE-PUBLIC",
    "DOCTYPE-SYSTEM",
    "CDATA-SECTION-ELEMENTS",
    "INDENT",
    "MEDIA-TYPE",
    "XSL:PARAM",
    "/XSL:PARAM",
    "XSL:PRESERVE-SPACE",
    "ELEMENTS",
    "XSL:PROCESSING-INSTRUCTION",
    "/XSL:PROCESSING-INSTRUCTION",
    "DATA-TYPE",
    "ORDER",
    "CASE-ORDER",
    "XSL:STRIP-SPACE",
    "ID",
    "EXTENSION-ELEMENT-PREFIXES",
    "EXCLUDE-RESULT-PREFIXES",
    "PRIORITY",
    "XSL:TEXT",
    "DISABLE-OUTPUT-ESCAPING",
    "/XSL:TEXT",
    "XSL:TRANSFORM",
    "/XSL:TRANSFORM",
    "XSL:WHEN",
    "/XSL:WHEN",
    "/XSL:WITH-PARAM",
};

// Takes the array by reference so that N is deduced from it; a plain pointer would lose the
// length.
template <size_t N> QStringList WordList(const char* const (&Words)[N]) {
    QStringList List;
    List.reserve(qsizetype(N));
    for (const char* W : Words)
        List << QString::fromLatin1(W);
    return List;
}

// Both ends are included. The counter is an int, so a range ending at 255 stops, where an unsigned
// char would wrap round to 0.
void SetRange(TCharSet& Set, int From, int To) {
    for (int C = From; C <= To; ++C)
        Set.set(size_t(C));
}

void SetChars(TCharSet& Set, const char* Chars) {
    // Without the cast a character above 127 could become a negative number and then a huge index.
    for (; *Chars; ++Chars)
        Set.set(size_t(static_cast<unsigned char>(*Chars)));
}

// Covers the codes below 192 other than ASCII digits and letters, so spaces, control characters
// and quotes are in it. The underscore (95) is too, although it is also a word character; inside a
// word ScanToken goes by WordChars, so "a_b" stays whole.
TCharSet StandardDelimiters() {
    TCharSet Set;
    SetRange(Set, 0, 47);
    SetRange(Set, 58, 64);
    SetRange(Set, 91, 96);
    SetRange(Set, 123, 191);
    return Set;
}

// QChar::isDigit would also accept the digits of other scripts, which do not belong in a number
// here.
bool IsAsciiDigit(QChar Ch) {
    return Ch >= QLatin1Char('0') && Ch <= QLatin1Char('9');
}

// Earliest opening comment string in Text from index From; the earlier pair wins a tie.
// Returns the pair index or -1, with its position in Pos.
int FindOpening(const TLanguageRules& Rules, const QString& Text, qsizetype From, qsizetype& Pos) {
    int Best = -1;
    Pos = -1;
    for (int I = 0; I < int(Rules.Comments.size()); ++I) {
        const qsizetype P = Text.indexOf(Rules.Comments[size_t(I)].first, From);
        if (P >= 0 && (Best < 0 || P < Pos)) {
            Best = I;
            Pos = P;
        }
    }
    return Best;
}

} // namespace

// Maps any character to a code from 0 to 255, so that sets of that size can classify all of
// Unicode. "Ж" gives 192, which the word sets contain; "«" (171) keeps its own code; "€" gives
// 150, which falls among the delimiters.
int CharClassCode(QChar Ch) {
    const char16_t U = Ch.unicode();
    if (U < 128)
        return U;
    // Must come before the range test below: "µ" has code 181 but is a letter, and would otherwise
    // count as a delimiter.
    if (Ch.isLetter())
        return 192;
    if (U < 192)
        return U;
    return 150; // any other symbol counts as punctuation
}

// The single ordering behind both the sort in MakeLanguageRules and the search in IsKeyword. If
// the two ever differed, the binary search would miss words that are in the list.
int CompareKeywords(const QString& A, const QString& B) {
    return QString::compare(A, B, Qt::CaseInsensitive);
}

bool TLanguageRules::IsKeyword(const QString& Word) const {
    // Needs Keywords sorted by CompareKeywords. lower_bound gives the first entry not less than
    // Word, which may be a different word or the end of the list, so both are checked afterwards.
    const auto It =
        std::lower_bound(Keywords.cbegin(), Keywords.cend(), Word,
                         [](const QString& A, const QString& B) { return CompareKeywords(A, B) < 0; });
    return It != Keywords.cend() && CompareKeywords(*It, Word) == 0;
}

// Builds the rules from scratch for every language; only the quotes can come from Previous. Digits
// and the underscore are in WordChars but not in WordStart, so they can continue a word but not
// begin one.
TLanguageRules MakeLanguageRules(TLanguageType Language, const TLanguageRules& Previous) {
    TLanguageRules R;
    SetRange(R.WordStart, 'A', 'Z');
    SetRange(R.WordStart, 'a', 'z');
    SetRange(R.WordStart, 192, 255);
    SetRange(R.WordChars, '0', '9');
    SetRange(R.WordChars, 'A', 'Z');
    SetRange(R.WordChars, 'a', 'z');
    SetChars(R.WordChars, "_");
    // Letters beyond ASCII (Cyrillic column names above all) continue a word in every language.
    SetRange(R.WordChars, 192, 255);
    R.Delimiters = StandardDelimiters();
    // Survives only for laDefault, which sets no quotes of its own; the other languages clear the
    // set before filling it.
    R.Quotes = Previous.Quotes;
    switch (Language) {
    case laDefault:
        R.Syntax = false;
        break;
    case laSQL:
        R.Quotes.reset();
        SetChars(R.Quotes, "\"'");
        R.Keywords = WordList(SqlKeywords);
        R.Comments = {{QStringLiteral("/*"), QStringLiteral("*/")}, {QStringLiteral("//"), QString()}};
        R.Syntax = true;
        break;
    case laKIVA:
    case laJAVA:
        R.Quotes.reset();
        SetChars(R.Quotes, "\"");
        if (Language == laKIVA) {
            // In "a\"b" the quote after the backslash does not close the string. ScanToken and
            // ScanCommentState both consult this flag, so they agree on where a string ends.
            R.BackslashEscape = true;
            R.Keywords = WordList(KivaKeywords);
            R.Comments = {{QStringLiteral("{*"), QStringLiteral("*}")},
                          {QStringLiteral("(*"), QStringLiteral("*)")},
                          {QStringLiteral("//"), QString()}};
        } else {
            R.Keywords = WordList(JavaKeywords);
            R.Comments = {{QStringLiteral("/*"), QStringLiteral("*/")},
                          {QStringLiteral("//"), QString()},
                          {QStringLiteral("/**"), QStringLiteral("*/")}};
        }
        R.Syntax = true;
        break;
    case laHTML:
    case laXML:
    case laXSL:
        R.Quotes.reset();
        SetChars(R.Quotes, "\"");
        // The slash is added to the starting characters only, so "/b" is one word but "a/b" breaks
        // before the slash.
        SetChars(R.WordStart, "/");
        if (Language == laXSL)
            SetChars(R.WordChars, "-:");
        R.Keywords = Language == laHTML  ? WordList(HtmlKeywords)
                     : Language == laXML ? WordList(XmlKeywords)
                                         : WordList(XslKeywords);
        // The first pair colours the text between tags as a comment, brackets included. In
        // "<b>hi</b>" the tokens are "<", "b", ">hi<", "/b" and ">"; the last one finds no "<"
        // after it, so the following line is entered in state 1.
        R.Comments = {{QStringLiteral(">"), QStringLiteral("<")},
                      {QStringLiteral("<!--"), QStringLiteral("-->")}};
        R.Syntax = true;
        break;
    }
    // IsKeyword relies on this sort, so keywords must not be added to the list after it.
    std::sort(R.Keywords.begin(), R.Keywords.end(),
              [](const QString& A, const QString& B) { return CompareKeywords(A, B) < 0; });
    return R;
}

// Counts the table entries themselves, so it follows any change to the lists without building
// rules; a language without a table gives 0.
int KeywordCount(TLanguageType Language) {
    switch (Language) {
    case laSQL:
        return int(std::size(SqlKeywords));
    case laKIVA:
        return int(std::size(KivaKeywords));
    case laJAVA:
        return int(std::size(JavaKeywords));
    case laHTML:
        return int(std::size(HtmlKeywords));
    case laXML:
        return int(std::size(XmlKeywords));
    case laXSL:
        return int(std::size(XslKeywords));
    case laDefault:
        break;
    }
    return 0;
}

TToken ScanToken(const TLanguageRules& Rules, TLanguageType /*Language*/, const QString& Text, int Column,
                 int EnteringState) {
    const qsizetype Len = Text.size();
    const qsizetype Start = Column - 1;
    if (Column < 1 || Start >= Len)
        return {0, siSpace};
    auto Span = [&](qsizetype End, int Item) { return TToken{int(End - Start), Item}; };
    if (Column == 1 && EnteringState > 0 && EnteringState <= int(Rules.Comments.size())) {
        const QString& Close = Rules.Comments[size_t(EnteringState - 1)].second;
        const qsizetype Q = Close.isEmpty() ? -1 : Text.indexOf(Close);
        return Span(Q < 0 ? Len : Q + Close.size(), siComment);
    }
    qsizetype OpenPos = -1;
    // Finds the next opening anywhere in the rest of the line, not just here; the delimiter branch
    // below uses OpenPos to stop in front of it.
    const int Pair = FindOpening(Rules, Text, Start, OpenPos);
    if (Pair >= 0 && OpenPos == Start) {
        const auto& [Open, Close] = Rules.Comments[size_t(Pair)];
        const qsizetype Q = Close.isEmpty() ? -1 : Text.indexOf(Close, Start + Open.size());
        return Span(Q < 0 ? Len : Q + Close.size(), siComment);
    }
    const QChar Ch = Text[Start];
    if (Rules.IsQuote(Ch)) {
        // Only the character that opened the string can close it, so a double quote may stand
        // inside single quotes. An unclosed string runs to the end of the line and is not carried
        // over. A doubled quote gives two adjacent string tokens: 'it''s' is split into lengths 4
        // and 3.
        for (qsizetype J = Start + 1; J < Len; ++J)
            if (Text[J] == Ch && !(Rules.BackslashEscape && Text[J - 1] == QLatin1Char('\\')))
                return Span(J + 1, siString);
        return Span(Len, siString);
    }
    if (IsAsciiDigit(Ch)) {
        // Takes digits, an optional point with more digits, then an optional exponent: "12.5e+3"
        // is one token of length 7.
        qsizetype J = Start;
        auto Digits = [&] {
            while (J < Len && IsAsciiDigit(Text[J]))
                ++J;
        };
        Digits();
        if (J < Len && Text[J] == QLatin1Char('.')) {
            ++J;
            Digits();
        }
        if (J < Len && (Text[J] == QLatin1Char('E') || Text[J] == QLatin1Char('e'))) {
            ++J;
            if (J < Len && (Text[J] == QLatin1Char('+') || Text[J] == QLatin1Char('-'))) {
                ++J;
                Digits();
            }
        }
        return Span(J, siNumber);
    }
    if (Rules.IsWordStart(Ch)) {
        qsizetype J = Start + 1;
        while (J < Len && Rules.IsWordChar(Text[J]))
            ++J;
        // The whole word is looked up, so FORMAT is not mistaken for FOR followed by other text.
        return Span(J, Rules.IsKeyword(Text.mid(Start, J - Start)) ? siKeyword : siIdentifier);
    }
    if (Rules.IsDelimiter(Ch)) {
        const qsizetype Limit = OpenPos >= 0 ? OpenPos : Len;
        qsizetype J = Start;
        while (J < Limit && Rules.IsDelimiter(Text[J]) && !Rules.IsQuote(Text[J]))
            ++J;
        // Keeps the length at 1 or more, as a zero here would leave the caller standing on the
        // same column.
        return Span(std::max(J, Start + 1), siDelimiter);
    }
    // A character that fits none of the classes is passed over one at a time, so scanning still
    // moves on.
    return Span(Start + 1, siSpace);
}

int ScanCommentState(const TLanguageRules& Rules, const QString& Text, int State) {
    qsizetype Pos = 0;
    if (State > 0 && State <= int(Rules.Comments.size())) {
        const QString& Close = Rules.Comments[size_t(State - 1)].second;
        const qsizetype Q = Close.isEmpty() ? -1 : Text.indexOf(Close);
        // The comment goes on through the whole line, so the state passes through unchanged.
        if (Q < 0)
            return State;
        Pos = Q + Close.size();
    }
    for (;;) {
        qsizetype OpenPos = -1;
        const int Pair = FindOpening(Rules, Text, Pos, OpenPos);
        // With no opening left the remaining strings cannot matter, so they are not looked at.
        if (Pair < 0)
            return 0;
        qsizetype QuotePos = -1;
        for (qsizetype J = Pos; J < OpenPos; ++J)
            if (Rules.IsQuote(Text[J])) {
                QuotePos = J;
                break;
            }
        if (QuotePos >= 0) {
            // The string is skipped as the tokenizer colours it, escapes included.
            qsizetype End = Text.indexOf(Text[QuotePos], QuotePos + 1);
            // Steps over escaped quotes to the next candidate; when none is left End becomes -1,
            // which also stops the loop.
            while (End > 0 && Rules.BackslashEscape && Text[End - 1] == QLatin1Char('\\'))
                End = Text.indexOf(Text[QuotePos], End + 1);
            // An unclosed string takes up the rest of the line, so an opening inside it does not
            // count, and the next line starts clean because strings do not span lines.
            if (End < 0)
                return 0;
            Pos = End + 1;
            continue;
        }
        const auto& [Open, Close] = Rules.Comments[size_t(Pair)];
        Pos = OpenPos + Open.size();
        // A comment without a closing string covers the rest of this line and leaves nothing open
        // for the next.
        if (Close.isEmpty())
            return 0;
        const qsizetype Q = Text.indexOf(Close, Pos);
        // Adding 1 keeps the first pair distinct from 0, which means no open comment; ScanToken
        // subtracts it again.
        if (Q < 0)
            return Pair + 1;
        // Goes on after the closing string, since the same line may hold further comments or
        // strings.
        Pos = Q + Close.size();
    }
}

QString SyntaxItemCaption(int Index) {
    // The order must follow the syntax item numbers, as the index is used directly. The array size
    // makes an extra caption a compile error, but a missing one would leave a null pointer, so a
    // new item needs its caption here.
    static const char* const Captions[SyntaxItemCount] = {"Числа",
                                                          "Строки",
                                                          "Ключевые слова",
                                                          "Идентификаторы",
                                                          "Разделители",
                                                          "Свободное место",
                                                          "Выделение",
                                                          "Комментарий",
                                                          "Выполняемая строка",
                                                          "Строка с ошибкой",
                                                          "Отладочная строка",
                                                          "Закладка",
                                                          "Подсвеченный блок"};
    if (Index < 0 || Index >= SyntaxItemCount)
        return QStringLiteral("?");
    return QString::fromUtf8(Captions[Index]);
}

// Numbers, strings, keywords, comments and the special line and block items have their own
// colours; identifiers, delimiters, free space and any unknown index share the default branch, so
// no index is refused.
TSyntaxOption DefaultSyntaxOption(int Index) {
    constexpr quint32 Black = RGBColor(0, 0, 0), White = RGBColor(255, 255, 255), Blue = RGBColor(0, 0, 255),
                      Red = RGBColor(255, 0, 0), Maroon = RGBColor(128, 0, 0);
    switch (Index) {
    case siNumber:
        return {Blue, clWindow, 0};
    case siString:
        return {Red, clWindow, fsBold};
    case siKeyword:
        return {Black, clWindow, fsBold};
    case siSelection:
        return {White, Black, 0};
    case siComment:
        return {Blue, clWindow, 0};
    case siExecuting:
        return {White, Blue, 0};
    case siError:
        return {White, Maroon, 0};
    case siDebug:
        return {White, Red, 0};
    case siBookmark:
        return {White, Blue, 0};
    case siHighlight:
        return {Blue, White, fsUnderline};
    default:
        return {Black, clWindow, 0};
    }
}

// Fixed layout of 12 bytes: ink in 0 to 3, paper in 4 to 7, style in 8 and zeros in the last
// three. Shifting puts the lowest byte first whatever the machine, so an ink of 0x00FF0000 is
// stored as 00 00 FF 00. FromBytes must be changed together with it, or stored colours can no
// longer be read.
QByteArray TSyntaxOption::ToBytes() const {
    QByteArray B(12, '\0');
    for (int I = 0; I < 4; ++I) {
        B[I] = char((Ink >> (8 * I)) & 0xFF);
        B[4 + I] = char((Paper >> (8 * I)) & 0xFF);
    }
    B[8] = char(Style);
    return B;
}

// Refuses any size other than 12 before touching Option, and ReadSettings depends on that to keep
// the default colour.
bool TSyntaxOption::FromBytes(const QByteArray& Bytes, TSyntaxOption& Option) {
    if (Bytes.size() != 12)
        return false;
    auto Word = [&](int At) {
        quint32 V = 0;
        // The cast stops sign extension: with a signed char, the bytes FF 00 00 00 would give
        // 0xFFFFFFFF instead of 0x000000FF.
        for (int I = 0; I < 4; ++I)
            V |= quint32(static_cast<unsigned char>(Bytes[At + I])) << (8 * I);
        return V;
    };
    Option.Ink = Word(0);
    Option.Paper = Word(4);
    // The last three bytes are not read, so their contents do not affect the result.
    Option.Style = quint8(Bytes[8]);
    return true;
}
