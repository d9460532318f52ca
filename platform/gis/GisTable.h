#pragma once
// Tables of the GIS engine: base tables with typed columns and rows, and query tables that are
// live views of base rows.

#include "GisValue.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class GisTableFilesLock; // GisFilesLock.cpp

// The GIS's column type codes (ColumnInfo(t, c, 3)).
enum class GisColumnType {
    Char = 1,
    Decimal = 2,
    Integer = 3,
    SmallInt = 4,
    Date = 5,
    Logical = 6,
    Float = 8
};

struct GisColumn {
    QString name;
    GisColumnType type = GisColumnType::Char;
    int width = 0;    // Char(n), Decimal(w, d)
    int decimals = 0; // Decimal(w, d)

    // "Char(254)", "Decimal(12,2)", "Integer", "SmallInt", "Float", "Date", "Logical".
    QString TypeClause() const;
    // The value this column stores for v in a table of the charset: the value as given, or
    // EGisRefused naming it when the column cannot hold it so (a text longer than the column or
    // with a character the charset lacks, a fraction in a whole number, more decimal places than
    // kept, a number out of range, a text that is no value of the type). Nothing is cut or rounded.
    GisValue Coerce(const GisValue& v, const QString& charset) const;
};

// Why a text cannot go as it is into a Char(width) column of a table in the charset (width 0: of
// any length): a character the charset lacks, or more bytes in the charset than the column holds
// (a character a byte, or its UTF-8 bytes for "Neutral"); empty when it can.
QString GisTextFault(const QString& text, int width, const QString& charset);

// Refuses, naming the value, column, table and record, the first text of the table a file in the
// charset could not hold as it is (every Char value, rows as they are now).
class GisTable;
void GisCheckTextsFor(const GisTable& table, const QString& charset);

class GisTokenStream;

// A column definition of Create Table and Alter Table: "Name Char(40)", "Area Decimal(12,2)",
// "N Integer", … Refuses a bad name, an unknown type or a size the GIS does not take. Char(255) is
// taken as the widest text column the files hold, Char(254).
GisColumn GisParseColumnDefinition(GisTokenStream& tokens);

// One stored value. Values are coerced to their column's type before they are stored, so the
// column tells the kind: a Char keeps its text, every other type its number in `n` (a Float's
// bits, an Integer, a Logical 0/1, a Date's Julian day). A quarter of a GisValue's size.
struct GisCell {
    QString s;
    qint64 n = 0;
};

// A row's values in one block: each column's in its place among its kind (GisTable's slots), a
// number in 8 bytes, then the texts; and what the row places on the map, in the block's head: a
// plain point (nothing but its node and its symbol) as its node and its symbol's reference in its
// table's list, which a layer of points would otherwise hold as a whole object per row, or any
// other object. A point whose node is, to the bit, the row's first two numbers (a layer's X and Y)
// is kept as a mark in the head, not as a second copy of them; a row without an object keeps no
// room for one. Copies of a row (the rows as of the last commit) share the block until one of them
// changes; a deleted row has none.
class GisRowValues {
public:
    // What a block's head holds besides the node: no object, a whole object, or else a plain point
    // whose symbol is this reference (GisTable's list, up to kMaxSymbol), with kAtNumbers when its
    // node is the first two numbers.
    static constexpr quint16 kNoObject = 0, kObject = 0xffff, kAtNumbers = 0x8000, kMaxSymbol = 0x7ffe;

    GisRowValues() = default;
    // place: with room for an object (a null whole object until one is set), else none.
    GisRowValues(int numbers, int texts, bool place = false);
    GisRowValues(const GisRowValues& other) : FBlock(other.FBlock) {
        // A block shared by as many copies as its count holds is copied instead.
        if (FBlock && FBlock->refs.fetch_add(1, std::memory_order_relaxed) >= kMaxRefs) {
            FBlock->refs.fetch_sub(1, std::memory_order_relaxed);
            FBlock = CopyOf(*other.FBlock);
        }
    }
    GisRowValues(GisRowValues&& other) noexcept : FBlock(std::exchange(other.FBlock, nullptr)) {}
    GisRowValues& operator=(GisRowValues other) noexcept {
        std::swap(FBlock, other.FBlock);
        return *this;
    }
    ~GisRowValues() { Release(); }

