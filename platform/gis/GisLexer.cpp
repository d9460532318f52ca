#include "GisLexer.h"

#include "GisInterfaces.h"
#include "GisValue.h"

#include <algorithm>
#include <array>

namespace {
// Statements are mostly ASCII: those characters are told apart without the Unicode tables.
bool IsAsciiLetter(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
// Column and table names are mostly Russian: the basic Cyrillic letters (Ё, А-я, ё) are
// letters without the Unicode tables as well.
bool IsBasicCyrillicLetter(char16_t u) {
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;
}
bool IsIdentStart(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return IsAsciiLetter(u) || u == u'_' || u == u'~';
    return IsBasicCyrillicLetter(u) || c.isLetter();
}
bool IsIdentPart(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return IsAsciiLetter(u) || (u >= u'0' && u <= u'9') || u == u'_';
    return IsBasicCyrillicLetter(u) || c.isLetterOrNumber();
}

const char kPunct[] = "(),.=<>+-*/&;:\\^";

// The place of an ASCII character in kPunct, or -1, looked up rather than searched for.
int PunctIndex(QChar c) {
    static const auto table = [] {
        std::array<signed char, 128> t;
        t.fill(-1);
        for (int k = 0; kPunct[k]; ++k)
            t[size_t(static_cast<unsigned char>(kPunct[k]))] = static_cast<signed char>(k);
        return t;
    }();
    const char16_t u = c.unicode();
    return u < 128 ? table[u] : -1;
}

// The one-character punctuation texts, shared by every token instead of made for each.
const QString& PunctText(int k) {
    static const QVector<QString> texts = [] {
        QVector<QString> t;
        for (const char* p = kPunct; *p; ++p)
            t.push_back(QString(QLatin1Char(*p)));
        return t;
    }();
    return texts.at(k);
}
} // namespace

void GisScan(const QString& src, std::vector<GisTokenSpan>& out) {
    GisScan(src, 0, out);
}

void GisScan(const QString& src, int from, std::vector<GisTokenSpan>& out) {
    out.clear();
    const int n = src.size();
    int i = from;
    while (i < n) {
        const QChar c = src.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        GisTokenSpan t;
        t.pos = i;
        if (IsIdentStart(c)) {
            int j = i + 1;
            while (j < n && IsIdentPart(src.at(j)))
                ++j;
            if (j < n && src.at(j) == QLatin1Char('$'))
                ++j;
            t.kind = GisTokenKind::Identifier;
            t.length = j - i;
            i = j;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && src.at(i + 1).isDigit())) {
            int j = i;
            while (j < n && src.at(j).isDigit())
                ++j;
            if (j < n && src.at(j) == QLatin1Char('.')) {
                ++j;
                while (j < n && src.at(j).isDigit())
                    ++j;
            }
            if (j < n && (src.at(j) == QLatin1Char('e') || src.at(j) == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (src.at(k) == QLatin1Char('+') || src.at(k) == QLatin1Char('-')))
                    ++k;
                if (k < n && src.at(k).isDigit()) {
                    while (k < n && src.at(k).isDigit())
                        ++k;
                    j = k;
                }
            }
            t.kind = GisTokenKind::Number;
            t.length = j - i;
            i = j;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            for (;;) {
                const int close = int(src.indexOf(QLatin1Char('"'), j));
                if (close < 0)
                    throw EGisRefused(QStringLiteral("Незакрытая строковая константа."));
                if (close + 1 < n && src.at(close + 1) == QLatin1Char('"')) {
                    t.doubledQuotes = true;
                    j = close + 2;
                    continue;
                }
                j = close + 1;
                break;
            }
            t.kind = GisTokenKind::String;
            t.length = j - i;
            i = j;
        } else {
            t.kind = GisTokenKind::Punct;
            const QChar next = i + 1 < n ? src.at(i + 1) : QChar();
            if ((c == QLatin1Char('<') && (next == QLatin1Char('>') || next == QLatin1Char('='))) ||
                (c == QLatin1Char('>') && next == QLatin1Char('='))) {
                t.length = 2;
            } else if (const int k = PunctIndex(c); k >= 0) {
                t.length = 1;
                t.punct = k;
            } else {
                throw EGisRefused(QStringLiteral("Недопустимый символ «%1».").arg(c));
            }
            i += t.length;
        }
        out.push_back(t);
    }
}

