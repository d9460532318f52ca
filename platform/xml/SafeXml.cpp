#include "SafeXml.h"
#include "CompactXml.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace SafeXml {

const TSizeLimit DefaultSizeLimit{qint64(1024) << 20,
                            QStringLiteral("Проверьте, что выбран нужный файл: документы такого размера не читаются.")};

// A file read through the parser's input callbacks: its bytes counted against the reader's limit
// as they stream, and its end noted (a fault there means the file ends before the document).
struct TFileInput {
    QFile File;
    // Read ahead (the prolog looked at), given to the parser first.
    QByteArray Head;
    // Bytes in memory streamed in place of a file: the parser is told their end as a file's.
    const QByteArray* Memory = nullptr;
    qint64 At = 0;
    qint64 Limit = 0;
    qint64 Read = 0;
    bool End = false;
    bool Over = false;
    // While an observed element is read whole: the start tags it may still take; -1 when none is.
    qint64 TagsLeft = -1;
    bool Stopped = false;
};

// The parse's own state beside the caller's, in the context's _private.
struct TGuard {
    void* User = nullptr;
    bool Doctype = false;
    // The first fault: later ones follow from it ("Premature end of data" after a mismatch).
    bool Failed = false;
    int Code = 0, Line = 0;
    QString Text;
    // Where the parser stood at the first fault: inside an element (named), with no tag ending in
    // the bytes it had left.
    int Open = 0;
    QString Element;
    bool AtEnd = false;
    // Bytes the declared encoding has no character for: the parser only stops short, with a
    // fault of its own that follows.
    bool Conversion = false;
    QString ConversionText;
    // The source: all of it is in memory, or a file streamed through TFileInput.
    const TFileInput* Input = nullptr;
    // The source had been read to its end when the first fault came (the parser reads on after it).
    bool EndedAtFault = false;
    void Keep(const xmlError* E) {
        if (Failed || !E || E->level < XML_ERR_ERROR)
            return;
        if (E->domain == XML_FROM_I18N || E->code == XML_IO_ENCODER) {
            if (!Conversion)
                ConversionText = E->message ? QString::fromUtf8(E->message).trimmed() : QString();
            Conversion = true;
            return;
        }
        Failed = true;
        EndedAtFault = !Input || Input->End;
        Code = E->code, Line = E->line;
        Text = E->message ? QString::fromUtf8(E->message).trimmed() : QString();
        const auto* ctxt = static_cast<const xmlParserCtxt*>(E->ctxt);
        if (!ctxt)
            return;
        Open = ctxt->nameNr;
        Element = ctxt->name ? QString::fromUtf8(reinterpret_cast<const char*>(ctxt->name)) : QString();
        // No tag ends in what is left: with an element open, no document can end there.
        if (const xmlParserInput* in = ctxt->input; in && in->cur && in->end && in->cur <= in->end)
            AtEnd = !std::memchr(in->cur, '>', size_t(in->end - in->cur));
    }
    // The source was read to its end before the fault.
    bool SourceEnded() const { return EndedAtFault; }
};

namespace {

// Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: the last switches the
// entity-amplification check and the depth and size limits off.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

QString Utf8(const xmlChar* S) {
    return S ? QString::fromUtf8(reinterpret_cast<const char*>(S)) : QString();
}

QString Quoted(const QString& Origin) {
    return Origin.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(QDir::toNativeSeparators(Origin));
}

// The parser's texts for a source in which it found no element at all.
bool NoElement(const QString& ParserText) {
    return ParserText.startsWith(QLatin1String("Document is empty")) ||
           ParserText.startsWith(QLatin1String("Start tag expected"));
}

// The deepest nesting the parser reads: one more than the limit its text names (256 unless the
// "huge" option is on), which it compares with the elements already open.
int DeepestNesting(const QString& ParserText) {
    const qsizetype colon = ParserText.indexOf(QLatin1Char(':'));
    const int limit = colon < 0 ? 0 : ParserText.mid(colon + 1).trimmed().section(QLatin1Char(' '), 0, 0).toInt();
    return (limit > 0 ? limit : 256) + 1;
}

QString Detail(const QString& ParserText) {
    return ParserText.isEmpty() ? QString() : QStringLiteral(" Сообщение разборщика XML: ") + ParserText;
}

// The cause of a fault the parser found in the markup, in the user's words.
QString MarkupCause(int Code, const QString& ParserText) {
    if (ParserText.contains(QLatin1String("EntityRef")) || ParserText.contains(QLatin1String("CharRef")))
        Code = XML_ERR_ENTITYREF_SEMICOL_MISSING;
    switch (Code) {
    case XML_ERR_TAG_NAME_MISMATCH:
        return QStringLiteral("закрывающий тег не соответствует открытому элементу");
    case XML_ERR_DOCUMENT_END:
        return QStringLiteral("после конца документа есть лишнее содержимое");
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return QStringLiteral("атрибут указан у элемента дважды");
    case XML_ERR_INVALID_CHAR:
        return QStringLiteral("недопустимый в XML символ");
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
        return QStringLiteral("неверная ссылка на символ (знак \"&\" вне ссылки записывается как \"&amp;\")");
    case XML_ERR_LT_IN_ATTRIBUTE:
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
        return QStringLiteral("неверно записано значение атрибута");
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_NAME_REQUIRED:
        return QStringLiteral("неверно записан тег");
    case XML_ERR_XMLDECL_NOT_STARTED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
    case XML_ERR_VERSION_MISSING:
    case XML_ERR_RESERVED_XML_NAME:
        return QStringLiteral("неверно записан заголовок XML");
    }
    return QStringLiteral("нарушена разметка XML");
}

QString MessageOf(EXmlError::TKind Kind, const QString& Origin, int Line, const QString& ParserText,
                  EXmlError::TContent Content) {
    const QString where = Quoted(Origin);
    switch (Kind) {
    case EXmlError::Doctype:
        return QStringLiteral("Документ%1 содержит объявления DTD, которые не допускаются.").arg(where);
    case EXmlError::NoMemory:
        return QStringLiteral("Документ%1 слишком велик: для его разбора не хватило памяти.").arg(where);
    case EXmlError::TooLarge: {
        const QString line = Line > 0 ? QStringLiteral(" в строке %1").arg(Line) : QString();
        if (ParserText.contains(QLatin1String("Name too long"), Qt::CaseInsensitive))
            return QStringLiteral("Документ%1 не прочитан: имя элемента или атрибута%2 длиннее %3 знаков.")
                .arg(where, line)
                .arg(XML_MAX_NAME_LENGTH);
        if (ParserText.contains(QLatin1String("Excessive depth"), Qt::CaseInsensitive))
            return QStringLiteral("Документ%1 не прочитан: вложенность элементов%2 глубже %3 уровней.")
                .arg(where, line)
                .arg(DeepestNesting(ParserText));
        if (ParserText.contains(QLatin1String("huge text node"), Qt::CaseInsensitive))
            return QStringLiteral("Документ%1 не прочитан: текст элемента%2 длиннее %3 байт.")
                .arg(where, line)
                .arg(XML_MAX_TEXT_LENGTH);
        return QStringLiteral("Документ%1 не прочитан: значение атрибута или тег%2 длиннее %3 байт.")
            .arg(where, line)
            .arg(XML_MAX_LOOKUP_LIMIT);
    }
    case EXmlError::Malformed:
        if (Content == EXmlError::Blank)
            return QStringLiteral("Файл%1 пуст: в нем нет XML-документа.").arg(where);
        if (Content == EXmlError::NoElement || NoElement(ParserText))
            return QStringLiteral("Файл%1 не является XML-документом: в нем не найдено ни одного элемента XML.")
                .arg(where);
        break;
    case EXmlError::Encoding:
    case EXmlError::Truncated:
        break;
    }
    QString text = QStringLiteral("Ошибка разбора XML-документа%1").arg(where);
    if (Line > 0)
        text += QStringLiteral(" в строке %1").arg(Line);
    return text + QStringLiteral(": ") + (ParserText.isEmpty() ? QStringLiteral("неверный формат") : ParserText);
}

// A size as the user reads it: bytes below a megabyte, whole megabytes above (rounded up, so that
// a file over the limit never reads as the limit).
QString SizeText(qint64 Bytes, bool Up) {
    if (Bytes < (qint64(1) << 20))
        return QStringLiteral("%1 байт").arg(Bytes);
    return QStringLiteral("%1 МБ").arg(Up ? (Bytes + (qint64(1) << 20) - 1) >> 20 : Bytes >> 20);
}

const TSizeLimit& Effective(const TSizeLimit& Limit) {
    return Limit.Bytes > 0 ? Limit : DefaultSizeLimit;
}

} // namespace

// Size: the file's, where known (0: it grew past the limit while it streamed).
void RaiseOversize(const QString& Origin, qint64 Size, const TSizeLimit& Limit) {
    const TSizeLimit& limit = Effective(Limit);
    const QString advice = Limit.Bytes > 0 && !Limit.Advice.isEmpty() ? Limit.Advice : DefaultSizeLimit.Advice;
    const QString size = Size > 0 ? QStringLiteral(" (%1)").arg(SizeText(Size, true)) : QString();
    throw EXmlError(QStringLiteral("Документ%1 не прочитан: файл слишком велик%2 — допускается не больше %3. %4")
                        .arg(Quoted(Origin), size, SizeText(limit.Bytes, false), advice)
                        .trimmed(),
                    EXmlError::TooLarge, 0, {});
}