    bool IsNull() const { return FBlock == nullptr; }
    bool IsSharedWith(const GisRowValues& other) const { return FBlock == other.FBlock; }
    qint64 Number(int slot) const { return Numbers()[slot]; }
    QString Text(int slot) const { return FBlock->texts()[slot].Get(FBlock->tags()[slot]); }
    bool TextIs(int slot, const QString& text) const {
        return FBlock->texts()[slot].View(FBlock->tags()[slot]) == QStringView(text);
    }
    bool IsPoint() const { return FBlock && FBlock->what != kNoObject && FBlock->what != kObject; }
    GisXY PointXY() const {
        if (FBlock->what & kAtNumbers)
            return {std::bit_cast<double>(Numbers()[0]), std::bit_cast<double>(Numbers()[1])};
        return FBlock->place()->xy;
    }
    // The point's symbol's reference in its table's list.
    quint16 PointSymbol() const { return FBlock->what & ~kAtNumbers; }
    // Whether the point's node is kept as the first two numbers (not a copy of its own).
    bool PointAtNumbers() const { return IsPoint() && (FBlock->what & kAtNumbers); }
    // The whole object (null for a plain point, none, or a deleted row).
    const GisObjectPtr& Object() const;

    // Changes make the block the row's own first. A point kept as the first two numbers takes a
    // node of its own before either of them changes.
    void SetNumber(int slot, qint64 n) {
        Block* b = Own();
        if (slot < 2 && (b->what & kAtNumbers) && b->what != kObject && b->numbers()[slot] != n)
            b = DetachPoint();
        b->numbers()[slot] = n;
    }
    void SetText(int slot, QString text) {
        Block* b = Own();
        b->texts()[slot].Set(b->tags()[slot], std::move(text));
    }
    // symbol: 1..kMaxSymbol.
    void SetPoint(GisXY xy, quint16 symbol);
    // A null object leaves the row none.
    void SetObject(GisObjectPtr obj);
    // A block with one more number or text (a column added), at its end.
    GisRowValues WithColumn(bool text, qint64 number, const QString& textValue) const;