QString GisTokenText(const QString& src, const GisTokenSpan& t) {
    switch (t.kind) {
    case GisTokenKind::String: {
        const QStringView inner = QStringView(src).mid(t.pos + 1, t.length - 2);
        if (!t.doubledQuotes)
            return inner.toString();
        QString s = inner.toString();
        s.replace(QLatin1String("\"\""), QLatin1String("\""));
        return s;
    }
    case GisTokenKind::Punct:
        if (t.punct >= 0)
            return PunctText(t.punct);
        [[fallthrough]];
    default:
        return src.mid(t.pos, t.length);
    }
}

QVector<GisToken> GisTokenize(const QString& src) {
    std::vector<GisTokenSpan> spans;
    spans.reserve(size_t(src.size() / 4 + 2));
    GisScan(src, spans);
    QVector<GisToken> out;
    out.reserve(qsizetype(spans.size() + 1));
    for (const GisTokenSpan& s : spans) {
        GisToken t;
        t.kind = s.kind;
        t.pos = s.pos;
        t.text = GisTokenText(src, s);
        out.push_back(std::move(t));
    }
    GisToken end;
    end.pos = src.size();
    out.push_back(end);
    return out;
}

namespace {
bool IsLiteral(GisTokenKind kind) {
    return kind == GisTokenKind::Number || kind == GisTokenKind::String;
}

// Whether the text a literal token gives is Text already.
bool SameLiteral(const QString& Text, QStringView Source, const GisTokenSpan& T) {
    if (T.kind == GisTokenKind::Number)
        return QStringView(Text) == Source.mid(T.pos, T.length);
    return !T.doubledQuotes && QStringView(Text) == Source.mid(T.pos + 1, T.length - 2);
}

// A literal's text of this use into the token's, in its room where nothing else holds it (a
// number read into a value): rows one after another would each take and give back a block.
void BindLiteral(QString& Text, const QString& Source, const GisTokenSpan& T) {
    const QStringView literal = T.kind == GisTokenKind::Number ? QStringView(Source).mid(T.pos, T.length)
                                                               : QStringView(Source).mid(T.pos + 1, T.length - 2);
    if (!T.doubledQuotes && !literal.isEmpty() && Text.isDetached() && Text.capacity() >= literal.size()) {
        Text.resize(literal.size());
        std::copy(literal.begin(), literal.end(), Text.data());
        return;
    }
    Text = GisTokenText(Source, T);
}

// Beyond this many shapes the ones not in use are dropped: texts that differ in names only
// (generated table names) would otherwise grow the cache without end.
constexpr size_t kMaxShapes = 1000;
} // namespace

void GisShapeCache::Used(GisStatementShape* shape) {
    auto at = std::find(FRecent.begin(), FRecent.end(), shape);
    if (at == FRecent.end())
        at = FRecent.end() - 1;
    std::move_backward(FRecent.begin(), at, at + 1);
    FRecent[0] = shape;
}

GisStatementShape* GisShapeCache::Bind(GisStatementShape* shape, const QString& text, size_t from) {
    if (shape->users > 0)
        return nullptr;
    ++hits;
    Used(shape);
    // The literals and positions of this text; names are the shape's own. A literal equal to the
    // one of the last use keeps its text: rows sent one after another repeat most of their values.
    const QStringView source(text);
    for (size_t i = 0; i < FSpans.size(); ++i) {
        GisToken& k = shape->tokens[qsizetype(from + i)];
        const GisTokenSpan& t = FSpans[i];
        k.pos = t.pos;
        if (IsLiteral(k.kind) && !SameLiteral(k.text, source, t))
            BindLiteral(k.text, text, t);
    }
    shape->tokens.last().pos = int(text.size());
    return shape;
}