namespace {

// The encoding named in the XML declaration at the start of Head, lower case; empty when none.
QByteArray DeclaredEncoding(const QByteArray& Head) {
    const qsizetype at = Head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (Head.mid(at, 5) != "<?xml")
        return {};
    const qsizetype end = Head.indexOf("?>", at);
    const qsizetype name = end < 0 ? -1 : Head.indexOf("encoding", at);
    if (name < 0 || name > end)
        return {};
    qsizetype open = name + 8;
    while (open < end && Head[open] != '"' && Head[open] != '\'')
        ++open;
    const qsizetype close = open < end ? Head.indexOf(Head[open], open + 1) : -1;
    return close > open && close < end ? Head.mid(open + 1, close - open - 1).trimmed().toLower() : QByteArray();
}

// An encoding's name as the user knows it: UTF-8 without a declaration, the UTF family in capitals.
QString EncodingText(const QByteArray& Declared) {
    if (Declared.isEmpty())
        return QStringLiteral("UTF-8");
    const QString name = QString::fromLatin1(Declared);
    return name.startsWith(QLatin1String("utf")) ? name.toUpper() : name;
}

// Bytes the file's encoding has no character for. Declared: the encoding its XML declaration
// names (empty: none, so UTF-8).
[[noreturn]] void RaiseEncoding(const QString& Origin, int Line, const QString& ParserText, const QByteArray& Declared) {
    const QString line = Line > 0 ? QStringLiteral(" в строке %1").arg(Line) : QString();
    const QString encoding = EncodingText(Declared);
    const QString why = Declared.isEmpty() ? QStringLiteral("другой кодировки его заголовок XML не указывает")
                                           : QStringLiteral("эта кодировка указана в его заголовке XML");
    throw EXmlError(QStringLiteral("Документ%1 не прочитан:%2 есть байты, которых нет в кодировке %3, а файл должен "
                                   "быть записан в ней: %4. Сохраните файл в кодировке %3 или укажите в заголовке XML "
                                   "кодировку, в которой он записан (например, encoding=\"%5\").%6")
                        .arg(Quoted(Origin), line, encoding, why,
                             encoding == QLatin1String("UTF-8") ? QStringLiteral("windows-1251") : QStringLiteral("UTF-8"),
                             Detail(ParserText)),
                    EXmlError::Encoding, Line, ParserText);
}

void KeepFault(void* Guard, xmlError* E) {
    static_cast<TGuard*>(Guard)->Keep(E);
}

// Every fault of a call into the parser reaches the guard: the parser's own, and those of the
// encoding conversion, which name no parser and would otherwise be printed.
class TCatch {
public:
    explicit TCatch(TGuard& Guard) : FHandler(xmlStructuredError), FContext(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(&Guard, KeepFault);
    }
    ~TCatch() { xmlSetStructuredErrorFunc(FContext, FHandler); }
    TCatch(const TCatch&) = delete;
    TCatch& operator=(const TCatch&) = delete;

private:
    xmlStructuredErrorFunc FHandler;
    void* FContext;
};

void KeepFirstFault(void* Ctx, xmlError* E) {
    static_cast<TGuard*>(static_cast<xmlParserCtxtPtr>(Ctx)->_private)->Keep(E);
}

void KeepFirstReaderFault(void* Guard, xmlError* E) {
    static_cast<TGuard*>(Guard)->Keep(E);
}

// The DOCTYPE comes before its declarations are read: the parse stops there.
void StopAtDoctype(void* Ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
    static_cast<TGuard*>(ctxt->_private)->Doctype = true;
    xmlStopParser(ctxt);
}

struct TCtxtFree {
    void operator()(xmlParserCtxtPtr C) const { xmlFreeParserCtxt(C); }
};
using TCtxtPtr = std::unique_ptr<xmlParserCtxt, TCtxtFree>;

TCtxtPtr NewContext(TGuard& Guard) {
    TCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw std::bad_alloc();
    ctxt->sax->internalSubset = StopAtDoctype;
    ctxt->sax->serror = KeepFirstFault;
    ctxt->_private = &Guard;
    return ctxt;
}

// The parser reports its size limits under other codes, a text node's as a lack of memory: they
// are told by their texts.
EXmlError::TKind KindOf(int Code, const QString& Text) {
    static const char* const limits[] = {"Name too long", "huge text node", "AttValue length too long",
                                         "Huge input lookup", "Excessive depth"};
    for (const char* l : limits)
        if (Text.contains(QLatin1String(l), Qt::CaseInsensitive))
            return EXmlError::TooLarge;
    return Code == XML_ERR_NO_MEMORY ? EXmlError::NoMemory : EXmlError::Malformed;
}

// What the parse read, looked at only after a fault that may mean it holds no element: its bytes
// (up to 1 MB of a file).
struct TSource {
    const QByteArray* Bytes = nullptr;
    QString Path;
    QByteArray Head() const {
        if (Bytes)
            return Bytes->left(1 << 20);
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
    }
};

// Whether Head has a start tag: "<" and a name's first character (UTF-16 read in its every other
// byte).
bool HasStartTag(QByteArray Head) {
    Head.replace('\0', QByteArray());
    for (qsizetype at = Head.indexOf('<'); at >= 0 && at + 1 < Head.size(); at = Head.indexOf('<', at + 1)) {
        const uchar c = uchar(Head[at + 1]);
        if (c == '_' || c == ':' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80)
            return true;
    }
    return false;
}

// The file ends inside the document: the fault came where the parser ran out of bytes, with
// elements still open. A tag mismatch on the last line is the author's, not a cut.
bool EndsEarly(const TGuard& G) {
    if (!G.Failed || G.Open == 0 || !G.SourceEnded())
        return false;
    // Raised only at the end: the stream's "Extra content" while an element is open, "Premature
    // end of data", a comment or a CDATA section not closed.
    if (G.Code == XML_ERR_TAG_NOT_FINISHED || G.Code == XML_ERR_DOCUMENT_END || G.Code == XML_ERR_COMMENT_NOT_FINISHED ||
        G.Code == XML_ERR_CDATA_NOT_FINISHED)
        return true;
    return G.AtEnd && G.Code != XML_ERR_TAG_NAME_MISMATCH;
}

[[noreturn]] void RaiseTruncated(const QString& Origin, const TGuard& G) {
    const QString line = G.Line > 0 ? QStringLiteral(" в строке %1").arg(G.Line) : QString();
    const QString element = G.Element.isEmpty() ? QString() : QStringLiteral(" (не закрыт элемент \"%1\")").arg(G.Element);
    throw EXmlError(QStringLiteral("Документ%1 не прочитан: файл обрывается%2 до конца документа%3. Вероятно, он "
                                   "записан или скопирован не полностью: возьмите его полную копию.%4")
                        .arg(Quoted(Origin), line, element, Detail(G.Text)),
                    EXmlError::Truncated, G.Line, G.Text);
}

[[noreturn]] void Raise(const TGuard& Guard, const xmlError* Last, const QString& Origin, const TSource& Source,
                        const TSizeLimit& Limit) {
    if (Guard.Input && Guard.Input->Over)
        RaiseOversize(Origin, 0, Limit);
    TGuard first;
    first.Keep(Last);
    const TGuard& e = Guard.Failed ? Guard : first;
    const bool conversion = Guard.Conversion || first.Conversion;
    const EXmlError::TKind kind = KindOf(e.Code, e.Text);
    if (kind == EXmlError::TooLarge || kind == EXmlError::NoMemory)
        throw EXmlError(kind, Origin, e.Line, e.Text);
    const bool notUtf8 = e.Code == XML_ERR_INVALID_CHAR && e.Text.contains(QLatin1String("not proper UTF-8"));
    if (conversion || (notUtf8 && !EndsEarly(e)))
        RaiseEncoding(Origin, e.Line,
                      Guard.Conversion ? Guard.ConversionText : first.Conversion ? first.ConversionText : e.Text,
                      DeclaredEncoding(Source.Head().left(512)));
    if (e.Code == XML_ERR_UNKNOWN_ENCODING || e.Code == XML_ERR_UNSUPPORTED_ENCODING || e.Code == XML_ERR_INVALID_ENCODING) {
        const QByteArray declared = DeclaredEncoding(Source.Head().left(512));
        throw EXmlError(QStringLiteral("Документ%1 не прочитан: кодировку \"%2\", указанную в заголовке XML в строке %3, "
                                       "прочитать нельзя: она не поддерживается или файл записан не в ней. Сохраните "
                                       "файл в кодировке UTF-8 и укажите ее в заголовке (encoding=\"UTF-8\").%4")
                            .arg(Quoted(Origin), EncodingText(declared))
                            .arg(qMax(e.Line, 1))
                            .arg(Detail(e.Text)),
                    EXmlError::Encoding, e.Line, e.Text);
    }
    if (EndsEarly(e))
        RaiseTruncated(Origin, e);
    EXmlError::TContent content = EXmlError::SomeContent;
    // The stream tells a source without elements as content after the end of the document.
    if (NoElement(e.Text) || e.Text.startsWith(QLatin1String("Extra content at the end of the document"))) {
        const QByteArray head = Source.Head();
        if (head.trimmed().isEmpty())
            content = EXmlError::Blank;
        else if (NoElement(e.Text) || !HasStartTag(head))
            content = EXmlError::NoElement;
    }
    if (content != EXmlError::SomeContent)
        throw EXmlError(EXmlError::Malformed, Origin, e.Line, e.Text, content);
    const QString line = e.Line > 0 ? QStringLiteral(" в строке %1").arg(e.Line) : QString();
    throw EXmlError(QStringLiteral("Ошибка разбора XML-документа%1%2: %3.%4")
                        .arg(Quoted(Origin), line, MarkupCause(e.Code, e.Text), Detail(e.Text)),
                    EXmlError::Malformed, e.Line, e.Text);
}

// After a parse through Ctxt: the document, or the refusal.
TDocPtr Finish(xmlParserCtxtPtr Ctxt, xmlDoc* Doc, const TGuard& Guard, const QString& Origin, const TSource& Source,
               const TSizeLimit& Limit) {
    TDocPtr doc(Doc);
    if (Guard.Doctype)
        throw EXmlError(EXmlError::Doctype, Origin, 0, {});
    if (!doc || !Ctxt->wellFormed || (Guard.Input && Guard.Input->Over))
        Raise(Guard, xmlCtxtGetLastError(Ctxt), Origin, Source, Limit);
    return doc;
}

// The stream reports the DOCTYPE only after the parser has read on, so its prolog is looked at
// first: the DOCTYPE can stand only ahead of the root element.
bool PrologDeclaresDtd(QIODevice& In) {
    QByteArray head = In.read(1 << 16);
    // UTF-16: the markup is in every other byte.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || (head.size() > 1 && (!head[0] || !head[1]))) {
        QByteArray narrow;
        for (qsizetype i = 0; i < head.size(); ++i)
            if (head[i])
                narrow += head[i];
        head = narrow;
    }
    for (qsizetype at = head.indexOf('<'); at >= 0 && at + 1 < head.size(); at = head.indexOf('<', at + 1)) {
        if (head.mid(at, 4) == "<!--") {
            at = head.indexOf("-->", at + 4);
            if (at < 0)
                return false;
            continue;
        }
        if (head[at + 1] == '?')
            continue;
        return head.mid(at, 9).toUpper() == "<!DOCTYPE";
    }
    return false;
}

int ParseOptions(TBlanks Blanks) {
    return kOptions | (Blanks == DropBlanks ? XML_PARSE_NOBLANKS : 0);
}

void Scan(xmlParserCtxtPtr Ctxt, xmlSAXHandler& Handlers) {
    std::memcpy(Ctxt->sax, &Handlers, sizeof(Handlers));
    Ctxt->sax->internalSubset = StopAtDoctype;
    Ctxt->sax->serror = KeepFirstFault;
}

// The file opened for the parser, after its size was checked; a pipe is opened once, as it can
// be read only once.
std::unique_ptr<TFileInput> OpenInput(const QString& Path, const TSizeLimit& Limit) {
    auto in = std::make_unique<TFileInput>();
    in->File.setFileName(Path);
    if (!in->File.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(Path), in->File.errorString()));
    if (!in->File.isSequential())
        CheckSize(in->File.size(), Path, Limit);
    in->Limit = Effective(Limit).Bytes;
    return in;
}