    // A text of up to so many UTF-16 units (a point's number) is kept in its slot, not apart.
    static constexpr int kInlineText = 6;
    static constexpr quint16 kMaxRefs = 0xff00;

private:
    // A Char value in 12 bytes and a tag byte kept apart (after the block's texts): a short text's
    // units in place; a longer one as its QString's shared characters (their header, their count
    // and where they start in it), so that a repeated text is one text for every row; a text too
    // long for that as a QString of its own; none and an empty one apart.
    struct TextSlot {
        using Header = QTypedArrayData<char16_t>;
        enum : unsigned char { kNullTag = 0, kEmptyTag = 1, kSharedTag = 2, kOwnTag = 3, kInlineTag = 0x80 };
        unsigned char raw[12];
        static bool IsInline(unsigned char tag) { return tag & kInlineTag; }
        static int InlineSize(unsigned char tag) { return tag & 0x7f; }
        template <class T> T At(size_t offset) const {
            T v;
            std::memcpy(&v, raw + offset, sizeof v);
            return v;
        }
        Header* SharedHeader() const { return At<Header*>(0); }
        qsizetype SharedSize() const { return At<quint16>(8); }
        char16_t* SharedData() const {
            return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(SharedHeader()) + 2 * size_t(raw[10]));
        }
        QString* OwnText() const { return At<QString*>(0); }
        void Init(unsigned char& tag, QString text) {
            const qsizetype n = text.size();
            if (n == 0) {
                tag = text.isNull() ? kNullTag : kEmptyTag;
                return;
            }
            if (n <= kInlineText) {
                std::memcpy(raw, text.constData(), size_t(n) * sizeof(char16_t));
                tag = static_cast<unsigned char>(kInlineTag | n);
                return;
            }
            if (n > 0xffff) {
                QString* own = new QString(std::move(text));
                std::memcpy(raw, &own, sizeof own);
                tag = kOwnTag;
                return;
            }
            // Characters without a header of their own (a literal, raw data) or far into it are
            // copied first.
            const auto offsetOf = [](QString& t) {
                QString::DataPointer& d = t.data_ptr();
                return d.d_ptr() ? reinterpret_cast<char*>(d.data()) - reinterpret_cast<char*>(d.d_ptr())
                                 : std::ptrdiff_t(-1);
            };
            std::ptrdiff_t offset = offsetOf(text);
            if (offset < 0 || offset > 2 * 0xff || offset % 2) {
                text = QString(text.constData(), n);
                offset = offsetOf(text);
            }
            Header* h = text.data_ptr().d_ptr();
            h->ref();
            const quint16 size = quint16(n);
            std::memcpy(raw, &h, sizeof h);
            std::memcpy(raw + 8, &size, sizeof size);
            raw[10] = static_cast<unsigned char>(offset / 2);
            tag = kSharedTag;
        }
        void InitCopy(unsigned char& tag, const TextSlot& other, unsigned char otherTag) {
            tag = otherTag;
            if (otherTag == kOwnTag) {
                QString* own = new QString(*other.OwnText());
                std::memcpy(raw, &own, sizeof own);
                return;
            }
            std::memcpy(raw, other.raw, sizeof raw);
            if (tag == kSharedTag)
                SharedHeader()->ref();
        }
        void Destroy(unsigned char tag) {
            // The characters' own pointer lets them go as a QString would.
            if (tag == kSharedTag)
                QString::DataPointer(SharedHeader(), SharedData(), SharedSize());
            else if (tag == kOwnTag)
                delete OwnText();
        }
        void Set(unsigned char& tag, QString text) {
            Destroy(tag);
            Init(tag, std::move(text));
        }
        QStringView View(unsigned char tag) const {
            if (IsInline(tag))
                return QStringView(reinterpret_cast<const char16_t*>(raw), InlineSize(tag));
            switch (tag) {
            case kSharedTag:
                return QStringView(SharedData(), SharedSize());
            case kOwnTag:
                return QStringView(*OwnText());
            case kEmptyTag:
                return QStringView(u"");
            default:
                return QStringView();
            }
        }
        QString Get(unsigned char tag) const {
            switch (tag) {
            case kNullTag:
                return QString();
            case kEmptyTag:
                return QStringLiteral("");
            case kSharedTag:
                SharedHeader()->ref();
                return QString(QString::DataPointer(SharedHeader(), SharedData(), SharedSize()));
            case kOwnTag:
                return *OwnText();
            default:
                return View(tag).toString();
            }
        }
    };
    static_assert(sizeof(TextSlot) == 12 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

    // A point's node and a whole object take the same room: a block that holds either has it
    // after its values, where a change of the values' places need not look.
    union Place {
        GisXY xy;
        GisObjectPtr obj;
        Place() : xy() {}
        ~Place() {}
    };
    static bool HasPlace(quint16 what) {
        return what == kObject || (what != kNoObject && !(what & kAtNumbers));
    }
    // The head and the values, to the place's alignment.
    static size_t ValueBytes(int numbers, int texts) {
        return (sizeof(Block) + sizeof(qint64) * size_t(numbers) + (sizeof(TextSlot) + 1) * size_t(texts) + 7) / 8 * 8;
    }
    struct alignas(8) Block {
        std::atomic<quint16> refs{1};
        quint16 nNumbers = 0, nTexts = 0;
        quint16 what = kNoObject;
        qint64* numbers() { return reinterpret_cast<qint64*>(this + 1); }
        TextSlot* texts() { return reinterpret_cast<TextSlot*>(numbers() + nNumbers); }
        unsigned char* tags() { return reinterpret_cast<unsigned char*>(texts() + nTexts); }
        // Fixed when the block is made: whether the place follows the values.
        bool placed() const { return HasPlace(what); }
        Place* place() { return reinterpret_cast<Place*>(reinterpret_cast<char*>(this) + ValueBytes(nNumbers, nTexts)); }
        const Place* place() const { return const_cast<Block*>(this)->place(); }
        size_t Bytes() const { return BlockBytes(nNumbers, nTexts, placed()); }
    };
    static_assert(sizeof(Block) == 8 && sizeof(Place) == 16 && alignof(TextSlot) <= alignof(qint64));
    static_assert(sizeof(GisObjectPtr) == sizeof(GisXY));
    static size_t BlockBytes(int numbers, int texts, bool place) {
        return ValueBytes(numbers, texts) + (place ? sizeof(Place) : 0);
    }
    const qint64* Numbers() const { return FBlock->numbers(); }
    // Texts null, or left for the caller to make (nullTexts false); what as given, its place a
    // null node.
    static Block* NewBlock(int numbers, int texts, quint16 what, bool nullTexts = true);
    static Block* CopyOf(Block& from);
    Block* Own();
    // The row's own block with room for an object or without, its values kept and no object in it.
    Block* Reshaped(bool place);
    // A point kept as the first two numbers given a node of its own, the same.
    Block* DetachPoint();
    void Release();
    Block* FBlock = nullptr;
};

