/*
 * Keeps a library of queries as an XML document on disk and a parsed copy of it in memory. Loading
 * checks the encoding, the parse, the root element and the IDs before a copy is handed over, so
 * the lookups can rely on valid, distinct IDs. The read methods answer from the copy in memory by
 * position. Adding, updating, removing and moving go through Change, which locks the file, reads
 * it afresh, applies the edit to that fresh copy, writes it and then makes it the current one.
 * Callers therefore name queries by ID across an edit, since positions may differ in the fresh
 * copy.
 */
#include "QueryLibraryFile.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SafeFile.h"
#include "core/SettingsFile.h"
#include "FreeIdentifier.h"
#include "gislink/MapBasicText.h"
#include "platform/xml/SafeXml.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <libxml/tree.h>

#include <limits>
#include <vector>

namespace {

const char* const RootName = "QueryLibrary";
const char* const QueryName = "Query";

// Accepts null, so a lookup that found nothing can be passed on. Text, comment and other
// non-element nodes fail the type test before their name is compared.
bool IsElement(xmlNodePtr N, const char* Name) {
    return N && N->type == XML_ELEMENT_NODE && xmlStrcmp(N->name, BAD_CAST Name) == 0;
}

// Looks only at direct children and answers the first match; a null parent gives null.
xmlNodePtr Child(xmlNodePtr Parent, const char* Name) {
    for (xmlNodePtr N = Parent ? Parent->children : nullptr; N; N = N->next)
        if (IsElement(N, Name))
            return N;
    return nullptr;
}

QString Text(xmlNodePtr Node) {
    if (!Node)
        return {};
    // libxml2 hands out an allocated copy of the content, which has to be freed here once QString
    // has taken its own. An absent element and an empty one both read as an empty string.
    xmlChar* C = xmlNodeGetContent(Node);
    const QString R = QString::fromUtf8(reinterpret_cast<const char*>(C));
    xmlFree(C);
    return R;
}

QString ChildText(xmlNodePtr Parent, const char* Name) {
    return Text(Child(Parent, Name));
}

// Sets the text of the child element Name, adding the element at the end when missing.
void SetChildText(xmlNodePtr Parent, const char* Name, const QString& Value) {
    xmlNodePtr N = Child(Parent, Name);
    if (!N)
        N = xmlNewChild(Parent, nullptr, BAD_CAST Name, nullptr);
    // Replaces the children with one text node; the text is taken as it is, never as markup.
    xmlNodeSetContent(N, nullptr);
    xmlNodeAddContent(N, BAD_CAST Value.toUtf8().constData());
}

// The query text with its lines separated by CR LF, as the file keeps it.
QString CrLf(const QString& Text) {
    QString T = Text;
    // The pairs are reduced first, otherwise the CR and the LF of one break would each become a
    // break of their own. "a\r\nb\rc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    T.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    T.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    T.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return T;
}

// Blank text between the elements of Parent: the indentation the document is written with
// replaces it, and libxml2 indents only elements that hold no text.
void DropBlankText(xmlNodePtr Parent) {
    for (xmlNodePtr N = Parent->children; N;) {
        // The successor is read before the node is freed. Only direct children are looked at, so a
        // query text made of blanks alone, one level deeper, stays as it is.
        const xmlNodePtr Next = N->next;
        if (N->type == XML_TEXT_NODE && xmlIsBlankNode(N)) {
            xmlUnlinkNode(N);
            xmlFreeNode(N);
        }
        N = Next;
    }
}

void WriteFile(const QString& FileName, const QByteArray& Bytes) {
    WriteFileWhole(FileName, Bytes);
}

// A file that cannot be read as a library: the cause, then what a library is.
[[noreturn]] void RaiseNoLibrary(const QString& FileName, const QString& Cause) {
    // Both values go into one arg call, which fills the places in a single pass: a "%2" inside the
    // file name is not taken for a place to fill.
    throw EConvertError(QStringLiteral("Файл \"%1\" не является библиотекой запросов: %2. Ожидается "
                                       "XML-документ в кодировке UTF-8 с корневым элементом QueryLibrary.")
                            .arg(FileName, Cause));
}

// Where a refusal points at an element of the file.
int LineOf(xmlNodePtr Node) {
    return Node ? int(xmlGetLineNo(Node)) : 0;
}

// Needs at least one line, because takeLast fails on an empty list. 4, 9 and 12 give "4, 9 и 12";
// a single 4 gives "4".
QString LinesText(const QList<int>& Lines) {
    QStringList Items;
    for (int L : Lines)
        Items << QString::number(L);
    const QString Last = Items.takeLast();
    return Items.isEmpty() ? Last : Items.join(QStringLiteral(", ")) + QStringLiteral(" и ") + Last;
}

// Every query's ID is an integer, and no two queries share one: a shared ID would send a run, an
// edit or a deletion of the second query to the first.
void CheckIDs(const QString& FileName, const std::vector<xmlNodePtr>& Queries) {
    QHash<int, QList<int>> Lines;
    // Holds the IDs in the order they first appear, as a QHash has no fixed order. With IDs 5, 3,
    // 3, 5 the error names 5, the first in the file.
    QList<int> Order;
    for (const xmlNodePtr Q : Queries) {
        const xmlNodePtr IDNode = Child(Q, "ID");
        const QString Value = Text(IDNode).trimmed();
        // Without an ID element the line of the query itself is reported.
        const int Line = LineOf(IDNode ? IDNode : Q);
        if (Value.isEmpty())
            throw EConvertError(QStringLiteral("Библиотека запросов \"%1\", строка %2: у запроса нет "
                                               "идентификатора (элемента ID с целым числом).")
                                    .arg(FileName)
                                    .arg(Line));
        int ID = 0;
        try {
            ID = StrToIntStrict(Value);
        } catch (const EConvertError&) {
            throw EConvertError(QStringLiteral("Библиотека запросов \"%1\", строка %2: идентификатор "
                                               "запроса '%3' не является допустимым целым числом.")
                                    .arg(FileName)
                                    .arg(Line)
                                    .arg(Value));
        }
        if (!Lines.contains(ID))
            Order << ID;
        Lines[ID] << Line;
    }
    for (int ID : Order)
        if (Lines[ID].size() > 1)
            throw EConvertError(QStringLiteral("Библиотека запросов \"%1\", строки %2: идентификатор "
                                               "запроса %3 повторяется; у каждого запроса должен быть "
                                               "свой идентификатор.")
                                    .arg(FileName, LinesText(Lines[ID]))
                                    .arg(ID));
}

} // namespace