int ReadInput(void* Context, char* Buffer, int Length) {
    auto* in = static_cast<TFileInput*>(Context);
    qint64 n = 0;
    if (in->Memory) {
        n = qMin<qint64>(Length, in->Memory->size() - in->At);
        std::memcpy(Buffer, in->Memory->constData() + in->At, size_t(n));
        in->At += n;
    } else if (!in->Head.isEmpty()) {
        n = qMin<qint64>(Length, in->Head.size());
        std::memcpy(Buffer, in->Head.constData(), size_t(n));
        in->Head.remove(0, n);
    } else {
        n = in->File.read(Buffer, Length);
    }
    if (n < 0)
        return -1;
    if (n == 0) {
        in->End = true;
        return 0;
    }
    in->Read += n;
    // A source that grew past the limit since its size was looked at stops here.
    if (in->Read > in->Limit) {
        in->Over = true;
        return -1;
    }
    if (in->TagsLeft >= 0) {
        // Every "<" not of an end tag: at least the elements these bytes start.
        const char* end = Buffer + n;
        for (const char* c = Buffer; (c = static_cast<const char*>(std::memchr(c, '<', size_t(end - c)))); ++c)
            if (c + 1 == end || c[1] != '/')
                --in->TagsLeft;
        if (in->TagsLeft < 0) {
            in->Stopped = true;
            return -1;
        }
    }
    return int(n);
}

// The file is closed by its owner.
int KeepInputOpen(void*) {
    return 0;
}

void CheckBytes(const QByteArray& Bytes, const QString& Origin, const TSizeLimit& Limit) {
    CheckSize(Bytes.size(), Origin, Limit);
    if (Bytes.size() > INT_MAX)
        throw EXmlError(EXmlError::NoMemory, Origin, 0, {});
}

} // namespace

EXmlError::EXmlError(TKind Kind, const QString& Origin, int Line, const QString& ParserText, TContent Content)
    : EConvertError(MessageOf(Kind, Origin, Line, ParserText, Content)), FKind(Kind), FLine(Line),
      FParserText(ParserText) {}

EXmlError::EXmlError(const QString& Message, TKind Kind, int Line, const QString& ParserText)
    : EConvertError(Message), FKind(Kind), FLine(Line), FParserText(ParserText) {}

void CheckSize(qint64 Size, const QString& Origin, const TSizeLimit& Limit) {
    if (Size > Effective(Limit).Bytes)
        RaiseOversize(Origin, Size, Limit);
}

void CheckFileSize(const QString& Path, const TSizeLimit& Limit) {
    const QFileInfo info(Path);
    if (info.isFile())
        CheckSize(info.size(), Path, Limit);
}

TDocPtr ParseMemory(const QByteArray& Bytes, const QString& Origin, TBlanks Blanks, const char* Encoding,
                    const TSizeLimit& Limit) {
    CheckBytes(Bytes, Origin, Limit);
    TGuard guard;
    TCtxtPtr ctxt = NewContext(guard);
    xmlDoc* doc = nullptr;
    {
        const TCatch catching(guard);
        doc = xmlCtxtReadMemory(ctxt.get(), Bytes.constData(), int(Bytes.size()), nullptr, Encoding,
                                ParseOptions(Blanks));
    }
    return Finish(ctxt.get(), doc, guard, Origin, {&Bytes, {}}, Limit);
}

TDocPtr ParseFile(const QString& Path, TBlanks Blanks, const TSizeLimit& Limit) {
    const std::unique_ptr<TFileInput> in = OpenInput(Path, Limit);
    TGuard guard;
    guard.Input = in.get();
    TCtxtPtr ctxt = NewContext(guard);
    xmlDoc* doc = nullptr;
    {
        const TCatch catching(guard);
        doc = xmlCtxtReadIO(ctxt.get(), ReadInput, KeepInputOpen, in.get(), QFile::encodeName(Path).constData(), nullptr,
                            ParseOptions(Blanks));
    }
    return Finish(ctxt.get(), doc, guard, Path, {nullptr, Path}, Limit);
}

void CheckDeclaredEncoding(const QString& Path, const TSizeLimit& Limit) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return; // the parse says why
    CheckFileSize(Path, Limit);
    const QByteArray encoding = DeclaredEncoding(f.peek(512));
    if (encoding != "windows-1251" && encoding != "cp1251" && encoding != "x-cp1251")
        return;
    int line = 1, undefinedLine = 0, multiByteLine = 0;
    bool utf8 = true;
    int expect = 0; // continuation bytes still due in a UTF-8 sequence
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        if (chunk.isEmpty())
            break;
        for (const char c : chunk) {
            const uchar b = uchar(c);
            if (b == '\n')
                ++line;
            if (b < 0x80) {
                utf8 = utf8 && expect == 0;
                expect = 0;
                continue;
            }
            if (b == 0x98 && !undefinedLine)
                undefinedLine = line;
            if (!utf8)
                continue;
            if (expect > 0) {
                utf8 = (b & 0xC0) == 0x80;
                --expect;
            } else if (b >= 0xC2 && b <= 0xF4) {
                expect = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                if (!multiByteLine)
                    multiByteLine = line;
            } else {
                utf8 = false;
            }
        }
        if (!utf8 && undefinedLine)
            break;
    }
    utf8 = utf8 && expect == 0;
    const QString declared = QString::fromLatin1(encoding);
    if (utf8 && multiByteLine)
        throw EXmlError(QStringLiteral("Документ%1 не прочитан: в строке %2 текст записан в кодировке UTF-8, а в "
                                       "заголовке XML указана кодировка %3; прочитанный так, он был бы искажен. "
                                       "Укажите в заголовке encoding=\"UTF-8\" или сохраните файл в кодировке %3.")
                            .arg(Quoted(Path))
                            .arg(multiByteLine)
                            .arg(declared),
                    EXmlError::Encoding, multiByteLine, {});
    if (undefinedLine)
        throw EXmlError(QStringLiteral("Документ%1 не прочитан: в строке %2 есть байт 0x98, которого нет в кодировке "
                                       "%3, указанной в заголовке XML. Сохраните файл в кодировке %3 или укажите в "
                                       "заголовке кодировку, в которой он записан.")
                            .arg(Quoted(Path))
                            .arg(undefinedLine)
                            .arg(declared),
                    EXmlError::Encoding, undefinedLine, {});
}

void ScanFile(const QString& Path, xmlSAXHandler& Handlers, void* User, const TSizeLimit& Limit) {
    const std::unique_ptr<TFileInput> in = OpenInput(Path, Limit);
    TGuard guard;
    guard.User = User;
    guard.Input = in.get();
    TCtxtPtr ctxt = NewContext(guard);
    Scan(ctxt.get(), Handlers);
    xmlDoc* doc = nullptr;
    {
        const TCatch catching(guard);
        doc = xmlCtxtReadIO(ctxt.get(), ReadInput, KeepInputOpen, in.get(), QFile::encodeName(Path).constData(), nullptr,
                            kOptions);
    }
    Finish(ctxt.get(), doc, guard, Path, {nullptr, Path}, Limit);
}

void ScanMemory(const QByteArray& Bytes, const QString& Origin, xmlSAXHandler& Handlers, void* User,
                const TSizeLimit& Limit) {
    CheckBytes(Bytes, Origin, Limit);
    TGuard guard;
    guard.User = User;
    TCtxtPtr ctxt = NewContext(guard);
    Scan(ctxt.get(), Handlers);
    xmlDoc* doc = nullptr;
    {
        const TCatch catching(guard);
        doc = xmlCtxtReadMemory(ctxt.get(), Bytes.constData(), int(Bytes.size()), nullptr, nullptr, kOptions);
    }
    Finish(ctxt.get(), doc, guard, Origin, {&Bytes, {}}, Limit);
}

void* SaxUser(void* Ctx) {
    const auto* guard = static_cast<const TGuard*>(static_cast<xmlParserCtxtPtr>(Ctx)->_private);
    return guard ? guard->User : nullptr;
}

long SaxOffset(void* Ctx) {
    return xmlByteConsumed(static_cast<xmlParserCtxtPtr>(Ctx));
}

TStream::TStream(const QString& Path, TBlanks Blanks, const TSizeLimit& Limit)
    : FPath(Path), FLimit(Limit), FGuard(std::make_unique<TGuard>()) {
    FInput = OpenInput(Path, Limit);
    FInput->Head = FInput->File.read(1 << 16);
    QBuffer head(&FInput->Head);
    if (head.open(QIODevice::ReadOnly) && PrologDeclaresDtd(head))
        throw EXmlError(EXmlError::Doctype, Path, 0, {});
    FGuard->Input = FInput.get();
    const TCatch catching(*FGuard);
    FReader = xmlReaderForIO(ReadInput, KeepInputOpen, FInput.get(), QFile::encodeName(Path).constData(), nullptr,
                             ParseOptions(Blanks));
    if (!FReader)
        Fail();
    xmlTextReaderSetStructuredErrorHandler(FReader, KeepFirstReaderFault, FGuard.get());
}

TStream::TStream(const QByteArray& Bytes, const QString& Origin, const TSizeLimit& Limit)
    : FPath(Origin), FBytes(Bytes), FFromBytes(true), FLimit(Limit), FGuard(std::make_unique<TGuard>()) {
    CheckBytes(FBytes, Origin, Limit);
    QBuffer in(&FBytes);
    if (in.open(QIODevice::ReadOnly) && PrologDeclaresDtd(in))
        throw EXmlError(EXmlError::Doctype, Origin, 0, {});
    // Streamed as a file is, so that a fault is told as the file's end only where the bytes end.
    FInput = std::make_unique<TFileInput>();
    FInput->Memory = &FBytes;
    FInput->Limit = Effective(Limit).Bytes;
    FGuard->Input = FInput.get();
    const TCatch catching(*FGuard);
    FReader = xmlReaderForIO(ReadInput, KeepInputOpen, FInput.get(), nullptr, nullptr, kOptions);
    if (!FReader)
        Fail();
    xmlTextReaderSetStructuredErrorHandler(FReader, KeepFirstReaderFault, FGuard.get());
}

struct TBuiltObject {
    TDocPtr Doc;
    std::unique_ptr<TCompactTree> Tree;
    xmlNode* Root = nullptr;
    // Built on the parser's thread, which frees it too (TSaxEvents::Dead).
    bool Ahead = false;
    // A tree of the stream's own document (Doc null), freed alone.
    bool Loose = false;
    // Read ahead: the place of its end among the stream's events, and how many elements it holds
    // below its root.
    quint64 EndSeq = 0;
    qint64 Starts = 0;
    ~TBuiltObject() {
        if (Loose && Root) {
            xmlUnlinkNode(Root);
            xmlFreeNode(Root);
        }
    }
};