// A row is its block: the object is kept in it too.
struct GisRow {
    GisRowValues values; // null: the row is deleted
    bool Deleted() const { return values.IsNull(); }
};
Q_DECLARE_TYPEINFO(GisRow, Q_RELOCATABLE_TYPE);

class GisTable {
public:
    // A base table (file-backed or not).
    static std::unique_ptr<GisTable> MakeBase(const QString& name, QVector<GisColumn> columns);
    // A query table that views base rows by their RowIDs (base must be a base table).
    static std::unique_ptr<GisTable> MakeView(const QString& name, GisTable* base, QVector<int> baseRowIds);

    QString name;

    bool IsView() const { return FBase != nullptr; }
    // Query tables are views and tables made by a select with grouping or a column list.
    bool isQuery = false;
    GisTable* Base() { return FBase ? FBase : this; }
    const GisTable* Base() const { return FBase ? FBase : this; }

    const QVector<GisColumn>& Columns() const { return Base()->FColumns; }
    // Case-insensitive; also "COLn" (1-based). -1 when there is none.
    int ColumnIndex(const QString& columnName) const;
    // Base tables only: adds a column (Alter Table), every row gets a null of its type.
    void AddColumn(const GisColumn& column);

    // Rows by 1-based position: the RowID in a base table, the position in a view.
    int RowCount() const;          // base: every slot, deleted ones included; view: its references
    int LiveRowCount() const;      // rows not deleted
    bool IsDeleted(int pos) const; // also true for a position out of range
    int BaseRowID(int pos) const;
    GisValue Value(int pos, int column) const;
    GisObjectPtr Object(int pos) const;
    // The symbol of the row's object (none without an object), read without making the object.
    GisSharedStyle<GisSymbol> ObjectSymbol(int pos) const;
    // Edits reach the base row through a view; each refuses a deleted or missing row.
    void SetValue(int pos, int column, const GisValue& v);
    void SetObject(int pos, GisObjectPtr obj);
    // As SetObject with a plain point of that node and symbol, without the object made: a layer's
    // points are set by the hundred thousand.
    void SetPoint(int pos, GisXY xy, const GisSharedStyle<GisSymbol>& symbol);
    void DeleteRow(int pos);
    // Base tables (views refuse): appends a row, returns its RowID.
    int InsertRow(const QVector<GisValue>& values, GisObjectPtr obj);
    int InsertRowValues(std::span<const GisValue> values, GisObjectPtr obj);
    // As InsertRowValues, with one cell per column already made by CellOf from values coerced to
    // their column's type: nothing is converted again. The texts are taken out of the cells, which
    // a caller may fill again for its next row.
    int InsertRowCells(QVector<GisCell>& cells, GisObjectPtr obj);
    // As InsertRowCells with a point of that node and symbol (none: a null one) and nothing else,
    // without the object made: a layer's points read from its file come by the hundred thousand.
    int InsertRowPoint(QVector<GisCell>& cells, GisXY xy, const GisSharedStyle<GisSymbol>& symbol);
    // The cell a value takes in a column of this type; coerced by the column before.
    static GisCell CellOf(const GisColumn& column, const GisValue& coerced);
    // Changes whenever the columns do (and differs between tables), so what was learnt of the
    // columns may be used again while it stays.
    quint64 ColumnsVersion() const { return Base()->FColumnsVersion; }
    // Views: the base RowIDs they show.
    const QVector<int>& ViewRowIDs() const { return FViewRows; }
    // Whether "=" between the column's values and `key` is answered from an index: a text in a Char
    // column (letter case ignored), a number in a Float, Decimal, Integer or SmallInt column.
    bool IsKeyable(int column, const GisValue& key) const;
    // Base tables: the RowIDs (ascending) whose values in the columns may all equal their keys as
    // "=" compares them (each pair keyable). A superset: callers still test each row. The index of
    // a set of columns is built on its first lookup and kept up to date by the edits, so key
    // lookups cost no scan. Nothing for a view or a pair that is not keyable (the caller scans).
    std::optional<QVector<int>> KeyCandidates(QVector<std::pair<int, GisValue>> keys) const;
    // Changes whenever a value of the column changes in a row, a row is deleted or rows are
    // replaced (not when rows are appended), so what was learnt of the column's values in the
    // rows may be used again while it stays.
    quint64 RowEdits(int column) const;

