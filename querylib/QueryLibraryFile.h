#pragma once
// The query library file "library.ini": despite its name an XML document in UTF-8, root
// QueryLibrary, one Query element per query with ID, Name, Text (CR LF lines) and Browse. The
// document stays loaded between listings. Another program (or a person) may change the file
// meanwhile: each change is made on the file as it is then, under the lock beside it (read again,
// changed, written indented), so both keep their change; the document loaded is then the file's.

#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct _xmlNode;
typedef struct _xmlNode xmlNode;

struct TQueryRecord {
    int ID = 0;
    QString Name;
    QString Text;
    bool Browse = false;
};

// "library.ini" in the settings folder.
QString QueryLibraryFileName();

// The empty library: the declaration, "<QueryLibrary>" and "</QueryLibrary>" on three lines.
// Raises EInOutError when the file cannot be written.
void CreateEmptyLibrary(const QString& FileName);

// "true" (any letter case, blanks around ignored) reads as true; anything else, missing or
// empty included, as false.
bool ReadsAsTrue(const QString& Text);

// Why the library file cannot keep a query's name or text as given (a character XML does not
// hold, which would make the whole file unreadable), naming the field and the character; empty
// when it can.
QString QueryUnstorable(const QString& Name, const QString& Text);

class TQueryLibraryFile {
public:
    explicit TQueryLibraryFile(QString FileName = QueryLibraryFileName());
    ~TQueryLibraryFile();
    TQueryLibraryFile(const TQueryLibraryFile&) = delete;
    TQueryLibraryFile& operator=(const TQueryLibraryFile&) = delete;

    const QString& FileName() const { return FFileName; }

    // Loads the file. Raises EInOutError when it cannot be read and EConvertError, naming the line,
    // when it is no query library (not UTF-8 XML under QueryLibrary) or a query's ID is no integer
    // or is another query's too; the document is then not loaded and nothing is written back.
    void Open();
    // Unloads the document; the changes are in the file already.
    void Close();
    // Close, then Open.
    void Reload();
    bool Active() const;

    // The Query elements in document order.
    int Count() const;
    // Raises EConvertError when the element's ID is not an integer.
    int ID(int Index) const;
    QString Name(int Index) const;
    TQueryRecord Query(int Index) const;
    // Position of the element with this ID; -1 when none. Raises EConvertError as ID does.
    int IndexOfID(int AID) const;
    // The highest ID plus one, 1 in an empty library; past the largest integer, the lowest
    // positive ID no query has. Raises ETerravox when no ID is left.
    int NextID() const;

    // The changes below are made on the file as it is now, each written at once (EInOutError when
    // that fails: the file and the document loaded stay as they were), and the document loaded
    // becomes the file's. They need a loaded document (ETerravox otherwise).

    // A new Query element at the end with the next ID of the file; answers that ID. Add and Update
    // raise ETerravox with QueryUnstorable's words and change nothing when the file cannot keep
    // them.
    int Add(const QString& AName, const QString& AText, bool ABrowse);
    // The query AID takes the texts given; a query deleted from the file meanwhile is added again
    // at the end. Answers the query's ID.
    int Update(int AID, const QString& AName, const QString& AText, bool ABrowse);
    // Removes the queries of these IDs that the file still has.
    void Remove(const QList<int>& IDs);
    // The queries of these IDs go N places up (N < 0: down), one after the other, the others
    // keeping their order; nothing moves when one of them would leave the list. Answers their new
    // positions, empty when nothing moved.
    QList<int> Move(const QList<int>& IDs, int N);

private:
    struct TImpl;
    // Reads and checks the file (raising as Open does).
    static std::unique_ptr<TImpl> Load(const QString& FileName);
    // Under the lock beside the file: reads it as it is, applies Apply and, when Apply answers
    // true, writes the result; the result becomes the loaded document.
    void Change(const std::function<bool(TImpl& Current)>& Apply);
    static int IndexIn(const TImpl& Library, int AID);
    static int IDOf(xmlNode* Query);
    static int NextIDIn(const TImpl& Library);

    QString FFileName;
    std::unique_ptr<TImpl> FImpl;
};
