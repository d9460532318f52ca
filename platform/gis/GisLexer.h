#pragma once
// Tokenizer of the macro language: case-insensitive keywords, identifiers that may start with "~"
// and end with "$", string literals with doubled quotes, numbers with exponents.

#include <QString>
#include <QVector>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

enum class GisTokenKind { Identifier, Number, String, Punct, End };

struct GisToken {
    GisTokenKind kind = GisTokenKind::End;
    QString text; // identifier as written, number text, string contents (quotes undone), punctuation
    int pos = 0;  // offset in the source text
};

// Splits a statement or expression; throws EGisRefused on an unterminated string or a stray character.
QVector<GisToken> GisTokenize(const QString& source);

// Where a token lies in its source, without its text.
struct GisTokenSpan {
    GisTokenKind kind = GisTokenKind::End;
    int pos = 0;
    int length = 0;             // a string's with its quotes
    int punct = -1;             // one-character punctuation: its place in the shared texts
    bool doubledQuotes = false; // a string holding ""
};
// The tokens of source without the End token, refusing as GisTokenize refuses.
void GisScan(const QString& source, std::vector<GisTokenSpan>& out);
// The same from offset `from`, where a token starts (or blanks before one).
void GisScan(const QString& source, int from, std::vector<GisTokenSpan>& out);
// The text GisTokenize gives the token.
QString GisTokenText(const QString& source, const GisTokenSpan& span);

struct GisExpr;

// Statements repeat with other numbers and strings: what a text's shape (its tokens, with the
// literals lifted out) parses to is kept and used again, the literals of each text bound anew.
struct GisStatementShape {
    QVector<GisToken> tokens; // ends with End; literals hold the texts of the last use
    // An expression parsed at a token: its tree, where it ended and its nodes, each with the
    // token it was made at (literals are bound from that token).
    struct Parsed {
        std::shared_ptr<GisExpr> root;
        int end = 0;
        std::vector<std::pair<std::shared_ptr<GisExpr>, int>> nodes;
    };
    std::vector<Parsed> parsed;
    std::vector<int> parsedAt; // per token: index into parsed, or -1
    // Column positions a statement named, by place in its column list, and the columns they were
    // found in: used again while a table has those very columns.
    const void* hintColumns = nullptr;
    std::vector<int> columnHints;
    // What the statement's handler learnt of the shape, for its next use; planOwner tells which
    // handler made it.
    const void* planOwner = nullptr;
    std::shared_ptr<void> plan;
    int handler = -1;          // the statement handler the leading words chose, or -1
    int handlerGeneration = -1;
    int users = 0;             // token streams over the shape now (a statement run from within one)
    // The text of the first statement up to its first literal, where no token runs on past it,
    // and the tokens in it: a statement that begins with the very same text has those tokens
    // there; empty when there is no such place.
    QString head;
    int headTokens = 0;
};

class GisShapeCache {
public:
    // The shape of text with text's literals and positions in its tokens; null when the shape is
    // in use (a statement run within itself) and the text is to be parsed apart. Refuses as
    // GisTokenize refuses.
    GisStatementShape* Lookup(const QString& text);
    qint64 hits = 0, misses = 0;

private:
    std::unordered_map<size_t, std::vector<std::unique_ptr<GisStatementShape>>> FShapes;
    size_t FCount = 0;
    std::vector<GisTokenSpan> FSpans;
    // The shapes used last, newest first: a text that begins with one's head is scanned on from
    // there and compared with that shape alone.
    std::array<GisStatementShape*, 4> FRecent{};
    GisStatementShape* ByHead(const QString& text);
    GisStatementShape* Bind(GisStatementShape* shape, const QString& text, size_t from);
    void Used(GisStatementShape* shape);
};

// A cursor over the tokens of one statement or expression.
class GisTokenStream {
public:
    explicit GisTokenStream(const QString& source);
    // Over the tokens of a shape GisShapeCache::Lookup gave for source.
    GisTokenStream(const QString& source, GisStatementShape* shape);
    ~GisTokenStream();
    GisTokenStream(const GisTokenStream&) = delete;
    GisTokenStream& operator=(const GisTokenStream&) = delete;
    GisStatementShape* Shape() const { return FShape; }
    // The index of the token that starts at pos.
    int IndexAt(int pos) const;

    const QString& Source() const { return FSource; }
    const GisToken& Peek(int ahead = 0) const;
    GisToken Next();
    bool AtEnd() const { return Peek().kind == GisTokenKind::End; }
    int Position() const { return FIndex; }
    void Rewind(int position) { FIndex = position; }

    // Keyword tests compare identifiers case-insensitively.
    bool IsKeyword(const QString& word, int ahead = 0) const;
    bool AcceptKeyword(const QString& word);
    // Accepts a sequence of keywords only when all of them follow ("Into", "Noselect").
    bool AcceptKeywords(const QStringList& words);
    void ExpectKeyword(const QString& word);
    bool IsPunct(const QString& p, int ahead = 0) const;
    bool AcceptPunct(const QString& p);
    void ExpectPunct(const QString& p);
    QString ExpectIdentifier(const QString& what);
    QString ExpectString(const QString& what);
    double ExpectNumber(const QString& what);
    // Refuses when tokens remain.
    void ExpectEnd();

    // The GIS's refusal for the current token: "Найдено [x] при поиске [what]."
    [[noreturn]] void Fail(const QString& what) const;

private:
    QString FSource;
    QVector<GisToken> FTokens;
    int FIndex = 0;
    GisStatementShape* FShape = nullptr;
};