GisStatementShape* GisShapeCache::ByHead(const QString& text) {
    for (GisStatementShape* shape : FRecent) {
        if (!shape || shape->head.isEmpty() || !QStringView(text).startsWith(QStringView(shape->head)))
            continue;
        // The head's tokens are the shape's, where they were: the rest is scanned and compared.
        GisScan(text, int(shape->head.size()), FSpans);
        const size_t from = size_t(shape->headTokens);
        if (shape->tokens.size() != qsizetype(from + FSpans.size()) + 1)
            continue;
        const QStringView source(text);
        bool same = true;
        for (size_t i = 0; i < FSpans.size() && same; ++i) {
            const GisToken& k = shape->tokens.at(qsizetype(from + i));
            const GisTokenSpan& t = FSpans[i];
            same = k.kind == t.kind && (IsLiteral(t.kind) || QStringView(k.text) == source.mid(t.pos, t.length));
        }
        if (same)
            return shape;
    }
    return nullptr;
}

GisStatementShape* GisShapeCache::Lookup(const QString& text) {
    if (GisStatementShape* shape = ByHead(text))
        return Bind(shape, text, size_t(shape->headTokens));
    GisScan(text, FSpans);
    const QStringView source(text);
    // A plain multiplicative hash over the names and punctuation: the texts are short, and a
    // call into the general string hash for each would cost more than the scan.
    size_t hash = FSpans.size();
    const char16_t* chars = source.utf16();
    for (const GisTokenSpan& t : FSpans) {
        hash = hash * 31 + size_t(t.kind);
        if (!IsLiteral(t.kind))
            for (int i = t.pos, end = t.pos + t.length; i < end; ++i)
                hash = (hash ^ chars[i]) * 0x100000001b3ULL;
    }
    const auto same = [&](const GisStatementShape& shape) {
        if (shape.tokens.size() != qsizetype(FSpans.size()) + 1)
            return false;
        for (size_t i = 0; i < FSpans.size(); ++i) {
            const GisToken& k = shape.tokens.at(qsizetype(i));
            const GisTokenSpan& t = FSpans[i];
            if (k.kind != t.kind || (!IsLiteral(t.kind) && QStringView(k.text) != source.mid(t.pos, t.length)))
                return false;
        }
        return true;
    };
    if (const auto bucket = FShapes.find(hash); bucket != FShapes.end())
        for (const auto& shape : bucket->second)
            if (same(*shape))
                return Bind(shape.get(), text, 0);
    ++misses;
    if (FCount >= kMaxShapes) {
        FCount = 0;
        FRecent = {};
        for (auto it = FShapes.begin(); it != FShapes.end();) {
            std::erase_if(it->second, [](const auto& shape) { return shape->users == 0; });
            FCount += it->second.size();
            it = it->second.empty() ? FShapes.erase(it) : std::next(it);
        }
    }
    auto shape = std::make_unique<GisStatementShape>();
    shape->tokens.reserve(qsizetype(FSpans.size()) + 1);
    for (const GisTokenSpan& t : FSpans) {
        GisToken k;
        k.kind = t.kind;
        k.pos = t.pos;
        k.text = GisTokenText(text, t);
        shape->tokens.push_back(std::move(k));
    }
    GisToken end;
    end.pos = int(text.size());
    shape->tokens.push_back(end);
    shape->parsedAt.assign(FSpans.size() + 1, -1);
    // The head ends before the first literal, after a blank, "(" or ",", which end any token.
    for (size_t i = 0; i < FSpans.size(); ++i)
        if (IsLiteral(FSpans[i].kind)) {
            const int end = FSpans[i].pos;
            const QChar before = end > 0 ? text.at(end - 1) : QChar();
            if (end > 0 && (before.isSpace() || before == QLatin1Char('(') || before == QLatin1Char(','))) {
                shape->head = text.left(end);
                shape->headTokens = int(i);
            }
            break;
        }
    ++FCount;
    GisStatementShape* made = FShapes[hash].emplace_back(std::move(shape)).get();
    Used(made);
    return made;
}