// The parser's SAX events, queued as a push parser gives them: the file is pushed in the reader's
// slices (four bytes, then 512 at a time), so that a fault is found with the parser standing
// where the reader's stood and is told in the same words. Names are the parser's dictionary's;
// values and texts are copied, and dropped once read.
// The parser runs on a thread of its own a few batches of events ahead of the walk, so that
// reading the file and handling what it holds take two processors. Only that thread touches the
// parser (its context, its dictionary, the source); the walk's library nodes take their names
// from a dictionary of the walk's own. A batch ends where a round does, so that a fault still
// drops the round it came in, and the walk is told of it only once it has taken every event
// before it.
struct TSaxEvents {
    enum TType : quint8 { Start, End, Text, CData, Comment, Pi };
    struct TEvent {
        TType Type = Start;
        bool Empty = false;
        // A start whose element the parser's thread reads whole as it goes (TBatch::Objects).
        bool Whole = false;
        int Depth = 0;
        const xmlChar* Local = nullptr;
        const xmlChar* Prefix = nullptr;
        const xmlChar* Href = nullptr;
        // A text's bytes in Bytes (a zero follows them); a start's first attribute and count.
        quint32 Data = 0, Length = 0;
        // A start's namespace declarations in NsDecl (prefix and URI each).
        quint32 Ns = 0, NsCount = 0;
    };
    struct TAttr {
        const xmlChar* Local = nullptr;
        const xmlChar* Prefix = nullptr;
        const xmlChar* Href = nullptr;
        quint32 Value = 0, Length = 0;
    };
    // Events with the storage they refer to: the queue, and the node the stream stands on.
    struct TStore {
        std::vector<TAttr> Attrs;
        std::vector<const xmlChar*> NsDecl;
        std::vector<char> Bytes;
        void Clear() {
            Attrs.clear();
            NsDecl.clear();
            Bytes.clear();
        }
        const char* At(quint32 Offset) const { return Bytes.data() + Offset; }
    };
    // No place among the stream's events.
    static constexpr quint64 kNoSeq = ~quint64(0);
    // Events handed from the parser's thread to the walk's, with how the parse stood after them.
    struct TBatch {
        std::vector<TEvent> Queue;
        TStore Store;
        // The place of the first event among all the stream's.
        quint64 FirstSeq = 0;
        // The element being read whole where the batch ends (the place of its start, kNoSeq for
        // none), and how many elements below its root it held so far.
        quint64 OpenSeq = kNoSeq;
        qint64 OpenStarts = 0;
        // The elements read whole that end in the batch, by the place of their start.
        std::vector<std::pair<quint64, std::unique_ptr<TBuiltObject>>> Objects;
        // Going back: the elements read ahead that the walk is done with, freed by the thread
        // whose memory they are (freed by the walk's, each free would take the other's arena).
        std::vector<std::unique_ptr<TBuiltObject>> Dead;
        qint64 BytesRead = 0;
        bool Done = false, Faulted = false;
        std::exception_ptr Error;
        void Clear() {
            Queue.clear();
            Store.Clear();
            OpenSeq = kNoSeq;
            OpenStarts = 0;
            Objects.clear();
            Dead.clear();
            Error = nullptr;
        }
    };
    static constexpr int kSlice = 512;
    // A batch is handed over once it holds this many events or was read from this many bytes (the
    // bytes read before it tell the gauge how far the walk is); so many batches wait at most.
    static constexpr size_t kBatchEvents = 2048;
    static constexpr qint64 kBatchBytes = 32 * 1024;
    static constexpr size_t kBatchesAhead = 4;

    // The walk's side: the events taken, the next one to read, how the parse ended once its last
    // batch was taken, and the source's bytes read when the batch was made.
    std::vector<TEvent> Queue;
    size_t Next = 0;
    TStore Store;
    bool Done = false, Faulted = false;
    qint64 BytesRead = 0;
    // The place of Queue's first event among all the stream's, and of the node stood on.
    quint64 BaseSeq = 0, CurrentSeq = 0;
    // The element read whole that goes on past Queue's last event (its start's place), and its
    // elements so far: the walk passes over such an element without reading its events.
    quint64 OpenSeq = kNoSeq;
    qint64 OpenStarts = 0;
    // The elements the parser's thread read whole, by the place of their start, the first first;
    // those the walk is done with, until the next batch goes back.
    std::deque<std::pair<quint64, std::unique_ptr<TBuiltObject>>> Objects;
    std::vector<std::unique_ptr<TBuiltObject>> Dead;

    // The parser's side.
    TBatch P;
    // The last event is a text that may go on in the next push: it is not handed out before.
    bool TextOpen = false;
    int Open = 0;
    xmlParserCtxtPtr Ctxt = nullptr;
    TFileInput* Input = nullptr;
    TGuard* Guard = nullptr;
    std::vector<char> Buffer;
    size_t Used = 0, Cur = 0;
    bool Eof = false, PDone = false, PFaulted = false;
    // A start tag was read in the round under way.
    bool StartSeen = false;
    // The elements of these names are read whole, every descendant held compactly, as the
    // parser's thread goes (the outermost one where they nest): an element the walk reads so
    // is then only passed over. The element being read, its place and depth, its open elements.
    QList<QByteArray> WholeNames;
    quint64 Published = 0;
    std::unique_ptr<TBuiltObject> Building;
    quint64 BuildingSeq = 0;
    int BuildingDepth = 0;
    qint64 BuildingStarts = 0;
    std::vector<std::pair<quint32, quint32>> BuildingFrames;
    std::vector<TCompactTree::TSaxAttr> BuildingScratch;

    // Between the two: batches made and not yet taken, batches spent (kept for their storage).
    std::mutex Lock;
    std::condition_variable Made, Taken;
    std::deque<TBatch> Ready;
    std::vector<TBatch> Spent;
    bool Stop = false;
    std::thread Parser;

    // The node the stream stands on.
    bool HasCurrent = false;
    TEvent Current;
    TStore CurrentStore;
    // Its descendants were read whole (Expand): the stream goes on past them.
    bool Consumed = false;
    // The names of the walk's library nodes.
    xmlDict* Dict = nullptr;
    // The elements stood on, as library nodes, while they are open: what an observer is shown.
    xmlDoc* SpineDoc = nullptr;
    // The document of the library's trees built whole (Expand): it outlives each, as the reader's
    // does, so that a copy made of a node of one stays good while the stream is read.
    xmlDoc* TreeDoc = nullptr;
    std::vector<xmlNode*> Spine;
    std::vector<TCompactTree::TSaxAttr> Scratch;

    ~TSaxEvents() {
        if (Parser.joinable()) {
            {
                const std::lock_guard<std::mutex> hold(Lock);
                Stop = true;
            }
            Taken.notify_all();
            Parser.join();
        }
        Objects.clear();
        Dead.clear();
        Ready.clear();
        Spent.clear();
        P.Clear();
        Building.reset();
        FreeSpine(0);
        if (SpineDoc)
            xmlFreeDoc(SpineDoc);
        if (TreeDoc)
            xmlFreeDoc(TreeDoc);
        if (Dict)
            xmlDictFree(Dict);
        if (Ctxt) {
            if (Ctxt->myDoc)
                xmlFreeDoc(Ctxt->myDoc);
            Ctxt->myDoc = nullptr;
            xmlFreeParserCtxt(Ctxt);
        }
    }
    quint32 KeepBytes(TStore& S, const char* Bytes, size_t Length) {
        const quint32 at = quint32(S.Bytes.size());
        S.Bytes.insert(S.Bytes.end(), Bytes, Bytes + Length);
        S.Bytes.push_back(0);
        return at;
    }

