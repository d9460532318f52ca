#pragma once
// The one way outside XML is parsed: no network, no DTD loading, no entity substitution, the
// entity-amplification check on, and a document that declares a DTD refused before anything of
// it is used. Files and memory are parsed into a tree, large documents streamed, first passes
// read by SAX; the element and attribute helpers the readers share come with it.

#include "core/Errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <exception>
#include <memory>

namespace SafeXml {

// The largest document a reader takes. A larger file is refused before it is read, and a source
// that grows past it is refused as it streams, so memory stays bounded by the limit. Advice is
// what the user can do, said after the refusal; Bytes 0 is the layer's default.
struct TSizeLimit {
    qint64 Bytes = 0;
    QString Advice;
};
// For readers that set no limit of their own: 1024 MB.
extern const TSizeLimit DefaultSizeLimit;

// Why a document was not parsed. The message is whole and Russian (the cause in the user's
// words, the document and the line; the parser's English only as a detail after it); readers
// that word their refusals their own way take the parts.
class EXmlError : public EConvertError {
public:
    // TooLarge: the file beyond its reader's size limit, or a name, a text, a tag or a nesting
    // beyond the parser's limits, which stay on for every document (the message names the limit).
    // Encoding: bytes not in the encoding the file must be in (the one its XML declaration names,
    // UTF-8 without one), or an encoding not supported.
    // Truncated: the file ends before the document does.
    // Malformed also stands for a file that is no XML at all (empty, or without any element),
    // which the message says in its own words.
    enum TKind { Malformed, Doctype, NoMemory, TooLarge, Encoding, Truncated };
    // What the parse found before its fault, where the parser's text does not tell it.
    enum TContent { SomeContent, NoElement, Blank };
    EXmlError(TKind Kind, const QString& Origin, int Line, const QString& ParserText, TContent Content = SomeContent);
    // A refusal worded by the layer itself.
    EXmlError(const QString& Message, TKind Kind, int Line, const QString& ParserText);
    TKind Kind() const { return FKind; }
    int Line() const { return FLine; }
    // libxml2's own text, in English.
    const QString& ParserText() const { return FParserText; }

private:
    TKind FKind;
    int FLine;
    QString FParserText;
};

struct TDocFree {
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocFree>;

// Whitespace-only text dropped (indented files read as their elements) or kept.
enum TBlanks { KeepBlanks, DropBlanks };

// Origin names the document in messages (a file name, or a part of a package). A document that
// is not well-formed, declares a DTD or does not fit in memory raises EXmlError.
// Limit: the reader's (its Bytes 0: DefaultSizeLimit's).
TDocPtr ParseMemory(const QByteArray& Bytes, const QString& Origin, TBlanks Blanks = KeepBlanks,
                    const char* Encoding = nullptr, const TSizeLimit& Limit = {});
// Raises EInOutError when the file cannot be read.
TDocPtr ParseFile(const QString& Path, TBlanks Blanks = KeepBlanks, const TSizeLimit& Limit = {});
// Raise EXmlError (TooLarge) for a file beyond Limit, before anything of it is read; for a source
// of Size bytes (an archive's entry) named Origin; and for one that grew past Limit as it streamed
// (Size 0: not known).
void CheckFileSize(const QString& Path, const TSizeLimit& Limit = {});
void CheckSize(qint64 Size, const QString& Origin, const TSizeLimit& Limit = {});
[[noreturn]] void RaiseOversize(const QString& Origin, qint64 Size, const TSizeLimit& Limit = {});

// A file declared in windows-1251 whose bytes cannot be that, which the parser would read as
// garbled text without a word: a byte the code page lacks (0x98), or text that is UTF-8 throughout
// (Cyrillic written in windows-1251 never is: a lower-case letter is followed by another letter,
// not by two continuation bytes). Raises EXmlError naming the line; other encodings the parser
// checks itself. A file beyond Limit is refused first.
void CheckDeclaredEncoding(const QString& Path, const TSizeLimit& Limit = {});

// A first pass by SAX callbacks (no tree is built). The callbacks reach their own state with
// SaxUser(ctx); the parser's handlers for the document itself are the defaults.
void ScanFile(const QString& Path, xmlSAXHandler& Handlers, void* User, const TSizeLimit& Limit = {});
void ScanMemory(const QByteArray& Bytes, const QString& Origin, xmlSAXHandler& Handlers, void* User,
                const TSizeLimit& Limit = {});
void* SaxUser(void* Ctx);
// The current byte offset of a SAX pass, for callbacks that measure what they read.
long SaxOffset(void* Ctx);

// What a stream reads, for a reader that gathers more than the elements it walks: every element
// the stream stands on (its attributes and ancestors there, its children not yet read), and the
// descendants of every element read whole (expanded, or skipped: an observed stream expands an
// element it skips), each element once.
class TStreamObserver {
public:
    virtual ~TStreamObserver() = default;
    virtual void Enter(const xmlNode* Element, int Depth) = 0;
    // Element: the one the stream stands on (as Enter was shown it); Tree: its subtree as read,
    // the same node or a copy that may hold compact descendants (CompactXml.h).
    virtual void Subtree(const xmlNode* Element, const xmlNode* Tree, int Depth) = 0;
};

// An element beyond the start tags Expand was given: the stream is spent.
class ELargeElement : public std::exception {
public:
    const char* what() const noexcept override { return "large element"; }
};

// A forward-only reader over a large file; one subtree at a time is expanded.
class TStream {
public:
    // DropBlanks: whitespace-only text dropped from what Expand gives, as ParseFile does.
    explicit TStream(const QString& Path, TBlanks Blanks = KeepBlanks, const TSizeLimit& Limit = {});
    // Over bytes already read (an archive's entry); Origin names them in messages.
    TStream(const QByteArray& Bytes, const QString& Origin, const TSizeLimit& Limit = {});
    // Over a file, read from the parser's SAX events: no node of the library is made for what is
    // passed over, and an element read whole is held compactly (ExpandCompact), or as the
    // library's tree built from its events (Expand). Whitespace is kept. The same limits, refusals
    // and their order as the reader's: a fault is raised where the walk reaches it. The parser
    // runs a little ahead on a thread of its own; it reads the elements named in Whole whole as
    // it goes (the outermost where they nest), every descendant compact as ExpandCompact(Any,
    // true) holds them, and a walk that reads one so only passes over its events.
    struct TFromEvents {
        QList<QByteArray> Whole;
    };
    TStream(const QString& Path, TFromEvents Events, const TSizeLimit& Limit = {});
    bool FromEvents() const { return FEvents != nullptr; }
    ~TStream();
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    bool Read();
    void Skip();
    int Type() const;
    int Depth() const;
    bool Empty() const;
    QString Local() const;
    QString Name() const;
    QString Attribute(const QString& Name) const;
    // The current element's subtree, owned by the stream until it moves on. Over a file, with
    // AtMost >= 0: once more than AtMost start tags were read for it, the stream stops and
    // ELargeElement is raised (the tree the library builds costs several times the element's text;
    // ExpandCompact reads such an element over again).
    xmlNode* Expand(qint64 AtMost = -1);
    // As Expand, read node by node into a tree of its own, where the descendants of every element
    // whose local name is among CompactBelow are held compactly (reached through TNodeRef,
    // CompactXml.h); the stream then stands on the element's end. Owned by the stream until it
    // moves on. Whole: every descendant of the element is held compactly, whatever its name (the
    // element itself is the one node of the library's).
    xmlNode* ExpandCompact(const QList<QByteArray>& CompactBelow, bool Whole = false);
    // A copy of the current element without its children (its attributes and namespaces kept),
    // owned by Doc, not yet linked into it.
    xmlNode* CopyElement(xmlDoc* Doc) const;
    // To the root element.
    bool Root();
    // The bytes the stream has taken from its source so far (a gauge of how far it has read).
    qint64 BytesRead() const;
    // Shows Observer what is read from here on. Over a file, an element read whole stops the
    // stream (EXmlError, TooLarge) once more than SubtreeTags start tags were read for it, before
    // its tree outgrows what the caller allows.
    void Observe(TStreamObserver* Observer, qint64 SubtreeTags);
    // Calls Each for every element child of the current element; Each leaves the stream past
    // that child (Skip, or Children of its own).
    template <class F> void Children(F&& Each) {
        const int depth = Depth();
        if (Empty()) {
            Read();
            return;
        }
        if (!Read())
            return;
        for (;;) {
            const int type = Type();
            if (type == XML_READER_TYPE_END_ELEMENT && Depth() == depth) {
                Read();
                return;
            }
            if (type == XML_READER_TYPE_ELEMENT && Depth() == depth + 1) {
                Each();
                continue;
            }
            if (!Read())
                return;
        }
    }

private:
    // The element read whole let go: one the parser's thread built goes back to it to be freed.
    void DropObject();
    bool Check(int R);
    [[noreturn]] void Fail();
    void Entered();
    TStreamObserver* FObserver = nullptr;
    qint64 FSubtreeTags = 0;
    // The element whose descendants the observer was shown, while the stream stands on it.
    const xmlNode* FWhole = nullptr;
    QString FPath;
    QByteArray FBytes;
    bool FFromBytes = false;
    TSizeLimit FLimit;
    std::unique_ptr<struct TGuard> FGuard;
    std::unique_ptr<struct TFileInput> FInput;
    xmlTextReaderPtr FReader = nullptr;
    // The tree ExpandCompact made, until the stream moves on.
    std::unique_ptr<struct TBuiltObject> FObject;
    // The SAX events the stream reads from, when it does.
    std::unique_ptr<struct TSaxEvents> FEvents;
    xmlNode* ExpandEvents(const QList<QByteArray>* CompactBelow, bool Whole);
    bool NextEvent(bool Enter);
};

// Whether two names are equal; most names looked up differ from those passed over in their first
// byte, which is compared here before a call.
inline bool SameName(const char* A, const char* B) {
    return A[0] == B[0] && std::strcmp(A, B) == 0;
}

// Element helpers over parsed trees.
QString LocalName(const xmlNode* Node);
// The name as written, with its prefix ("ns3:CoordSystem").
QString QualifiedName(const xmlNode* Node);
// Element children only.
xmlNode* FirstElement(const xmlNode* Parent);
xmlNode* NextElement(const xmlNode* Node);
xmlNode* LastElement(const xmlNode* Parent);
int ElementCount(const xmlNode* Parent);
// A child by name (local or qualified) in the parent's namespace.
xmlNode* Child(const xmlNode* Parent, const char* Name);
// A child by name in any namespace.
xmlNode* ChildAny(const xmlNode* Parent, const char* Name);
// The element's text content; empty for no element.
QString Text(const xmlNode* Node);
// An attribute by its name, whatever its namespace; empty when absent.
QString Attr(const xmlNode* Node, const char* Name);
bool HasAttr(const xmlNode* Node, const char* Name);

} // namespace SafeXml