    // Edits since the last commit (base tables); Commit keeps them, Rollback brings back the
    // rows as they were at the last commit (or at creation/opening).
    bool IsEdited() const { return FSnapshot.has_value(); }
    // Base tables: what the edits since the last commit touched, so a commit can write only that.
    struct Edits {
        int committedRows = 0;   // rows at the last commit; later RowIDs are appended rows
        QVector<int> changedRows; // earlier RowIDs whose values, object or deletion changed (ascending)
        bool objectsChanged = false; // an object was set or removed, or rows were appended
    };
    Edits EditsSinceCommit() const;
    void MarkCommitted();
    void Rollback();
    // Removes deleted rows and renumbers (graphic: drops unused object data; data: deleted rows).
    void Pack();

    // The one fetch cursor: position 0 before the first row; eot after the last.
    int cursor = 0;
    bool eot = true;

    // File and map metadata.
    QString filePath; // empty for tables that have no file
    QString coordSys; // the CoordSys clause; empty: not mappable
    QString charset = QStringLiteral("WindowsCyrillic");
    bool readOnly = false;
    bool seamless = false;
    bool temporary = false; // created without a file
    // A table created with a file that is not written yet: its first commit writes it whole, and
    // any statement that may look for it on disk writes it first (GisSession::WriteNewTables).
    bool unwritten = false;
    // Switched by "Set Table … UserMap Off …".
    bool userMap = true, userBrowse = true, userClose = true, userEditable = true, userRemoveMap = true,
         userDisplayMap = true;
    // Cosmetic layers: reachable by name, not counted among the open tables (NumTables, TableInfo(i, …)).
    bool hiddenFromList = false;
    // Changed by an import that has not said it ended ("Set Import On" … "Off", GisSession): its
    // uncommitted edits may be a part of that import only. Cleared by a commit and a rollback.
    bool partialImport = false;

    bool IsMappable() const { return !Base()->coordSys.isEmpty(); }