    // The parser's thread: rounds made into batches until the source ends, a fault or a stop.
    void StartParser() {
        Parser = std::thread([this] { Produce(); });
    }
    void Produce() {
        const TCatch catching(*Guard);
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(Lock);
                Taken.wait(hold, [&] { return Stop || Ready.size() < kBatchesAhead; });
                if (Stop)
                    return;
                if (!Spent.empty()) {
                    P = std::move(Spent.back());
                    Spent.pop_back();
                }
            }
            P.Clear();
            const qint64 from = Input->Read;
            try {
                do
                    Round();
                while (!PDone && !PFaulted &&
                       (TextOpen || (P.Queue.size() < kBatchEvents && Input->Read - from < kBatchBytes)));
            } catch (...) {
                P.Error = std::current_exception();
                PFaulted = true;
            }
            P.FirstSeq = Published;
            if (!WholeNames.isEmpty() && !P.Error) {
                try {
                    BuildAhead();
                } catch (...) {
                    P.Error = std::current_exception();
                    PFaulted = true;
                }
            }
            Published += P.Queue.size();
            P.BytesRead = Input->Read;
            P.Done = PDone, P.Faulted = PFaulted;
            const bool last = PDone || PFaulted;
            {
                const std::lock_guard<std::mutex> hold(Lock);
                Ready.push_back(std::move(P));
            }
            Made.notify_one();
            if (last)
                return;
        }
    }
    void Push(size_t Length, bool Terminate) {
        const int result = xmlParseChunk(Ctxt, Buffer.data() + Cur, int(Length), Terminate ? 1 : 0);
        Cur += Length;
        if (Terminate)
            PDone = true;
        // An encoder's fault stops the parser without a word on its well-formedness.
        if (result != 0 || !Ctxt->wellFormed || Guard->Doctype)
            PFaulted = true;
        if (PDone || PFaulted)
            TextOpen = false;
    }
    // As the reader's: slices pushed until one holds a start tag, what was left is pushed, or the
    // source ends. A fault drops what the round read: the reader refuses before any of it.
    void Round() {
        const size_t from = P.Queue.size();
        StartSeen = false;
        while (!Feed() && !PFaulted && !PDone && !StartSeen) {
        }
        if (PFaulted && P.Queue.size() > from)
            P.Queue.resize(from);
    }
    // One step of the reader's feeding: more bytes read where less than a slice is left, then a
    // slice pushed, or what is left (all of it, at the end of the source). True when what was
    // left was pushed before the end.
    bool Feed() {
        if (Used - Cur < size_t(kSlice) && !Eof) {
            if (Cur > 0) {
                std::memmove(Buffer.data(), Buffer.data() + Cur, Used - Cur);
                Used -= Cur;
                Cur = 0;
            }
            if (Buffer.size() < Used + 4096)
                Buffer.resize(Used + 4096);
            const int n = ReadInput(Input, Buffer.data() + Used, 4096);
            if (n <= 0)
                Eof = true;
            else
                Used += size_t(n);
            if (Eof) {
                Push(Used - Cur, true);
                return false;
            }
        }
        if (Used - Cur >= size_t(kSlice)) {
            Push(kSlice, false);
            return false;
        }
        Push(Used - Cur, Eof);
        return !Eof;
    }

    // The batch's events taken on into the element being read whole, or its start, as the walk
    // would read it (TStream::ExpandEvents).
    void BuildAhead() {
        for (size_t i = 0; i < P.Queue.size(); ++i) {
            TEvent& ev = P.Queue[i];
            if (!Building) {
                if (ev.Type != Start)
                    continue;
                const char* local = reinterpret_cast<const char*>(ev.Local);
                if (std::none_of(WholeNames.begin(), WholeNames.end(),
                                 [&](const QByteArray& n) { return SameName(local, n.constData()); }))
                    continue;
                auto object = std::make_unique<TBuiltObject>();
                // No dictionary: the walk's thread frees what this one made.
                object->Doc.reset(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
                if (!object->Doc)
                    throw std::bad_alloc();
                xmlDoc* doc = object->Doc.get();
                doc->_private = doc;
                object->Root = MakeNode(doc, ev, P.Store, nullptr);
                xmlDocSetRootElement(doc, object->Root);
                object->Tree = std::make_unique<TCompactTree>();
                object->Tree->BeginHost(object->Root);
                object->Ahead = true;
                Building = std::move(object);
                BuildingSeq = P.FirstSeq + i;
                BuildingDepth = ev.Depth;
                BuildingStarts = 0;
                BuildingFrames.assign(1, {TCompactTree::None, TCompactTree::None});
                ev.Whole = true;
                continue;
            }
            if (ev.Type == End) {
                if (ev.Depth == BuildingDepth) {
                    Building->EndSeq = P.FirstSeq + i;
                    Building->Starts = BuildingStarts;
                    P.Objects.emplace_back(BuildingSeq, std::move(Building));
                } else {
                    BuildingFrames.pop_back();
                }
                continue;
            }
            auto& frame = BuildingFrames.back();
            const quint32 opened = AddCompact(*Building->Tree, frame.first, frame.second, ev, P.Store, BuildingScratch);
            if (ev.Type == Start) {
                BuildingFrames.push_back({opened, TCompactTree::None});
                ++BuildingStarts;
            }
        }
        if (Building) {
            P.OpenSeq = BuildingSeq;
            P.OpenStarts = BuildingStarts;
        }
    }

    // The walk's side. The next batch the parser made, waited for; its events put in place of
    // those read (Append false) or after them. False once the parse ended and all was taken.
    bool TakeBatch(bool Append) {
        if (Done || Faulted)
            return false;
        TBatch b;
        {
            std::unique_lock<std::mutex> hold(Lock);
            Made.wait(hold, [&] { return !Ready.empty(); });
            b = std::move(Ready.front());
            Ready.pop_front();
        }
        Done = b.Done, Faulted = b.Faulted;
        BytesRead = b.BytesRead;
        OpenSeq = b.OpenSeq, OpenStarts = b.OpenStarts;
        // An element read whole whose start the walk has passed is no longer wanted.
        DropObjectsBefore(CurrentSeq);
        for (auto& o : b.Objects)
            if (o.first >= CurrentSeq)
                Objects.push_back(std::move(o));
        if (!Append) {
            std::swap(Queue, b.Queue);
            std::swap(Store, b.Store);
            Next = 0;
            BaseSeq = b.FirstSeq;
        } else {
            const quint32 attrs = quint32(Store.Attrs.size()), ns = quint32(Store.NsDecl.size()),
                          bytes = quint32(Store.Bytes.size());
            for (TEvent ev : b.Queue) {
                if (ev.Type == Start)
                    ev.Data += attrs, ev.Ns += ns;
                else if (ev.Type != End)
                    ev.Data += bytes;
                Queue.push_back(ev);
            }
            for (TAttr a : b.Store.Attrs) {
                a.Value += bytes;
                Store.Attrs.push_back(a);
            }
            Store.NsDecl.insert(Store.NsDecl.end(), b.Store.NsDecl.begin(), b.Store.NsDecl.end());
            Store.Bytes.insert(Store.Bytes.end(), b.Store.Bytes.begin(), b.Store.Bytes.end());
        }
        const std::exception_ptr error = b.Error;
        b.Clear();
        b.Dead.swap(Dead);
        {
            const std::lock_guard<std::mutex> hold(Lock);
            Spent.push_back(std::move(b));
        }
        Taken.notify_one();
        if (error)
            std::rethrow_exception(error);
        return true;
    }
    // The next event, waited for as long as it takes; null at the end of the source or at a fault.
    const TEvent* Peek() {
        while (Next >= Queue.size())
            if (!TakeBatch(false))
                return nullptr;
        return &Queue[Next];
    }
    void Pop() { ++Next; }
    // The element starting at that place as the parser's thread read it whole; null where it did not.
    void DropObjectsBefore(quint64 Seq) {
        while (!Objects.empty() && Objects.front().first < Seq)
            Objects.pop_front();
    }
    std::unique_ptr<TBuiltObject> TakeObject(quint64 Seq) {
        DropObjectsBefore(Seq);
        if (Objects.empty() || Objects.front().first != Seq)
            return nullptr;
        std::unique_ptr<TBuiltObject> o = std::move(Objects.front().second);
        Objects.pop_front();
        return o;
    }
    // The event After events past the next one, waited for as long as it takes.
    const TEvent* PeekAt(size_t After) {
        if (!Peek())
            return nullptr;
        while (Next + After >= Queue.size())
            if (!TakeBatch(true))
                return nullptr;
        return &Queue[Next + After];
    }

    // A fault of a limit the library's tree builder keeps, in its words: the parse stops there.
    void Halt(int Code, const QByteArray& Text) {
        xmlError fault{};
        fault.domain = XML_FROM_PARSER;
        fault.code = Code;
        fault.message = const_cast<char*>(Text.constData());
        fault.level = XML_ERR_FATAL;
        fault.line = Ctxt->input ? Ctxt->input->line : 0;
        fault.ctxt = Ctxt;
        Guard->Keep(&fault);
        Ctxt->errNo = Code;
        Ctxt->wellFormed = 0;
        xmlStopParser(Ctxt);
    }
    // A prefix no namespace is declared for stays in the name, as the library's tree has it.
    static void Unbound(xmlParserCtxtPtr Ctxt, const xmlChar*& Local, const xmlChar*& Prefix, const xmlChar* Href) {
        if (!Prefix || Href)
            return;
        if (const xmlChar* q = xmlDictQLookup(Ctxt->dict, Prefix, Local))
            Local = q;
        Prefix = nullptr;
    }
    static TSaxEvents& Of(void* Ctx) {
        return *static_cast<TSaxEvents*>(static_cast<TGuard*>(static_cast<xmlParserCtxtPtr>(Ctx)->_private)->User);
    }
    static void OnStart(void* Ctx, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Href, int NsCount,
                        const xmlChar** Ns, int AttrCount, int, const xmlChar** Attrs) {
        TSaxEvents& e = Of(Ctx);
        auto* ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
        // The nesting limit the library's tree builder keeps, in its words.
        if (unsigned(e.Open) > xmlParserMaxDepth) {
            e.Halt(XML_ERR_INTERNAL_ERROR, QByteArray("Excessive depth in document: ") +
                                               QByteArray::number(xmlParserMaxDepth) + " use XML_PARSE_HUGE option");
            return;
        }
        TEvent ev;
        ev.Type = Start;
        ev.Depth = e.Open++;
        Unbound(ctxt, Local, Prefix, Href);
        ev.Local = Local, ev.Prefix = Prefix, ev.Href = Href;
        // The parser stands after the start tag's attributes: on "/>" for an empty element.
        const xmlParserInput* in = static_cast<xmlParserCtxtPtr>(Ctx)->input;
        ev.Empty = in && in->cur && in->end && in->cur + 1 < in->end && in->cur[0] == '/' && in->cur[1] == '>';
        ev.Data = quint32(e.P.Store.Attrs.size());
        ev.Length = quint32(AttrCount);
        for (int i = 0; i < AttrCount; ++i) {
            const xmlChar** a = Attrs + 5 * i;
            TAttr attr;
            attr.Local = a[0], attr.Prefix = a[1], attr.Href = a[2];
            Unbound(ctxt, attr.Local, attr.Prefix, attr.Href);
            const char* from = reinterpret_cast<const char*>(a[3]);
            const char* to = reinterpret_cast<const char*>(a[4]);
            attr.Value = quint32(e.P.Store.Bytes.size());
            // Without entity substitution the parser gives "&" in a value as "&#38;", and nothing
            // else that starts so.
            for (const char* c = from; c < to;) {
                const char* amp = static_cast<const char*>(std::memchr(c, '&', size_t(to - c)));
                const char* stop = amp ? amp : to;
                e.P.Store.Bytes.insert(e.P.Store.Bytes.end(), c, stop);
                if (!amp)
                    break;
                e.P.Store.Bytes.push_back('&');
                c = to - amp >= 5 && std::memcmp(amp, "&#38;", 5) == 0 ? amp + 5 : amp + 1;
            }
            attr.Length = quint32(e.P.Store.Bytes.size() - attr.Value);
            e.P.Store.Bytes.push_back(0);
            e.P.Store.Attrs.push_back(attr);
        }
        ev.Ns = quint32(e.P.Store.NsDecl.size());
        ev.NsCount = quint32(NsCount);
        e.P.Store.NsDecl.insert(e.P.Store.NsDecl.end(), Ns, Ns + 2 * NsCount);
        e.P.Queue.push_back(ev);
        e.TextOpen = false;
        e.StartSeen = true;
    }
    static void OnEnd(void* Ctx, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Href) {
        TSaxEvents& e = Of(Ctx);
        TEvent ev;
        ev.Type = End;
        ev.Depth = --e.Open;
        Unbound(static_cast<xmlParserCtxtPtr>(Ctx), Local, Prefix, Href);
        ev.Local = Local, ev.Prefix = Prefix, ev.Href = Href;
        e.P.Queue.push_back(ev);
        e.TextOpen = false;
    }
    void AddText(TType Type, const xmlChar* Bytes, int Length) {
        const char* text = reinterpret_cast<const char*>(Bytes);
        // One text node as the library's tree would hold it, however the parser hands it over.
        if (Type == Text && TextOpen) {
            TEvent& last = P.Queue.back();
            if (size_t(last.Length) + size_t(Length) > size_t(XML_MAX_TEXT_LENGTH) && !(Ctxt->options & XML_PARSE_HUGE))
                return Halt(XML_ERR_NO_MEMORY, "Memory allocation failed : xmlSAX2Characters: huge text node");
            P.Store.Bytes.pop_back();
            P.Store.Bytes.insert(P.Store.Bytes.end(), text, text + Length);
            P.Store.Bytes.push_back(0);
            last.Length += quint32(Length);
            return;
        }
        TEvent ev;
        ev.Type = Type;
        ev.Depth = Open;
        ev.Data = KeepBytes(P.Store, text, size_t(Length));
        ev.Length = quint32(Length);
        P.Queue.push_back(ev);
        TextOpen = Type == Text;
    }
    static void OnText(void* Ctx, const xmlChar* Bytes, int Length) { Of(Ctx).AddText(Text, Bytes, Length); }
    static void OnCData(void* Ctx, const xmlChar* Bytes, int Length) { Of(Ctx).AddText(CData, Bytes, Length); }
    static void OnComment(void* Ctx, const xmlChar* Bytes) {
        Of(Ctx).AddText(Comment, Bytes, Bytes ? int(std::strlen(reinterpret_cast<const char*>(Bytes))) : 0);
    }
    static void OnPi(void* Ctx, const xmlChar* Target, const xmlChar*) {
        TSaxEvents& e = Of(Ctx);
        e.AddText(Pi, nullptr, 0);
        // The target is a name of the parser's dictionary.
        e.P.Queue.back().Local = Target;
    }

    // The namespace of that prefix and URI in scope at Node, declared on it where none is.
    static xmlNs* NsAt(xmlNode* Node, const xmlChar* Prefix, const xmlChar* Href) {
        if (xmlNs* ns = xmlSearchNs(Node->doc, Node, Prefix); ns && xmlStrEqual(ns->href, Href))
            return ns;
        return xmlNewNs(Node, Href, Prefix);
    }
    // A library element of the event (its attributes and namespaces), a child of Parent.
    static xmlNode* MakeNode(xmlDoc* Doc, const TEvent& Ev, const TStore& S, xmlNode* Parent) {
        xmlNode* n = xmlNewDocNode(Doc, nullptr, Ev.Local, nullptr);
        if (!n)
            throw std::bad_alloc();
        if (Parent)
            xmlAddChild(Parent, n);
        for (quint32 i = 0; i < Ev.NsCount; ++i)
            xmlNewNs(n, S.NsDecl[Ev.Ns + 2 * i + 1], S.NsDecl[Ev.Ns + 2 * i]);
        if (Ev.Href)
            n->ns = NsAt(n, Ev.Prefix, Ev.Href);
        for (quint32 i = 0; i < Ev.Length; ++i) {
            const TAttr& a = S.Attrs[Ev.Data + i];
            xmlNs* ns = a.Href ? NsAt(n, a.Prefix, a.Href) : nullptr;
            if (!xmlNewNsProp(n, ns, a.Local, reinterpret_cast<const xmlChar*>(S.At(a.Value))))
                throw std::bad_alloc();
        }
        return n;
    }
    // An event inside an element held compactly added to Tree below Parent, after Last (which
    // moves on to it): a start's element is returned, to be opened; None for any other event.
    // Comments are left out, as no compact reader reads them.
    static quint32 AddCompact(TCompactTree& Tree, quint32 Parent, quint32& Last, const TEvent& Ev, const TStore& S,
                              std::vector<TCompactTree::TSaxAttr>& Scratch) {
        switch (Ev.Type) {
        case Start:
            Last = Tree.AddElement(Parent, Last, Ev.Local, Ev.Prefix, Ev.Href, AttrsOf(Ev, S, Scratch), int(Ev.Length));
            return Last;
        case Text:
        case CData:
            Last = Tree.AddText(Parent, Last, S.At(Ev.Data), Ev.Length, Ev.Type == CData);
            return TCompactTree::None;
        default:
            return TCompactTree::None;
        }
    }
    // The event's attributes as the compact tree takes them, put in Into (each thread has its own).
    static const TCompactTree::TSaxAttr* AttrsOf(const TEvent& Ev, const TStore& S,
                                                 std::vector<TCompactTree::TSaxAttr>& Into) {
        Into.resize(Ev.Length);
        for (quint32 i = 0; i < Ev.Length; ++i) {
            const TAttr& a = S.Attrs[Ev.Data + i];
            Into[i] = {a.Local, a.Prefix, a.Href, S.At(a.Value)};
        }
        return Into.data();
    }
    // The event the stream now stands on, held with its own bytes.
    void Stand(const TEvent& Ev) {
        CurrentStore.Clear();
        Current = Ev;
        HasCurrent = true;
        Consumed = false;
        if (Ev.Type == Start) {
            Current.Data = 0;
            Current.Ns = 0;
            for (quint32 i = 0; i < Ev.Length; ++i) {
                TAttr a = Store.Attrs[Ev.Data + i];
                a.Value = KeepBytes(CurrentStore, Store.At(a.Value), a.Length);
                CurrentStore.Attrs.push_back(a);
            }
            CurrentStore.NsDecl.assign(Store.NsDecl.begin() + Ev.Ns, Store.NsDecl.begin() + Ev.Ns + 2 * Ev.NsCount);
        } else if (Ev.Type != End) {
            Current.Data = KeepBytes(CurrentStore, Store.At(Ev.Data), Ev.Length);
        }
    }
    // A document of the walk's, its names in the walk's dictionary (the parser's is its thread's).
    xmlDoc* NewDoc() {
        if (!Dict && !(Dict = xmlDictCreate()))
            throw std::bad_alloc();
        xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        if (!doc)
            throw std::bad_alloc();
        xmlDictReference(Dict);
        doc->dict = Dict;
        return doc;
    }
    // The element stood on as a library node under its parent's, while it is open.
    void Climb() {
        if (!SpineDoc)
            SpineDoc = NewDoc();
        const size_t depth = size_t(Current.Depth);
        FreeSpine(depth);
        xmlNode* parent = depth > 0 && depth == Spine.size() ? Spine.back() : nullptr;
        if (depth > Spine.size())
            Spine.resize(depth, nullptr);
        Spine.push_back(MakeNode(SpineDoc, Current, CurrentStore, parent));
    }
    // The spine's nodes from that depth on, the deepest first (each is linked under the one before).
    void FreeSpine(size_t From) {
        while (Spine.size() > From) {
            if (xmlNode* n = Spine.back()) {
                xmlUnlinkNode(n);
                xmlFreeNode(n);
            }
            Spine.pop_back();
        }
    }
};

