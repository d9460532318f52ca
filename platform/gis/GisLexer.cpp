#include "GisLexer.h"

#include "GisInterfaces.h"
#include "GisValue.h"

namespace {
bool IsIdentStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('~');
}
bool IsIdentPart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

const char kPunct[] = "(),.=<>+-*/&;:\\^";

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

QVector<GisToken> GisTokenize(const QString& src) {
    QVector<GisToken> out;
    const int n = src.size();
    out.reserve(n / 4 + 2);
    int i = 0;
    while (i < n) {
        const QChar c = src.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        GisToken t;
        t.pos = i;
        if (IsIdentStart(c)) {
            int j = i + 1;
            while (j < n && IsIdentPart(src.at(j)))
                ++j;
            if (j < n && src.at(j) == QLatin1Char('$'))
                ++j;
            t.kind = GisTokenKind::Identifier;
            t.text = src.mid(i, j - i);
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
            t.text = src.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('"')) {
            // Most strings hold no doubled quote: taken whole.
            const int close = int(src.indexOf(QLatin1Char('"'), i + 1));
            if (close > i && (close + 1 >= n || src.at(close + 1) != QLatin1Char('"'))) {
                t.kind = GisTokenKind::String;
                t.text = src.mid(i + 1, close - i - 1);
                i = close + 1;
                out.push_back(std::move(t));
                continue;
            }
            QString s;
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    throw EGisRefused(QStringLiteral("Незакрытая строковая константа."));
                if (src.at(j) == QLatin1Char('"')) {
                    if (j + 1 < n && src.at(j + 1) == QLatin1Char('"')) {
                        s += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                s += src.at(j++);
            }
            t.kind = GisTokenKind::String;
            t.text = s;
            i = j;
        } else {
            t.kind = GisTokenKind::Punct;
            const QChar next = i + 1 < n ? src.at(i + 1) : QChar();
            if ((c == QLatin1Char('<') && (next == QLatin1Char('>') || next == QLatin1Char('='))) ||
                (c == QLatin1Char('>') && next == QLatin1Char('='))) {
                t.text = src.mid(i, 2);
                i += 2;
            } else if (const int k = int(QLatin1String(kPunct).indexOf(c)); k >= 0) {
                t.text = PunctText(k);
                ++i;
            } else {
                throw EGisRefused(QStringLiteral("Недопустимый символ «%1».").arg(c));
            }
        }
        out.push_back(std::move(t));
    }
    GisToken end;
    end.pos = n;
    out.push_back(end);
    return out;
}

GisTokenStream::GisTokenStream(const QString& source) : FSource(source), FTokens(GisTokenize(source)) {}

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
    return t.kind == GisTokenKind::Punct && t.text == p;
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