    // The files the table was last read from or written to, and what they were then (GisFiles.cpp):
    // a write over them refuses once another program has written them since, so that no session
    // overwrites what another saved. Empty path: not known. Kept by the writes, which take the
    // table as it is, hence mutable.
    struct DiskState {
        QString path; // the .tab
        QByteArray files;
    };
    mutable DiskState disk;
    // Held while a table with a file is open in a session, so that another session's replace or
    // delete of its files is refused (GisFilesLock.cpp); writes of its own files hold it too.
    std::shared_ptr<GisTableFilesLock> openLock;

    // Called on a base table after its rows, columns or edited state changed (an edit through a
    // view reaches the base table's hook), so windows that show it redraw.
    std::function<void(GisTable&)> onChanged;

private:
    void Changed();
    // Each column's place among the values of its kind, after the columns changed.
    void PlaceColumns();
    GisCell CellAt(const GisRow& row, int column) const;
    // A live row's object: a plain point in the row's head while its symbol has a reference.
    void StoreObject(GisRow& row, GisObjectPtr obj);
    // The cells into a new row with obj, or else with the plain point *point when given.
    struct PlainPoint {
        GisXY xy;
        const GisSharedStyle<GisSymbol>& symbol;
    };
    int InsertCells(QVector<GisCell>& cells, GisObjectPtr obj, const PlainPoint* point);
    // Refuses a row added to a view or a table open for reading only.
    void RefuseInsert() const;
    GisObjectPtr ObjectOf(const GisRow& row) const;
    // Whether the row's object is obj, to the bit (a null obj is never held: it removes the object).
    bool Holds(const GisRow& row, const GisObjectPtr& obj) const;
    // The reference of a symbol in FSymbols, entered when new; 0 once the list is full.
    quint16 SymbolRef(const GisSharedStyle<GisSymbol>& symbol);
    const GisSharedStyle<GisSymbol>& SymbolOf(quint16 ref) const { return FSymbols[ref - 1]; }
    GisRow& MutableRow(int pos);
    void Snapshot();
    // A text stored as one of the last few of its column when equal to it, sharing its characters:
    // a layer's rows mostly repeat their document's file, issuer, type.
    void ShareText(int slot, QString& text);

    QVector<GisColumn> FColumns;
    QVector<int> FSlots; // per column: its index in GisRow::texts (Char) or GisRow::numbers
    int FTextColumns = 0;
    quint64 FColumnsVersion = 0;
    // Whether no two column names differ in letter case only, as of FCaseDistinctVersion.
    mutable quint64 FCaseDistinctVersion = 0;
    mutable bool FCaseDistinct = false;
    QVector<GisRow> FRows; // base: index = RowID - 1
    // Per Char column (by slot): the texts last stored, and which of them the next new one replaces.
    struct RecentTexts {
        QString texts[4];
        int next = 0;
    };
    QVector<RecentTexts> FRecent;
    // The symbols of the table's plain points, each once to the bit (a point holds its reference;
    // the list only grows, so the rows as of the last commit keep theirs), by their key.
    std::vector<GisSharedStyle<GisSymbol>> FSymbols;
    QHash<QByteArray, quint16> FSymbolRefs;
    // The last few symbols looked up, compared before a key is made.
    quint16 FRecentSymbols[4] = {};
    int FNextRecentSymbol = 0;
    GisTable* FBase = nullptr;
    QVector<int> FViewRows;
    std::optional<QVector<GisRow>> FSnapshot;
    // A set of columns (ascending) -> their values' key -> RowIDs of live rows (ascending); built on
    // the first lookup by those columns, dropped on bulk changes.
    struct KeyIndex {
        QVector<int> columns;
        QHash<QString, QVector<int>> rows;
    };
    mutable std::vector<KeyIndex> FKeys;
    quint64 FRowEdits = 0;
    std::vector<quint64> FColumnEdits;
    void DropKeys() { FKeys.clear(); ++FRowEdits; }
    // Enters (or takes out) a row in an index.
    void IndexRow(KeyIndex& index, const GisRow& row, int rowId, bool add) const;
};