namespace {
const QList<QByteArray>& NoNames() {
    static const QList<QByteArray> none;
    return none;
}

xmlSAXHandler EventHandlers() {
    xmlSAXHandler sax{};
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = TSaxEvents::OnStart;
    sax.endElementNs = TSaxEvents::OnEnd;
    sax.characters = TSaxEvents::OnText;
    sax.ignorableWhitespace = TSaxEvents::OnText;
    sax.cdataBlock = TSaxEvents::OnCData;
    sax.comment = TSaxEvents::OnComment;
    sax.processingInstruction = TSaxEvents::OnPi;
    sax.reference = nullptr;
    sax.internalSubset = StopAtDoctype;
    sax.serror = KeepFirstFault;
    return sax;
}
} // namespace

TStream::TStream(const QString& Path, TFromEvents Events, const TSizeLimit& Limit)
    : FPath(Path), FLimit(Limit), FGuard(std::make_unique<TGuard>()) {
    FInput = OpenInput(Path, Limit);
    FInput->Head = FInput->File.read(1 << 16);
    QBuffer head(&FInput->Head);
    if (head.open(QIODevice::ReadOnly) && PrologDeclaresDtd(head))
        throw EXmlError(EXmlError::Doctype, Path, 0, {});
    FGuard->Input = FInput.get();
    FEvents = std::make_unique<TSaxEvents>();
    TSaxEvents& e = *FEvents;
    e.Input = FInput.get();
    e.Guard = FGuard.get();
    e.WholeNames = Events.Whole;
    FGuard->User = &e;
    e.Buffer.resize(4096);
    // As the reader: the first four bytes tell the parser the encoding's family.
    const int first = ReadInput(FInput.get(), e.Buffer.data(), 4);
    if (first < 0)
        e.Eof = true;
    e.Used = size_t(qMax(first, 0));
    e.Cur = e.Used >= 4 ? 4 : 0;
    xmlSAXHandler sax = EventHandlers();
    const TCatch catching(*FGuard);
    e.Ctxt = xmlCreatePushParserCtxt(&sax, nullptr, e.Buffer.data(), int(e.Cur), QFile::encodeName(Path).constData());
    if (!e.Ctxt)
        throw std::bad_alloc();
    e.Ctxt->_private = FGuard.get();
    xmlCtxtUseOptions(e.Ctxt, kOptions);
    e.StartParser();
}

bool TStream::NextEvent(bool Enter) {
    TSaxEvents& e = *FEvents;
    if (e.HasCurrent && e.Current.Type == TSaxEvents::Start && !e.Consumed) {
        // As the reader, an element without children read yet, or with one text only, is left
        // once what follows its end is read.
        // (Each look may parse on: the queue's events are taken by their types.)
        const auto typeAt = [&](size_t At) {
            const TSaxEvents::TEvent* ev = e.PeekAt(At);
            return ev ? int(ev->Type) : -1;
        };
        const int first = typeAt(0);
        const int second = first == TSaxEvents::Text ? typeAt(1) : -1;
        if (first == TSaxEvents::End || (first == TSaxEvents::Text && (second == -1 || second == TSaxEvents::End))) {
            if (typeAt(first == TSaxEvents::End ? 1 : 2) == -1 && e.Faulted)
                Fail();
        }
        // An empty element's end comes right after it; the reader shows none.
        if (e.Current.Empty) {
            if (!e.Peek())
                Fail();
            e.Pop();
        } else if (!Enter) {
            for (;;) {
                const TSaxEvents::TEvent* ev = e.Peek();
                if (!ev)
                    Fail();
                e.Pop();
                if (ev->Type == TSaxEvents::End && ev->Depth == e.Current.Depth)
                    break;
            }
        }
    }
    const TSaxEvents::TEvent* ev = e.Peek();
    if (!ev) {
        if (e.Faulted || !e.Done)
            Fail();
        e.HasCurrent = false;
        return false;
    }
    e.CurrentSeq = e.BaseSeq + e.Next;
    e.Stand(*ev);
    e.Pop();
    if (FObserver && e.Current.Type == TSaxEvents::Start)
        e.Climb();
    return true;
}