GisTokenStream::GisTokenStream(const QString& source) : FSource(source), FTokens(GisTokenize(source)) {}

GisTokenStream::GisTokenStream(const QString& source, GisStatementShape* shape)
    : FSource(source), FTokens(shape ? shape->tokens : GisTokenize(source)), FShape(shape) {
    if (FShape)
        ++FShape->users;
}

GisTokenStream::~GisTokenStream() {
    if (FShape)
        --FShape->users;
}

int GisTokenStream::IndexAt(int pos) const {
    const auto it = std::lower_bound(FTokens.cbegin(), FTokens.cend(), pos,
                                     [](const GisToken& t, int p) { return t.pos < p; });
    return int(it - FTokens.cbegin());
}

const GisToken& GisTokenStream::Peek(int ahead) const {
    const int k = qMin(FIndex + ahead, int(FTokens.size()) - 1);
    return FTokens.at(k);
}

GisToken GisTokenStream::Next() {
    const GisToken t = Peek();
    if (FIndex < FTokens.size() - 1)
        ++FIndex;
    return t;
}

bool GisTokenStream::IsKeyword(const QString& word, int ahead) const {
    const GisToken& t = Peek(ahead);
    return t.kind == GisTokenKind::Identifier && t.text.compare(word, Qt::CaseInsensitive) == 0;
}

bool GisTokenStream::AcceptKeyword(const QString& word) {
    if (!IsKeyword(word))
        return false;
    Next();
    return true;
}

bool GisTokenStream::AcceptKeywords(const QStringList& words) {
    for (int k = 0; k < words.size(); ++k)
        if (!IsKeyword(words.at(k), k))
            return false;
    for (int k = 0; k < words.size(); ++k)
        Next();
    return true;
}

void GisTokenStream::ExpectKeyword(const QString& word) {
    if (!AcceptKeyword(word))
        Fail(word);
}

bool GisTokenStream::IsPunct(const QString& p, int ahead) const {
    const GisToken& t = Peek(ahead);
    // Equality only: the ordering comparison of QString's "==" costs more on every token.
    return t.kind == GisTokenKind::Punct && QStringView(t.text) == QStringView(p);
}

bool GisTokenStream::AcceptPunct(const QString& p) {
    if (!IsPunct(p))
        return false;
    Next();
    return true;
}

void GisTokenStream::ExpectPunct(const QString& p) {
    if (!AcceptPunct(p))
        Fail(p);
}

QString GisTokenStream::ExpectIdentifier(const QString& what) {
    if (Peek().kind != GisTokenKind::Identifier)
        Fail(what);
    return Next().text;
}

QString GisTokenStream::ExpectString(const QString& what) {
    if (Peek().kind != GisTokenKind::String)
        Fail(what);
    return Next().text;
}

double GisTokenStream::ExpectNumber(const QString& what) {
    bool negative = false;
    const int start = FIndex;
    if (AcceptPunct(QStringLiteral("-")))
        negative = true;
    if (Peek().kind != GisTokenKind::Number) {
        FIndex = start;
        Fail(what);
    }
    const double v = GisTextToDouble(Next().text);
    return negative ? -v : v;
}

void GisTokenStream::ExpectEnd() {
    if (!AtEnd())
        Fail(QStringLiteral("конец команды"));
}

void GisTokenStream::Fail(const QString& what) const {
    const GisToken& t = Peek();
    QString found;
    switch (t.kind) {
    case GisTokenKind::End:
        found = QStringLiteral("конец команды");
        break;
    case GisTokenKind::String:
        found = QLatin1Char('"') + t.text + QLatin1Char('"');
        break;
    default:
        found = t.text;
    }
    throw EGisRefused(QStringLiteral("Найдено [%1] при поиске [%2].").arg(found, what));
}