QString QueryLibraryFileName() {
    return ResolveSettingsFolder(QStringLiteral("library.ini")) + QStringLiteral("library.ini");
}

void CreateEmptyLibrary(const QString& FileName) {
    // The result is a valid library with no queries: it passes the checks of Load, and Count is
    // then 0.
    WriteFile(FileName, QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<QueryLibrary>\n"
                                          "</QueryLibrary>\n"));
}

// Answers the message for the first character that cannot be stored, or an empty string when both
// fields can be. The name is checked before the text. A vertical tab (0xB) is refused and shown in
// decimal, as code 11.
QString QueryUnstorable(const QString& Name, const QString& Text) {
    for (const auto& [Field, Value] : {std::pair{"Наименование запроса", &Name}, {"Текст запроса", &Text}}) {
        for (qsizetype i = 0; i < Value->size(); ++i) {
            uint C = Value->at(i).unicode();
            // A pair makes one character; a half alone stays a surrogate, which no range below holds
            // (toUcs4 would hide it as U+FFFD).
            if (QChar::isHighSurrogate(C) && i + 1 < Value->size() && Value->at(i + 1).isLowSurrogate()) {
                // D83D followed by DE00 gives 0x1F600, which is in the last range below. The extra
                // step of i keeps the low half from being tested again as a lone surrogate.
                C = QChar::surrogateToUcs4(Value->at(i), Value->at(i + 1));
                ++i;
            }
            // XML 1.0 holds tabs, line breaks and the characters from the blank on, but no other
            // control character, no lone surrogate and neither U+FFFE nor U+FFFF.
            const bool Held = C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
                              (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
            if (!Held)
                return QStringLiteral("Запрос не сохранен: в поле \"%1\" символ с кодом %2, которого файл "
                                      "библиотеки запросов хранить не может. Удалите его.")
                    .arg(QString::fromUtf8(Field))
                    .arg(C);
        }
    }
    return {};
}

// " True " counts as true; "1", "yes" and an empty or absent value count as false.
bool ReadsAsTrue(const QString& Text) {
    return Text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

struct TQueryLibraryFile::TImpl {
    struct TFree {
        void operator()(xmlDocPtr D) const { xmlFreeDoc(D); }
    };
    // Owns the whole tree, including the nodes Queries points into. Those pointers are usable only
    // while this document lives and the nodes stay in it, so both are emptied together.
    std::unique_ptr<xmlDoc, TFree> Doc;
    std::vector<xmlNodePtr> Queries;

    xmlNodePtr Root() const { return Doc ? xmlDocGetRootElement(Doc.get()) : nullptr; }
    // Must run again after a query element is added, freed or moved, because positions everywhere
    // in this class are indexes into Queries. Children of the root with another name are left in
    // the document but get no position.
    void Collect() {
        Queries.clear();
        for (xmlNodePtr N = Root() ? Root()->children : nullptr; N; N = N->next)
            if (IsElement(N, QueryName))
                Queries.push_back(N);
    }
};

TQueryLibraryFile::TQueryLibraryFile(QString FileName) : FFileName(std::move(FileName)), FImpl(new TImpl) {}

TQueryLibraryFile::~TQueryLibraryFile() = default;

void TQueryLibraryFile::Open() {
    // The old copy is dropped before the load, so a failed Open leaves the library inactive with
    // no queries, yet FImpl still points at an empty object and Active and Count keep working.
    FImpl->Doc.reset();
    FImpl->Queries.clear();
    FImpl = Load(FFileName);
}

// Builds a separate copy and does not touch the current one; on an exception the partly built copy
// is freed and the caller's state stays as it was.
std::unique_ptr<TQueryLibraryFile::TImpl> TQueryLibraryFile::Load(const QString& FFileName) {
    auto Loaded = std::make_unique<TImpl>();
    QFile F(FFileName);
    if (!F.open(QIODevice::ReadOnly))
        throw EInOutError(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(FFileName, F.errorString()));
    const QByteArray Bytes = F.readAll();
    if (Bytes.trimmed().isEmpty())
        RaiseNoLibrary(FFileName, QStringLiteral("файл пуст"));
    // The parser would name the first byte it cannot take in English; the line is what the user
    // needs, and the encoding the file must be in.
    if (const int Line = FirstLineNotUtf8(Bytes))
        RaiseNoLibrary(FFileName, QStringLiteral("строка %1 записана не в кодировке UTF-8").arg(Line));
    std::unique_ptr<xmlDoc, TImpl::TFree> Doc;
    try {
        // Ownership passes to a pointer with this file's own deleter, so an exception from the
        // checks below still frees the document.
        Doc.reset(SafeXml::ParseMemory(Bytes, FFileName, SafeXml::DropBlanks, "UTF-8").release());
    } catch (const SafeXml::EXmlError& E) {
        // A declared DTD or a file too large says so; any other fault is no library.
        if (E.Kind() != SafeXml::EXmlError::Malformed)
            throw;
        RaiseNoLibrary(FFileName, E.Line() > 0 ? QStringLiteral("ошибка разбора XML в строке %1 (%2)")
                                                     .arg(E.Line())
                                                     .arg(E.ParserText().trimmed())
                                               : QStringLiteral("ошибка разбора XML (%1)").arg(E.ParserText().trimmed()));
    }
    const xmlNodePtr Root = Doc ? xmlDocGetRootElement(Doc.get()) : nullptr;
    if (!IsElement(Root, RootName))
        RaiseNoLibrary(FFileName, Root ? QStringLiteral("в строке %1 корневой элемент %2")
                                             .arg(LineOf(Root))
                                             .arg(QString::fromUtf8(reinterpret_cast<const char*>(Root->name)))
                                       : QStringLiteral("в нем нет корневого элемента"));
    Loaded->Doc = std::move(Doc);
    Loaded->Collect();
    // From here on the ID of a loaded query is known to be an integer, which lets IDOf convert it
    // without handling a failure.
    CheckIDs(FFileName, Loaded->Queries);
    DropBlankText(Root);
    for (const xmlNodePtr Q : Loaded->Queries)
        DropBlankText(Q);
    return Loaded;
}

void TQueryLibraryFile::Close() {
    FImpl->Doc.reset();
    FImpl->Queries.clear();
}

// Apply edits the fresh copy and answers whether there is something to write. It must look its
// queries up in the copy it is given: nodes and positions of the old copy do not belong to it.
void TQueryLibraryFile::Change(const std::function<bool(TImpl& Current)>& Apply) {
    if (!Active())
        throw ETerravox(QStringLiteral("Библиотека запросов не загружена"));
    // Held until the function returns, so reading, editing and writing form one step for writers
    // that take the same lock.
    const TFileWriteLock Lock(FFileName);
    // If the file was deleted after it was opened, the edit starts from an empty library, not from
    // the queries still in memory.
    if (!QFile::exists(FFileName))
        CreateEmptyLibrary(FFileName);
    std::unique_ptr<TImpl> Current = Load(FFileName);
    if (Apply(*Current)) {
        xmlChar* Buffer = nullptr;
        int Size = 0;
        xmlDocDumpFormatMemoryEnc(Current->Doc.get(), &Buffer, &Size, "UTF-8", 1);
        // QByteArray copies the bytes, so the buffer libxml2 allocated can be freed before the
        // file is written.
        const QByteArray Bytes(reinterpret_cast<const char*>(Buffer), Size);
        xmlFree(Buffer);
        WriteFile(FFileName, Bytes);
    }
    // Reached also when Apply answered false, so changes made to the file elsewhere show up after
    // an edit that did nothing. If loading, applying or writing throws, the old copy stays
    // current.
    FImpl = std::move(Current);
}

void TQueryLibraryFile::Reload() {
    Close();
    Open();
}

bool TQueryLibraryFile::Active() const {
    return bool(FImpl->Doc);
}

int TQueryLibraryFile::Count() const {
    return int(FImpl->Queries.size());
}

int TQueryLibraryFile::ID(int Index) const {
    // at throws std::out_of_range for a position outside the list; a negative one turns into a
    // huge size_t and is caught the same way.
    return IDOf(FImpl->Queries.at(size_t(Index)));
}

QString TQueryLibraryFile::Name(int Index) const {
    return ChildText(FImpl->Queries.at(size_t(Index)), "Name");
}

TQueryRecord TQueryLibraryFile::Query(int Index) const {
    const xmlNodePtr Q = FImpl->Queries.at(size_t(Index));
    TQueryRecord R;
    R.ID = ID(Index);
    R.Name = ChildText(Q, "Name");
    R.Text = ChildText(Q, "Text");
    R.Browse = ReadsAsTrue(ChildText(Q, "Browse"));
    return R;
}

int TQueryLibraryFile::IndexOfID(int AID) const {
    return IndexIn(*FImpl, AID);
}

int TQueryLibraryFile::IndexIn(const TImpl& Library, int AID) {
    for (size_t i = 0; i < Library.Queries.size(); ++i)
        if (IDOf(Library.Queries[i]) == AID)
            return int(i);
    // IDs may be negative but positions may not, so -1 is free to mean that no query has this ID.
    return -1;
}

int TQueryLibraryFile::IDOf(xmlNode* Query) {
    return StrToIntStrict(ChildText(Query, "ID").trimmed());
}

int TQueryLibraryFile::NextIDIn(const TImpl& Library) {
    // Starts at 0, so an empty library and one holding only negative IDs both pass 0 on as the
    // highest.
    int Max = 0;
    for (const xmlNodePtr Q : Library.Queries)
        Max = std::max(Max, IDOf(Q));
    const std::optional<int> Next = NextFreeIdentifier(Max, [&] {
        QList<int> Taken;
        for (const xmlNodePtr Q : Library.Queries)
            Taken << IDOf(Q);
        return Taken;
    });
    if (!Next)
        throw ETerravox(QStringLiteral("Запрос не добавлен: в библиотеке запросов не осталось свободного идентификатора."));
    return *Next;
}

// Worked out from the copy in memory. Add computes its own ID from the file as it is at that
// moment, so the two can differ.
int TQueryLibraryFile::NextID() const {
    return NextIDIn(*FImpl);
}

namespace {

// The query's elements in their order, with the texts given.
void SetQuery(xmlNodePtr Q, int ID, const QString& Name, const QString& Text, bool Browse) {
    // On a new element SetChildText appends, so the order of these calls is the order of the
    // children in the file.
    SetChildText(Q, "ID", QString::number(ID));
    SetChildText(Q, "Name", Name);
    SetChildText(Q, "Text", CrLf(Text));
    SetChildText(Q, "Browse", Browse ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

int TQueryLibraryFile::Add(const QString& AName, const QString& AText, bool ABrowse) {
    if (!Active())
        throw ETerravox(QStringLiteral("Библиотека запросов не загружена"));
    if (const QString Why = QueryUnstorable(AName, AText); !Why.isEmpty())
        throw ETerravox(Why);
    int NewID = 0;
    Change([&](TImpl& Current) {
        // The ID is chosen inside the locked change and from the fresh copy, so a query another
        // program has added since the last load is counted too.
        NewID = NextIDIn(Current);
        SetQuery(xmlNewChild(Current.Root(), nullptr, BAD_CAST QueryName, nullptr), NewID, AName, AText, ABrowse);
        // The fresh copy becomes the current one, and without this its list would lack the new
        // query until the next load.
        Current.Collect();
        return true;
    });
    return NewID;
}

int TQueryLibraryFile::Update(int AID, const QString& AName, const QString& AText, bool ABrowse) {
    if (const QString Why = QueryUnstorable(AName, AText); !Why.isEmpty())
        throw ETerravox(Why);
    // The answer is the ID the text was stored under. It may differ from AID when the query was
    // gone, so callers should select by the returned value.
    int SavedID = AID;
    Change([&](TImpl& Current) {
        if (const int Index = IndexIn(Current, AID); Index >= 0) {
            const xmlNodePtr Q = Current.Queries.at(size_t(Index));
            // An existing query keeps its place, its ID and any child elements beyond these three.
            SetChildText(Q, "Name", AName);
            SetChildText(Q, "Text", CrLf(AText));
            SetChildText(Q, "Browse", ABrowse ? QStringLiteral("true") : QStringLiteral("false"));
            return true;
        }
        // Deleted from the file by another program while it was being edited here: what was typed
        // is kept, as a query at the end.
        SavedID = NextIDIn(Current);
        SetQuery(xmlNewChild(Current.Root(), nullptr, BAD_CAST QueryName, nullptr), SavedID, AName, AText, ABrowse);
        Current.Collect();
        return true;
    });
    return SavedID;
}

void TQueryLibraryFile::Remove(const QList<int>& IDs) {
    Change([&](TImpl& Current) {
        bool Removed = false;
        for (const int ID : IDs) {
            // Looked up anew for each ID, since a removal shifts the positions behind it. An ID no
            // longer in the file is skipped, and if none is found nothing is written.
            const int Index = IndexIn(Current, ID);
            if (Index < 0)
                continue;
            const xmlNodePtr Q = Current.Queries.at(size_t(Index));
            xmlUnlinkNode(Q);
            xmlFreeNode(Q);
            // Drops the pointer to the node just freed; the next lookup would otherwise read it.
            Current.Collect();
            Removed = true;
        }
        return Removed;
    });
}

// Moves the queries up by N places, or down when N is negative, and answers their new positions in
// ascending order. The answer is empty when nothing was moved.
QList<int> TQueryLibraryFile::Move(const QList<int>& IDs, int N) {
    QList<int> Moved;
    Change([&](TImpl& Current) {
        QList<int> Rows;
        for (const int ID : IDs)
            if (const int Index = IndexIn(Current, ID); Index >= 0)
                Rows << Index;
        std::sort(Rows.begin(), Rows.end());
        const int Count = int(Current.Queries.size());
        // The block moves as a whole or not at all. With 5 queries and rows 3 and 4, N = -1 would
        // need position 5, so the move is refused.
        if (Rows.isEmpty() || N == 0 || Rows.first() - N < 0 || Rows.last() - N >= Count)
            return false;
        // The row furthest in the direction of travel goes first, so the rows still waiting keep
        // their positions. Moving B and C of A B C D E down by one takes row 2, giving A B D C E,
        // then row 1, giving A D B C E. Starting with row 1 would leave C at that position, and
        // the second step would move B again.
        if (N < 0)
            std::reverse(Rows.begin(), Rows.end());
        // Each selected query in turn goes N places; the others keep their order.
        for (const int Row : Rows) {
            const xmlNodePtr Node = Current.Queries.at(size_t(Row));
            // Fetched before the node is unlinked, while both positions still refer to the same
            // order. Going up the node lands before the target and going down after it, so it ends
            // at exactly Row - N.
            const xmlNodePtr Target = Current.Queries.at(size_t(Row - N));
            xmlUnlinkNode(Node);
            if (N > 0)
                xmlAddPrevSibling(Target, Node);
            else
                xmlAddNextSibling(Target, Node);
            Current.Collect();
            Moved << Row - N;
        }
        // A downward move collects the positions from the last to the first, 3 and 2 in the
        // example above; sorting gives 2 and 3.
        std::sort(Moved.begin(), Moved.end());
        return true;
    });
    return Moved;
}