xmlNode* TStream::ExpandEvents(const QList<QByteArray>* CompactBelow, bool Whole) {
    TSaxEvents& e = *FEvents;
    if (e.Consumed && FObject)
        return FObject->Root;
    DropObject();
    if (!e.HasCurrent || e.Current.Type != TSaxEvents::Start)
        return nullptr;
    const bool observed = FObserver && !e.Consumed;
    const int depth = e.Current.Depth;
    const auto tooLarge = [&] {
        return EXmlError(QStringLiteral("Документ%1 не прочитан: в нем есть элемент более чем из %2 элементов XML.")
                             .arg(Quoted(FPath))
                             .arg(FSubtreeTags),
                         EXmlError::TooLarge, 0, {});
    };
    // As the reader's, the parser is taken on until the element's successor is there: a document
    // broken right after it is refused before the element is handed on.
    const auto handOn = [&](std::unique_ptr<TBuiltObject> Built) {
        xmlNode* root = Built->Root;
        if (!e.Peek() && e.Faulted)
            Fail();
        e.Consumed = true;
        if (observed)
            FObserver->Subtree(e.Spine.empty() ? root : e.Spine.back(), root, depth);
        FObject = std::move(Built);
        return root;
    };
    // Read whole by the parser's thread: its events are passed over unread, by the count of its
    // elements the parser kept (read here, their memory would go over to this thread's processor
    // and back for every batch the parser fills again); faults and limits met as they would be
    // were it built here.
    if (CompactBelow && Whole && e.Current.Whole) {
        std::unique_ptr<TBuiltObject> built;
        while (!(built = e.TakeObject(e.CurrentSeq))) {
            // Not ended in the events taken: every event left of them is the element's.
            if (e.OpenSeq != e.CurrentSeq)
                throw std::logic_error("an element read ahead is missing");
            if (observed && e.OpenStarts > FSubtreeTags)
                throw tooLarge();
            e.Next = e.Queue.size();
            if (!e.TakeBatch(false))
                Fail();
        }
        if (observed && built->Starts > FSubtreeTags)
            throw tooLarge();
        e.Next = size_t(built->EndSeq + 1 - e.BaseSeq);
        return handOn(std::move(built));
    }
    auto object = std::make_unique<TBuiltObject>();
    xmlDoc* doc = nullptr;
    if (CompactBelow) {
        object->Doc.reset(e.NewDoc());
        doc = object->Doc.get();
        // The mark by which the compact helpers know a tree of this kind.
        doc->_private = doc;
    } else {
        if (!e.TreeDoc)
            e.TreeDoc = e.NewDoc();
        doc = e.TreeDoc;
        object->Loose = true;
    }
    xmlNode* root = TSaxEvents::MakeNode(doc, e.Current, e.CurrentStore, nullptr);
    object->Root = root;
    if (CompactBelow)
        xmlDocSetRootElement(doc, root);
    const auto compactBelow = [&](const xmlNode* Node) {
        if (!CompactBelow)
            return false;
        if (Whole && Node == root)
            return true;
        for (const QByteArray& name : *CompactBelow)
            if (Node->name && name == reinterpret_cast<const char*>(Node->name))
                return true;
        return false;
    };
    struct TFrame {
        xmlNode* Xml = nullptr;
        quint32 Compact = TCompactTree::None;
        quint32 Last = TCompactTree::None;
    };
    std::vector<TFrame> frames;
    const auto open = [&](xmlNode* Copy) {
        if (!compactBelow(Copy)) {
            frames.push_back({Copy});
            return;
        }
        if (!object->Tree)
            object->Tree = std::make_unique<TCompactTree>();
        object->Tree->BeginHost(Copy);
        frames.push_back({});
    };
    open(root);
    qint64 tags = 0;
    if (e.Current.Empty) {
        if (!e.Peek())
            Fail();
        e.Pop();
    } else {
        for (;;) {
            const TSaxEvents::TEvent* ev = e.Peek();
            if (!ev)
                Fail();
            if (ev->Type == TSaxEvents::End) {
                e.Pop();
                if (ev->Depth == depth)
                    break;
                frames.pop_back();
                continue;
            }
            TFrame& frame = frames.back();
            TCompactTree* tree = object->Tree.get();
            switch (ev->Type) {
            case TSaxEvents::Start:
                if (observed && ++tags > FSubtreeTags)
                    throw tooLarge();
                if (frame.Xml)
                    open(TSaxEvents::MakeNode(doc, *ev, e.Store, frame.Xml));
                else
                    frames.push_back(
                        {nullptr, TSaxEvents::AddCompact(*tree, frame.Compact, frame.Last, *ev, e.Store, e.Scratch)});
                break;
            case TSaxEvents::Text:
            case TSaxEvents::CData:
                if (frame.Xml) {
                    const xmlChar* bytes = reinterpret_cast<const xmlChar*>(e.Store.At(ev->Data));
                    xmlNode* t = ev->Type == TSaxEvents::CData ? xmlNewCDataBlock(doc, bytes, int(ev->Length))
                                                               : xmlNewDocTextLen(doc, bytes, int(ev->Length));
                    if (!t)
                        throw std::bad_alloc();
                    xmlAddChild(frame.Xml, t);
                } else {
                    TSaxEvents::AddCompact(*tree, frame.Compact, frame.Last, *ev, e.Store, e.Scratch);
                }
                break;
            case TSaxEvents::Comment:
                // Kept where the library keeps them; no compact reader reads them.
                if (frame.Xml)
                    xmlAddChild(frame.Xml,
                                xmlNewDocComment(doc, reinterpret_cast<const xmlChar*>(e.Store.At(ev->Data))));
                break;
            default:
                break;
            }
            e.Pop();
        }
    }
    return handOn(std::move(object));
}

TStream::~TStream() {
    FObject.reset();
    FEvents.reset();
    if (FReader)
        xmlFreeTextReader(FReader);
}

void TStream::DropObject() {
    if (FEvents && FObject && FObject->Ahead)
        FEvents->Dead.push_back(std::move(FObject));
    FObject.reset();
}

bool TStream::Read() {
    DropObject();
    if (FEvents) {
        const bool more = NextEvent(true);
        if (more && FObserver)
            Entered();
        return more;
    }
    xmlResetLastError();
    bool more = false;
    {
        const TCatch catching(*FGuard);
        more = Check(xmlTextReaderRead(FReader));
    }
    if (more && Type() == XML_READER_TYPE_DOCUMENT_TYPE)
        throw EXmlError(EXmlError::Doctype, FPath, 0, {});
    if (more && FObserver)
        Entered();
    return more;
}

void TStream::Skip() {
    if (FEvents) {
        // An observed stream shows what it skips, read compactly.
        if (FObserver && Type() == XML_READER_TYPE_ELEMENT && !Empty() && !FEvents->Consumed)
            ExpandEvents(&NoNames(), true);
        DropObject();
        if (NextEvent(false) && FObserver)
            Entered();
        return;
    }
    FObject.reset();
    if (FObserver && Type() == XML_READER_TYPE_ELEMENT && !Empty())
        Expand();
    xmlResetLastError();
    bool more = false;
    {
        const TCatch catching(*FGuard);
        more = Check(xmlTextReaderNext(FReader));
    }
    if (more && FObserver)
        Entered();
}

void TStream::Observe(TStreamObserver* Observer, qint64 SubtreeTags) {
    FObserver = Observer;
    FSubtreeTags = SubtreeTags;
    FWhole = nullptr;
}

void TStream::Entered() {
    FWhole = nullptr;
    if (FEvents) {
        if (Type() == XML_READER_TYPE_ELEMENT && !FEvents->Spine.empty())
            FObserver->Enter(FEvents->Spine.back(), Depth());
        return;
    }
    if (Type() == XML_READER_TYPE_ELEMENT)
        FObserver->Enter(xmlTextReaderCurrentNode(FReader), Depth());
}

int TStream::Type() const {
    if (FEvents) {
        const TSaxEvents& e = *FEvents;
        if (!e.HasCurrent)
            return XML_READER_TYPE_NONE;
        switch (e.Current.Type) {
        case TSaxEvents::Start:
            return XML_READER_TYPE_ELEMENT;
        case TSaxEvents::End:
            return XML_READER_TYPE_END_ELEMENT;
        case TSaxEvents::Text: {
            const char* t = e.CurrentStore.At(e.Current.Data);
            for (quint32 i = 0; i < e.Current.Length; ++i)
                if (t[i] != ' ' && t[i] != '\t' && t[i] != '\n' && t[i] != '\r')
                    return XML_READER_TYPE_TEXT;
            return XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
        }
        case TSaxEvents::CData:
            return XML_READER_TYPE_CDATA;
        case TSaxEvents::Comment:
            return XML_READER_TYPE_COMMENT;
        case TSaxEvents::Pi:
            return XML_READER_TYPE_PROCESSING_INSTRUCTION;
        }
        return XML_READER_TYPE_NONE;
    }
    return xmlTextReaderNodeType(FReader);
}

int TStream::Depth() const {
    if (FEvents)
        return FEvents->HasCurrent ? FEvents->Current.Depth : -1;
    return xmlTextReaderDepth(FReader);
}

bool TStream::Empty() const {
    if (FEvents)
        return FEvents->HasCurrent && FEvents->Current.Type == TSaxEvents::Start && FEvents->Current.Empty;
    return xmlTextReaderIsEmptyElement(FReader) == 1;
}

QString TStream::Local() const {
    if (FEvents) {
        const TSaxEvents& e = *FEvents;
        if (e.HasCurrent && (e.Current.Type == TSaxEvents::Start || e.Current.Type == TSaxEvents::End))
            return Utf8(e.Current.Local);
        if (!e.HasCurrent)
            return {};
        switch (e.Current.Type) {
        case TSaxEvents::Text:
            return QStringLiteral("#text");
        case TSaxEvents::CData:
            return QStringLiteral("#cdata-section");
        case TSaxEvents::Comment:
            return QStringLiteral("#comment");
        default:
            return Utf8(e.Current.Local);
        }
    }
    return Utf8(xmlTextReaderConstLocalName(FReader));
}

QString TStream::Name() const {
    if (FEvents) {
        const TSaxEvents& e = *FEvents;
        if (e.HasCurrent && e.Current.Prefix && (e.Current.Type == TSaxEvents::Start || e.Current.Type == TSaxEvents::End))
            return Utf8(e.Current.Prefix) + QLatin1Char(':') + Utf8(e.Current.Local);
        return Local();
    }
    return Utf8(xmlTextReaderConstName(FReader));
}

QString TStream::Attribute(const QString& Name) const {
    if (FEvents) {
        // As the reader's: a name without a prefix is an attribute in no namespace.
        const TSaxEvents& e = *FEvents;
        if (!e.HasCurrent || e.Current.Type != TSaxEvents::Start)
            return {};
        const QByteArray name = Name.toUtf8();
        const qsizetype colon = name.indexOf(':');
        const QByteArray prefix = colon < 0 ? QByteArray() : name.left(colon);
        const QByteArray local = colon < 0 ? name : name.mid(colon + 1);
        for (const TSaxEvents::TAttr& a : e.CurrentStore.Attrs) {
            if (local != reinterpret_cast<const char*>(a.Local))
                continue;
            if (colon < 0 ? a.Href == nullptr : a.Prefix && prefix == reinterpret_cast<const char*>(a.Prefix))
                return QString::fromUtf8(e.CurrentStore.At(a.Value), qsizetype(a.Length));
        }
        return {};
    }
    xmlChar* v = xmlTextReaderGetAttribute(FReader, reinterpret_cast<const xmlChar*>(Name.toUtf8().constData()));
    const QString s = Utf8(v);
    xmlFree(v);
    return s;
}

qint64 TStream::BytesRead() const {
    if (FEvents)
        return FEvents->BytesRead;
    return FInput ? FInput->Read : 0;
}

xmlNode* TStream::Expand(qint64 AtMost) {
    // From events an element is never read twice: AtMost does not apply.
    if (FEvents)
        return ExpandEvents(nullptr, false);
    xmlResetLastError();
    xmlNode* n = nullptr;
    const bool observed = FObserver && FWhole != xmlTextReaderCurrentNode(FReader);
    // Whether a stop is for AtMost rather than for the observer's limit.
    const bool large = AtMost >= 0 && (!observed || AtMost < FSubtreeTags);
    {
        const TCatch catching(*FGuard);
        if (FInput)
            FInput->TagsLeft = large ? AtMost : observed ? FSubtreeTags : -1;
        n = xmlTextReaderExpand(FReader);
        if (FInput)
            FInput->TagsLeft = -1;
    }
    if (!n && FInput && FInput->Stopped && large)
        throw ELargeElement();
    if (!n && FInput && FInput->Stopped)
        throw EXmlError(QStringLiteral("Документ%1 не прочитан: в нем есть элемент более чем из %2 элементов XML.")
                            .arg(Quoted(FPath))
                            .arg(FSubtreeTags),
                        EXmlError::TooLarge, 0, {});
    if (!n)
        Fail();
    if (observed) {
        FWhole = n;
        FObserver->Subtree(n, n, Depth());
    }
    return n;
}

