#include "SafeXml.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace SafeXml {

// The parse's own state beside the caller's, in the context's _private.
struct TGuard {
    void* User = nullptr;
    bool Doctype = false;
    // The first fault: later ones follow from it ("Premature end of data" after a mismatch).
    bool Failed = false;
    int Code = 0, Line = 0;
    QString Text;
    void Keep(const xmlError* E) {
        if (Failed || !E || E->level < XML_ERR_ERROR)
            return;
        Failed = true;
        Code = E->code, Line = E->line;
        Text = E->message ? QString::fromUtf8(E->message).trimmed() : QString();
    }
};

namespace {

// Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: the last switches the
// entity-amplification check off.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

QString Utf8(const xmlChar* S) {
    return S ? QString::fromUtf8(reinterpret_cast<const char*>(S)) : QString();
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

QString MessageOf(EXmlError::TKind Kind, const QString& Origin, int Line, const QString& ParserText,
                  EXmlError::TContent Content) {
    const QString where =
        Origin.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(QDir::toNativeSeparators(Origin));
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
    }
    QString text = QStringLiteral("Ошибка разбора XML-документа%1").arg(where);
    if (Line > 0)
        text += QStringLiteral(" в строке %1").arg(Line);
    return text + QStringLiteral(": ") + (ParserText.isEmpty() ? QStringLiteral("неверный формат") : ParserText);
}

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

[[noreturn]] void Raise(const TGuard& Guard, const xmlError* Last, const QString& Origin, const TSource& Source) {
    TGuard first;
    first.Keep(Last);
    const TGuard& e = Guard.Failed ? Guard : first;
    const EXmlError::TKind kind = KindOf(e.Code, e.Text);
    EXmlError::TContent content = EXmlError::SomeContent;
    // The stream tells a source without elements as content after the end of the document.
    if (kind == EXmlError::Malformed &&
        (NoElement(e.Text) || e.Text.startsWith(QLatin1String("Extra content at the end of the document")))) {
        const QByteArray head = Source.Head();
        if (head.trimmed().isEmpty())
            content = EXmlError::Blank;
        else if (NoElement(e.Text) || !HasStartTag(head))
            content = EXmlError::NoElement;
    }
    throw EXmlError(kind, Origin, e.Line, e.Text, content);
}

// After a parse through Ctxt: the document, or the refusal.
TDocPtr Finish(xmlParserCtxtPtr Ctxt, xmlDoc* Doc, const TGuard& Guard, const QString& Origin, const TSource& Source) {
    TDocPtr doc(Doc);
    if (Guard.Doctype)
        throw EXmlError(EXmlError::Doctype, Origin, 0, {});
    if (!doc || !Ctxt->wellFormed)
        Raise(Guard, xmlCtxtGetLastError(Ctxt), Origin, Source);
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

void OpenOrRaise(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(Path), f.errorString()));
}

} // namespace

EXmlError::EXmlError(TKind Kind, const QString& Origin, int Line, const QString& ParserText, TContent Content)
    : EConvertError(MessageOf(Kind, Origin, Line, ParserText, Content)), FKind(Kind), FLine(Line),
      FParserText(ParserText) {}

TDocPtr ParseMemory(const QByteArray& Bytes, const QString& Origin, TBlanks Blanks, const char* Encoding) {
    if (Bytes.size() > INT_MAX)
        throw EXmlError(EXmlError::NoMemory, Origin, 0, {});
    TGuard guard;
    TCtxtPtr ctxt = NewContext(guard);
    xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), Bytes.constData(), int(Bytes.size()), nullptr, Encoding,
                                    ParseOptions(Blanks));
    return Finish(ctxt.get(), doc, guard, Origin, {&Bytes, {}});
}

TDocPtr ParseFile(const QString& Path, TBlanks Blanks) {
    OpenOrRaise(Path);
    TGuard guard;
    TCtxtPtr ctxt = NewContext(guard);
    xmlDoc* doc = xmlCtxtReadFile(ctxt.get(), QFile::encodeName(Path).constData(), nullptr, ParseOptions(Blanks));
    return Finish(ctxt.get(), doc, guard, Path, {nullptr, Path});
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

} // namespace

void CheckDeclaredEncoding(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return; // the parse says why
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
        throw EXmlError(EXmlError::Malformed, Path, multiByteLine,
                        QStringLiteral("текст записан в кодировке UTF-8, а документ объявлен в кодировке %1; "
                                       "прочитанный так, он был бы искажен")
                            .arg(declared));
    if (undefinedLine)
        throw EXmlError(EXmlError::Malformed, Path, undefinedLine,
                        QStringLiteral("байт 0x98 не является символом кодировки %1, объявленной в документе")
                            .arg(declared));
}

