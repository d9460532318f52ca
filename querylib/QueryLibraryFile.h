#pragma once
// The query library file "library.ini": despite its name an XML document in UTF-8, root
// QueryLibrary, one Query element per query with ID, Name, Text (CR LF lines) and Browse. The
// document stays loaded between listings; Close writes it back, indented, when it changed.

#include <QList>
#include <QString>

#include <memory>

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
    // Writes pending changes (EInOutError when that fails, the changes stay pending) and
    // unloads the document.
    void Close();
    // Close, then Open.
    void Reload();
    bool Active() const;
    bool Modified() const { return FModified; }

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

    // A new Query element at the end with the next ID; answers that ID. Add and Update raise
    // ETerravox with QueryUnstorable's words and change nothing when the file cannot keep them.
    int Add(const QString& AName, const QString& AText, bool ABrowse);
    void Update(int Index, const QString& AName, const QString& AText, bool ABrowse);
    void Remove(int Index);
    // The element at From goes to position To, the others keep their order.
    void Move(int From, int To);

private:
    struct TImpl;
    QString FFileName;
    std::unique_ptr<TImpl> FImpl;
    bool FModified = false;
};