xmlNode* TStream::ExpandCompact(const QList<QByteArray>& CompactBelow, bool Whole) {
    if (FEvents)
        return ExpandEvents(&CompactBelow, Whole);
    FObject.reset();
    xmlResetLastError();
    const xmlNode* element = xmlTextReaderCurrentNode(FReader);
    if (!element || Type() != XML_READER_TYPE_ELEMENT)
        return Expand();
    const bool observed = FObserver && FWhole != element;
    const int depth = Depth();
    auto object = std::make_unique<TBuiltObject>();
    object->Doc.reset(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlDoc* doc = object->Doc.get();
    if (!doc)
        throw std::bad_alloc();
    // The mark by which the compact helpers know a tree of this kind.
    doc->_private = doc;
    // The parser's names, shared: the copies take theirs without a copy of each.
    if (xmlDict* dict = element->doc ? element->doc->dict : nullptr) {
        xmlDictReference(dict);
        doc->dict = dict;
    }
    const auto copy = [&](const xmlNode* Node, int Extended) {
        xmlNode* c = xmlDocCopyNode(const_cast<xmlNode*>(Node), doc, Extended);
        if (!c)
            throw std::bad_alloc();
        c->_private = nullptr;
        return c;
    };
    xmlNode* root = nullptr;
    const auto compactBelow = [&](const xmlNode* Node) {
        if (Whole && Node == root)
            return true;
        for (const QByteArray& name : CompactBelow)
            if (Node->name && name == reinterpret_cast<const char*>(Node->name))
                return true;
        return false;
    };
    root = copy(element, 2);
    xmlDocSetRootElement(doc, root);
    // The open elements: a library element (Xml), or a compact one (Compact; None: a host's top)
    // with the child it was given last.
    struct TFrame {
        xmlNode* Xml = nullptr;
        quint32 Compact = TCompactTree::None;
        quint32 Last = TCompactTree::None;
    };
    std::vector<TFrame> frames;
    const auto host = [&](xmlNode* Copy) {
        if (!object->Tree)
            object->Tree = std::make_unique<TCompactTree>();
        object->Tree->BeginHost(Copy);
    };
    const auto open = [&](xmlNode* Copy) {
        if (!compactBelow(Copy)) {
            frames.push_back({Copy});
            return;
        }
        host(Copy);
        frames.push_back({});
    };
    struct TTags {
        TFileInput* Input;
        ~TTags() {
            if (Input)
                Input->TagsLeft = -1;
        }
    } tags{observed ? FInput.get() : nullptr};
    if (tags.Input)
        tags.Input->TagsLeft = FSubtreeTags;
    const auto stopped = [&] {
        if (FInput && FInput->Stopped)
            throw EXmlError(QStringLiteral("Документ%1 не прочитан: в нем есть элемент более чем из %2 элементов XML.")
                                .arg(Quoted(FPath))
                                .arg(FSubtreeTags),
                            EXmlError::TooLarge, 0, {});
        Fail();
    };
    if (!Empty()) {
        open(root);
        TCompactTree* tree = nullptr;
        int r = 1;
        // The parser's faults are caught once for the whole element, not around each read.
        std::optional<TCatch> catching;
        catching.emplace(*FGuard);
        for (;;) {
            r = xmlTextReaderRead(FReader);
            if (r != 1)
                break;
            const int type = xmlTextReaderNodeType(FReader);
            if (type == XML_READER_TYPE_END_ELEMENT) {
                if (xmlTextReaderDepth(FReader) == depth)
                    break;
                frames.pop_back();
                continue;
            }
            const xmlNode* node = xmlTextReaderCurrentNode(FReader);
            if (!node)
                Fail();
            TFrame& frame = frames.back();
            tree = object->Tree.get();
            if (type == XML_READER_TYPE_ELEMENT) {
                const bool empty = xmlTextReaderIsEmptyElement(FReader) == 1;
                if (frame.Xml) {
                    xmlNode* c = copy(node, 2);
                    xmlAddChild(frame.Xml, c);
                    if (!empty)
                        open(c);
                    else if (compactBelow(c))
                        host(c);
                } else {
                    const quint32 e = tree->AddElement(frame.Compact, frame.Last, node);
                    frame.Last = e;
                    if (!empty)
                        frames.push_back({nullptr, e});
                }
                continue;
            }
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (frame.Xml)
                    xmlAddChild(frame.Xml, copy(node, 1));
                else
                    frame.Last = tree->AddText(frame.Compact, frame.Last, node->content,
                                               node->type == XML_CDATA_SECTION_NODE);
                continue;
            }
            // Comments and the like stay where the library keeps them; no compact reader reads them.
            if (frame.Xml)
                xmlAddChild(frame.Xml, copy(node, 1));
        }
        catching.reset();
        if (r != 1)
            stopped();
    } else if (compactBelow(root)) {
        host(root);
    }
    // As Expand, the parser is taken on until the element's successor is there: a document broken
    // right after it is refused before the element is handed on.
    {
        xmlNode* ahead = nullptr;
        {
            const TCatch catching(*FGuard);
            ahead = xmlTextReaderExpand(FReader);
        }
        if (!ahead)
            stopped();
    }
    if (observed) {
        FWhole = element;
        FObserver->Subtree(element, root, depth);
    }
    FObject = std::move(object);
    return root;
}

xmlNode* TStream::CopyElement(xmlDoc* Doc) const {
    if (FEvents) {
        if (!FEvents->HasCurrent || FEvents->Current.Type != TSaxEvents::Start)
            throw std::bad_alloc();
        return TSaxEvents::MakeNode(Doc, FEvents->Current, FEvents->CurrentStore, nullptr);
    }
    xmlNode* n = xmlTextReaderCurrentNode(FReader);
    xmlNode* copy = n ? xmlDocCopyNode(n, Doc, 2) : nullptr;
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

bool TStream::Root() {
    while (Read())
        if (Type() == XML_READER_TYPE_ELEMENT)
            return true;
    return false;
}

bool TStream::Check(int R) {
    if (R < 0)
        Fail();
    return R == 1;
}

void TStream::Fail() {
    if (FEvents) {
        if (FGuard->Doctype)
            throw EXmlError(EXmlError::Doctype, FPath, 0, {});
        Raise(*FGuard, xmlCtxtGetLastError(FEvents->Ctxt), FPath, TSource{nullptr, FPath}, FLimit);
    }
    // Over bytes FPath is their name; over a file, its path.
    Raise(*FGuard, xmlGetLastError(), FPath, FFromBytes ? TSource{&FBytes, {}} : TSource{nullptr, FPath}, FLimit);
}

namespace {
bool NameIs(const xmlNode* N, const char* Name) {
    if (!N->name)
        return false;
    if (SameName(reinterpret_cast<const char*>(N->name), Name))
        return true;
    // The qualified name as written.
    if (N->ns && N->ns->prefix) {
        const char* p = reinterpret_cast<const char*>(N->ns->prefix);
        const size_t n = std::strlen(p);
        return std::strncmp(Name, p, n) == 0 && Name[n] == ':' &&
               std::strcmp(Name + n + 1, reinterpret_cast<const char*>(N->name)) == 0;
    }
    return false;
}

bool SameNs(const xmlNode* A, const xmlNode* B) {
    const xmlChar* a = A->ns ? A->ns->href : nullptr;
    const xmlChar* b = B->ns ? B->ns->href : nullptr;
    if (!a || !b)
        return !a && !b;
    return xmlStrEqual(a, b);
}
} // namespace

QString LocalName(const xmlNode* Node) {
    return Node ? Utf8(Node->name) : QString();
}

QString QualifiedName(const xmlNode* Node) {
    if (!Node)
        return {};
    if (Node->ns && Node->ns->prefix)
        return Utf8(Node->ns->prefix) + QLatin1Char(':') + LocalName(Node);
    return LocalName(Node);
}

xmlNode* FirstElement(const xmlNode* Parent) {
    if (!Parent)
        return nullptr;
    for (xmlNode* c = Parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNode* NextElement(const xmlNode* Node) {
    for (xmlNode* c = Node ? Node->next : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNode* LastElement(const xmlNode* Parent) {
    if (!Parent)
        return nullptr;
    for (xmlNode* c = Parent->last; c; c = c->prev)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

int ElementCount(const xmlNode* Parent) {
    int n = 0;
    for (xmlNode* c = FirstElement(Parent); c; c = NextElement(c))
        ++n;
    return n;
}

xmlNode* Child(const xmlNode* Parent, const char* Name) {
    for (xmlNode* c = FirstElement(Parent); c; c = NextElement(c))
        if (NameIs(c, Name) && SameNs(c, Parent))
            return c;
    return nullptr;
}

xmlNode* ChildAny(const xmlNode* Parent, const char* Name) {
    for (xmlNode* c = FirstElement(Parent); c; c = NextElement(c))
        if (NameIs(c, Name))
            return c;
    return nullptr;
}

namespace {
// The one text child's content, read in place; null where the text is made of several nodes.
const xmlChar* OnlyText(const xmlNode* First) {
    return First && !First->next && (First->type == XML_TEXT_NODE || First->type == XML_CDATA_SECTION_NODE)
               ? First->content
               : nullptr;
}
} // namespace

QString Text(const xmlNode* Node) {
    if (!Node)
        return {};
    if (Node->type == XML_ELEMENT_NODE)
        if (const xmlChar* only = OnlyText(Node->children))
            return Utf8(only);
    xmlChar* t = xmlNodeGetContent(Node);
    const QString s = Utf8(t);
    xmlFree(t);
    return s;
}

QString Attr(const xmlNode* Node, const char* Name) {
    if (!Node)
        return {};
    for (xmlAttr* a = Node->properties; a; a = a->next)
        if (a->name && SameName(reinterpret_cast<const char*>(a->name), Name)) {
            if (const xmlChar* only = OnlyText(a->children))
                return Utf8(only);
            xmlChar* v = xmlNodeListGetString(Node->doc, a->children, 1);
            const QString s = Utf8(v);
            xmlFree(v);
            return s;
        }
    return {};
}

bool HasAttr(const xmlNode* Node, const char* Name) {
    if (!Node)
        return false;
    for (xmlAttr* a = Node->properties; a; a = a->next)
        if (a->name && SameName(reinterpret_cast<const char*>(a->name), Name))
            return true;
    return false;
}

} // namespace SafeXml