void ScanFile(const QString& Path, xmlSAXHandler& Handlers, void* User) {
    OpenOrRaise(Path);
    TGuard guard;
    guard.User = User;
    TCtxtPtr ctxt = NewContext(guard);
    Scan(ctxt.get(), Handlers);
    xmlDoc* doc = xmlCtxtReadFile(ctxt.get(), QFile::encodeName(Path).constData(), nullptr, kOptions);
    Finish(ctxt.get(), doc, guard, Path, {nullptr, Path});
}

void ScanMemory(const QByteArray& Bytes, const QString& Origin, xmlSAXHandler& Handlers, void* User) {
    if (Bytes.size() > INT_MAX)
        throw EXmlError(EXmlError::NoMemory, Origin, 0, {});
    TGuard guard;
    guard.User = User;
    TCtxtPtr ctxt = NewContext(guard);
    Scan(ctxt.get(), Handlers);
    xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), Bytes.constData(), int(Bytes.size()), nullptr, nullptr, kOptions);
    Finish(ctxt.get(), doc, guard, Origin, {&Bytes, {}});
}

void* SaxUser(void* Ctx) {
    const auto* guard = static_cast<const TGuard*>(static_cast<xmlParserCtxtPtr>(Ctx)->_private);
    return guard ? guard->User : nullptr;
}

long SaxOffset(void* Ctx) {
    return xmlByteConsumed(static_cast<xmlParserCtxtPtr>(Ctx));
}

TStream::TStream(const QString& Path, TBlanks Blanks) : FPath(Path), FGuard(std::make_unique<TGuard>()) {
    OpenOrRaise(Path);
    QFile f(Path);
    if (f.open(QIODevice::ReadOnly) && PrologDeclaresDtd(f))
        throw EXmlError(EXmlError::Doctype, Path, 0, {});
    FReader = xmlReaderForFile(QFile::encodeName(Path).constData(), nullptr, ParseOptions(Blanks));
    if (!FReader)
        throw EInOutError(QStringLiteral("Не удалось открыть файл \"%1\"").arg(QDir::toNativeSeparators(Path)));
    xmlTextReaderSetStructuredErrorHandler(FReader, KeepFirstReaderFault, FGuard.get());
}

TStream::TStream(const QByteArray& Bytes, const QString& Origin)
    : FPath(Origin), FBytes(Bytes), FFromBytes(true), FGuard(std::make_unique<TGuard>()) {
    if (FBytes.size() > INT_MAX)
        throw EXmlError(EXmlError::NoMemory, Origin, 0, {});
    QBuffer in(&FBytes);
    if (in.open(QIODevice::ReadOnly) && PrologDeclaresDtd(in))
        throw EXmlError(EXmlError::Doctype, Origin, 0, {});
    FReader = xmlReaderForMemory(FBytes.constData(), int(FBytes.size()), nullptr, nullptr, kOptions);
    if (!FReader)
        throw std::bad_alloc();
    xmlTextReaderSetStructuredErrorHandler(FReader, KeepFirstReaderFault, FGuard.get());
}

TStream::~TStream() {
    xmlFreeTextReader(FReader);
}

bool TStream::Read() {
    xmlResetLastError();
    const bool more = Check(xmlTextReaderRead(FReader));
    if (more && Type() == XML_READER_TYPE_DOCUMENT_TYPE)
        throw EXmlError(EXmlError::Doctype, FPath, 0, {});
    return more;
}

void TStream::Skip() {
    xmlResetLastError();
    Check(xmlTextReaderNext(FReader));
}

int TStream::Type() const {
    return xmlTextReaderNodeType(FReader);
}

int TStream::Depth() const {
    return xmlTextReaderDepth(FReader);
}

bool TStream::Empty() const {
    return xmlTextReaderIsEmptyElement(FReader) == 1;
}

QString TStream::Local() const {
    return Utf8(xmlTextReaderConstLocalName(FReader));
}

QString TStream::Name() const {
    return Utf8(xmlTextReaderConstName(FReader));
}

QString TStream::Attribute(const QString& Name) const {
    xmlChar* v = xmlTextReaderGetAttribute(FReader, reinterpret_cast<const xmlChar*>(Name.toUtf8().constData()));
    const QString s = Utf8(v);
    xmlFree(v);
    return s;
}

xmlNode* TStream::Expand() {
    xmlResetLastError();
    xmlNode* n = xmlTextReaderExpand(FReader);
    if (!n)
        Fail();
    return n;
}

xmlNode* TStream::CopyElement(xmlDoc* Doc) const {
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
    // Over bytes FPath is their name; over a file, its path.
    Raise(*FGuard, xmlGetLastError(), FPath, FFromBytes ? TSource{&FBytes, {}} : TSource{nullptr, FPath});
}

namespace {
bool NameIs(const xmlNode* N, const char* Name) {
    if (!N->name)
        return false;
    if (std::strcmp(reinterpret_cast<const char*>(N->name), Name) == 0)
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
        if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), Name) == 0) {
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
        if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), Name) == 0)
            return true;
    return false;
}

} // namespace SafeXml
