#include "QueryLibraryFile.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SafeFile.h"
#include "core/SettingsFile.h"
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

bool IsElement(xmlNodePtr N, const char* Name) {
    return N && N->type == XML_ELEMENT_NODE && xmlStrcmp(N->name, BAD_CAST Name) == 0;
}

xmlNodePtr Child(xmlNodePtr Parent, const char* Name) {
    for (xmlNodePtr N = Parent ? Parent->children : nullptr; N; N = N->next)
        if (IsElement(N, Name))
            return N;
    return nullptr;
}

QString Text(xmlNodePtr Node) {
    if (!Node)
        return {};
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
    T.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    T.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    T.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return T;
}

// Blank text between the elements of Parent: the indentation the document is written with
// replaces it, and libxml2 indents only elements that hold no text.
void DropBlankText(xmlNodePtr Parent) {
    for (xmlNodePtr N = Parent->children; N;) {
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
    throw EConvertError(QStringLiteral("Файл \"%1\" не является библиотекой запросов: %2. Ожидается "
                                       "XML-документ в кодировке UTF-8 с корневым элементом QueryLibrary.")
                            .arg(FileName, Cause));
}

// Where a refusal points at an element of the file.
int LineOf(xmlNodePtr Node) {
    return Node ? int(xmlGetLineNo(Node)) : 0;
}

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
    QList<int> Order;
    for (const xmlNodePtr Q : Queries) {
        const xmlNodePtr IDNode = Child(Q, "ID");
        const QString Value = Text(IDNode).trimmed();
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
    WriteFile(FileName, QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<QueryLibrary>\n"
                                          "</QueryLibrary>\n"));
}

QString QueryUnstorable(const QString& Name, const QString& Text) {
    for (const auto& [Field, Value] : {std::pair{"Наименование запроса", &Name}, {"Текст запроса", &Text}}) {
        for (qsizetype i = 0; i < Value->size(); ++i) {
            uint C = Value->at(i).unicode();
            // A pair makes one character; a half alone stays a surrogate, which no range below holds
            // (toUcs4 would hide it as U+FFFD).
            if (QChar::isHighSurrogate(C) && i + 1 < Value->size() && Value->at(i + 1).isLowSurrogate()) {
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

bool ReadsAsTrue(const QString& Text) {
    return Text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

struct TQueryLibraryFile::TImpl {
    struct TFree {
        void operator()(xmlDocPtr D) const { xmlFreeDoc(D); }
    };
    std::unique_ptr<xmlDoc, TFree> Doc;
    std::vector<xmlNodePtr> Queries;

    xmlNodePtr Root() const { return Doc ? xmlDocGetRootElement(Doc.get()) : nullptr; }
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
    FImpl->Doc.reset();
    FImpl->Queries.clear();
    FModified = false;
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
    FImpl->Doc = std::move(Doc);
    FImpl->Collect();
    try {
        CheckIDs(FFileName, FImpl->Queries);
    } catch (...) {
        FImpl->Doc.reset();
        FImpl->Queries.clear();
        throw;
    }
    DropBlankText(Root);
    for (const xmlNodePtr Q : FImpl->Queries)
        DropBlankText(Q);
}

void TQueryLibraryFile::Close() {
    if (!FImpl->Doc)
        return;
    if (FModified) {
        xmlChar* Buffer = nullptr;
        int Size = 0;
        xmlDocDumpFormatMemoryEnc(FImpl->Doc.get(), &Buffer, &Size, "UTF-8", 1);
        const QByteArray Bytes(reinterpret_cast<const char*>(Buffer), Size);
        xmlFree(Buffer);
        WriteFile(FFileName, Bytes);
    }
    FModified = false;
    FImpl->Doc.reset();
    FImpl->Queries.clear();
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
    return StrToIntStrict(ChildText(FImpl->Queries.at(size_t(Index)), "ID").trimmed());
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
    for (int i = 0; i < Count(); ++i)
        if (ID(i) == AID)
            return i;
    return -1;
}

int TQueryLibraryFile::NextID() const {
    int Max = 0;
    QSet<int> Taken;
    for (int i = 0; i < Count(); ++i) {
        Taken.insert(ID(i));
        Max = std::max(Max, ID(i));
    }
    if (Max < std::numeric_limits<int>::max())
        return Max + 1;
    // Above the largest integer there is none: the lowest one free, never a wrapped negative one.
    for (int Free = 1; Free < std::numeric_limits<int>::max(); ++Free)
        if (!Taken.contains(Free))
            return Free;
    throw ETerravox(QStringLiteral("Запрос не добавлен: в библиотеке запросов не осталось свободного идентификатора."));
}

int TQueryLibraryFile::Add(const QString& AName, const QString& AText, bool ABrowse) {
    if (!Active())
        throw ETerravox(QStringLiteral("Библиотека запросов не загружена"));
    if (const QString Why = QueryUnstorable(AName, AText); !Why.isEmpty())
        throw ETerravox(Why);
    const int NewID = NextID();
    const xmlNodePtr Q = xmlNewChild(FImpl->Root(), nullptr, BAD_CAST QueryName, nullptr);
    SetChildText(Q, "ID", QString::number(NewID));
    SetChildText(Q, "Name", AName);
    SetChildText(Q, "Text", CrLf(AText));
    SetChildText(Q, "Browse", ABrowse ? QStringLiteral("true") : QStringLiteral("false"));
    FImpl->Collect();
    FModified = true;
    return NewID;
}

void TQueryLibraryFile::Update(int Index, const QString& AName, const QString& AText, bool ABrowse) {
    if (const QString Why = QueryUnstorable(AName, AText); !Why.isEmpty())
        throw ETerravox(Why);
    const xmlNodePtr Q = FImpl->Queries.at(size_t(Index));
    SetChildText(Q, "Name", AName);
    SetChildText(Q, "Text", CrLf(AText));
    SetChildText(Q, "Browse", ABrowse ? QStringLiteral("true") : QStringLiteral("false"));
    FModified = true;
}

void TQueryLibraryFile::Remove(int Index) {
    const xmlNodePtr Q = FImpl->Queries.at(size_t(Index));
    xmlUnlinkNode(Q);
    xmlFreeNode(Q);
    FImpl->Collect();
    FModified = true;
}

void TQueryLibraryFile::Move(int From, int To) {
    auto& Q = FImpl->Queries;
    if (From == To)
        return;
    const xmlNodePtr Node = Q.at(size_t(From));
    const xmlNodePtr Target = Q.at(size_t(To));
    xmlUnlinkNode(Node);
    if (To < From)
        xmlAddPrevSibling(Target, Node);
    else
        xmlAddNextSibling(Target, Node);
    FImpl->Collect();
    FModified = true;
}
