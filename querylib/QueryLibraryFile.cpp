#include "QueryLibraryFile.h"

#include "core/Errors.h"
#include "core/SafeFile.h"
#include "core/SettingsFile.h"
#include "gislink/MapBasicText.h"
#include "platform/xml/SafeXml.h"

#include <QFile>

#include <libxml/tree.h>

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

} // namespace

QString QueryLibraryFileName() {
    return ResolveSettingsFolder(QStringLiteral("library.ini")) + QStringLiteral("library.ini");
}

void CreateEmptyLibrary(const QString& FileName) {
    WriteFile(FileName, QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<QueryLibrary>\n"
                                          "</QueryLibrary>\n"));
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
    std::unique_ptr<xmlDoc, TImpl::TFree> Doc;
    try {
        Doc.reset(SafeXml::ParseMemory(Bytes, FFileName, SafeXml::DropBlanks, "UTF-8").release());
    } catch (const SafeXml::EXmlError& E) {
        // A declared DTD or a file too large says so; any other fault is no library.
        if (E.Kind() != SafeXml::EXmlError::Malformed)
            throw;
    }
    const xmlNodePtr Root = Doc ? xmlDocGetRootElement(Doc.get()) : nullptr;
    if (!IsElement(Root, RootName))
        throw EConvertError(QStringLiteral("Файл \"%1\" не является библиотекой запросов").arg(FFileName));
    FImpl->Doc = std::move(Doc);
    FImpl->Collect();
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
    for (int i = 0; i < Count(); ++i)
        Max = std::max(Max, ID(i));
    return Max + 1;
}

int TQueryLibraryFile::Add(const QString& AName, const QString& AText, bool ABrowse) {
    if (!Active())
        throw ETerravox(QStringLiteral("Библиотека запросов не загружена"));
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
