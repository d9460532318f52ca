// Undo against the companion program's emulation on a real session: what comes back, what goes,
// and that nothing else is touched.

#include "mainwindow/Undo.h"

#include "MainWindowTestSupport.h"
#include "core/Errors.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <QAction>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace undo_test {

using namespace MainWindowTest;

// The nodes before an operation, as undo has to bring them back. Sections are written without the
// closing node; Capture closes them.
const SectionList Square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
// Square with its right side moved from x = 10 to x = 12, so a restored object can be told from
// one left as it was.
const SectionList Moved = {{{0, 0}, {12, 0}, {12, 10}, {0, 10}}};
const SectionList Other = {{{50, 50}, {60, 50}, {60, 60}}};
// Three nodes. The changed versions in the tests drop the middle one or split the path there, so a
// restore has to bring back the number of nodes too.
const SectionList Path = {{{0, 20}, {5, 25}, {10, 20}}};

// Plays an operation by hand on a real session: insert rows, Capture the nodes from before, change
// or delete the rows, Register, then Execute. The results are read from the table's rows. Capture
// has to come before Register, because the entry takes its data from the runner's operation at
// that moment.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of the columns matters: tests address them by index 0 to 4, and the GIS names
        // them COL1 to COL5.
        S.Do(QStringLiteral(
            "Create Table \"Parcels\" (Name Char(40), Born Date, Ok Logical, Area Float, N Integer)"));
        // Makes the table mappable, so that its rows can carry objects.
        S.Do(QStringLiteral("Create Map For \"Parcels\" CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) "
                            "(1000, 1000)"));
        Parcels = S.RequireTable(QStringLiteral("Parcels"));
        BindChannel(S, E.Program());
    }
    void TearDown() override { UnbindChannel(); }

    // Returns the row's ID, counted from 1, which the tests use in statements and undo entries.
    int Insert(GisObjectType AType, const SectionList& ASections, int APenColor = 0,
               QVector<GisValue> AValues = {}) {
        auto O = std::make_shared<GisObject>();
        O->type = AType;
        O->parts = ASections;
        // Only the colour varies. Tests use it as a mark that shows whose style a restored object
        // took.
        O->pen = GisPen{1, 2, APenColor};
        if (AType == GisObjectType::Region)
            O->brush = GisBrush{};
        // Pads the values to the table's five columns, so a caller may pass none.
        AValues.resize(5);
        return Parcels->InsertRow(AValues, O);
    }
    void Change(int ARow, const SectionList& ASections) {
        // Works on a copy and puts that into the row. The pointer may be shared with a row of
        // another table, which would otherwise change along with this one.
        auto O = std::make_shared<GisObject>(*Parcels->Object(ARow));
        O->parts = ASections;
        Parcels->SetObject(ARow, O);
    }
    SectionList SectionsOf(int ARow) const { return Parcels->Object(ARow)->parts; }
    // A deleted row keeps its number and still counts in RowCount, so the IDs of the later rows
    // stay valid.
    bool Live(int ARow) const { return !Parcels->IsDeleted(ARow); }
    // Stores the nodes from before the operation where Register looks for them: slot 1 is the
    // first object, any other number the second. The rings get their closing node here.
    void Capture(int ASlot, const QString& AKind, const SectionList& ASections) {
        (ASlot == 1 ? Runner.FOperation.Kind1 : Runner.FOperation.Kind2) = AKind;
        (ASlot == 1 ? Runner.FOperation.Rings1 : Runner.FOperation.Rings2) = ClosedRings(ASections);
    }
    void ExpectUndone() {
        EXPECT_EQ(Form.Critical, QStringList{QStringLiteral("Изменения отменены")});
        EXPECT_FALSE(Undo.Present());
        EXPECT_FALSE(Action.isEnabled());
        EXPECT_EQ(Action.data().toInt(), 0);
        // QAction answers its text when no tool tip is set, so both forms count as a cleared hint.
        EXPECT_TRUE(Action.toolTip().isEmpty() || Action.toolTip() == Action.text());
        // Exactly one release per undo, so a test that undoes in a loop has to reset the counter
        // on each pass.
        EXPECT_EQ(Released, 1);
    }
    // The opposite outcome: the failure is reported, but the entry, the button and its mark 1
    // stay, so the user can try again, and nothing is released.
    void ExpectKept() {
        EXPECT_EQ(Form.Critical, QStringList{UndoFailedMessage});
        EXPECT_TRUE(Undo.Present());
        EXPECT_TRUE(Action.isEnabled());
        EXPECT_EQ(Action.data().toInt(), 1);
        EXPECT_EQ(Released, 0);
    }

    GisSession S;
    // Works on the session above it, which therefore has to be declared first.
    GisCompanionEmulation E{S, S.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* Parcels = nullptr;
    QAction Action;
    TMemoForm Form;
    int Released = 0;
    // An empty context: undo needs only the runner's operation data, not its form or tool window.
    TOperationRunner Runner{TOperationContext{}};
    TUndo Undo{Runner, {&Action, &Form, [this] { ++Released; }}};
};

TEST_F(UndoTest, RestoresTheSavedNodesOfTheEntryRowsAndNoOtherRow) {
    const int Region = Insert(GisObjectType::Region, Square, 255);
    const int Bystander = Insert(GisObjectType::Region, Other);
    // A polyline whose model carries a section of nothing but the closing copy.
    const int Line = Insert(GisObjectType::Polyline, Path);
    Capture(1, KindRegion, Square);
    Capture(2, KindPolyline, Path);
    // This extra section has one point only and is no real part of the line. The line must come
    // back equal to Path, so the restore has to leave the section out.
    Runner.FOperation.Rings2 << TMyPoints{TMyPoint{}};
    Change(Region, Moved);
    Change(Line, {{{0, 20}, {10, 20}}});
    Undo.Register(33, QStringLiteral("Parcels"), {Region, Line});
    EXPECT_TRUE(Action.isEnabled());
    EXPECT_EQ(Action.data().toInt(), 1);
    EXPECT_EQ(Action.toolTip(), QStringLiteral("Отменить продление линейных\r\nобъектов  до их пересечения"));

    // Another step pointed the query table at an unrelated row meanwhile.
    S.Do(QStringLiteral("Select * From Parcels Where RowID = %1 Into Temp Noselect").arg(Bystander));
    // Has to select again by the rows of the entry. If it used Temp as it stands, the saved nodes
    // would land on Bystander.
    Undo.Execute();

    EXPECT_EQ(SectionsOf(Region), Square);
    // The region is restored in place and takes the style of its own row, so the colour given at
    // insertion survives.
    EXPECT_EQ(Parcels->Object(Region)->pen->color, 255); // its own style
    EXPECT_EQ(SectionsOf(Line), Path);
    EXPECT_EQ(SectionsOf(Bystander), Other);
    ExpectUndone();
}

TEST_F(UndoTest, DeleteStatesDeleteExactlyTheCreatedRows) {
    for (int I = 0; I < 4; ++I)
        Insert(GisObjectType::Region, Square);
    Runner.FOperation.Kind1 = KindRegion;
    // Names two rows out of four that are not neighbours, so deleting a range or the last rows
    // would fail.
    Undo.Register(362, QStringLiteral("Parcels"), {2, 4});
    EXPECT_EQ(Action.toolTip(), QStringLiteral("Отменить создание пикетов"));
    // Points the query table at row 1, which must survive: the rows to delete come from the entry,
    // not from Temp.
    S.Do(QStringLiteral("Select * From Parcels Where RowID = 1 Into Temp Noselect"));
    Undo.Execute();
    EXPECT_TRUE(Live(1) && Live(3));
    EXPECT_FALSE(Live(2) || Live(4));
    ExpectUndone();
}

TEST_F(UndoTest, ParallelMoveDeletesItsCopiesAndRestoresTheMovedObjectUnlessCopied) {
    S.Do(QStringLiteral("Create Table \"Copies\" (Name Char(10))"));
    GisTable* Copies = S.RequireTable(QStringLiteral("Copies"));
    // With copying to the layer the original was not moved, and undo only deletes the copies.
    // Without it the original was moved as well and has to get its nodes back.
    for (bool CopyToLayer : {true, false}) {
        SCOPED_TRACE(CopyToLayer);
        Released = 0;
        const int Row = Insert(GisObjectType::Region, Square);
        auto Copy = std::make_shared<GisObject>();
        Copy->type = GisObjectType::Region;
        Copy->parts = Moved;
        const int C1 = Copies->InsertRow({GisValue::String(QStringLiteral("a"))}, Copy);
        const int C2 = Copies->InsertRow({GisValue::String(QStringLiteral("b"))}, Copy);
        if (!CopyToLayer)
            Change(Row, Moved);
        Capture(1, KindRegion, Square);
        Runner.FOperation.CopyToLayer = CopyToLayer;
        Undo.Register(202, QStringLiteral("Parcels"), {Row});
        // The created rows live in another table than the moved object, so they are added to the
        // entry with their own table name.
        Undo.AddCreatedRows(QStringLiteral("Copies"), {C1, C2});
        Undo.Execute();
        EXPECT_TRUE(Copies->IsDeleted(C1) && Copies->IsDeleted(C2));
        // On the first pass the row was not changed and must stay so; on the second it holds Moved
        // until undo restores it.
        EXPECT_EQ(SectionsOf(Row), Square);
        ExpectUndone();
    }
}

TEST_F(UndoTest, AnObjectThatCannotBeRecreatedKeepsEverythingAndTheEntry) {
    S.Do(QStringLiteral("Create Table \"Copies\" (Name Char(10))"));
    GisTable* Copies = S.RequireTable(QStringLiteral("Copies"));
    const int Row = Insert(GisObjectType::Region, Moved);
    const int Copy = Copies->InsertRow({GisValue::String(QStringLiteral("a"))}, Parcels->Object(Row));
    Capture(1, KindRegion, Square);
    Undo.Register(202, QStringLiteral("Parcels"), {Row});
    Undo.AddCreatedRows(QStringLiteral("Copies"), {Copy});
    // The user deleted the moved object before pressing undo.
    S.Do(QStringLiteral("Delete From Parcels Where RowID = %1").arg(Row));
    Undo.Execute();
    // The copies may go only after the restore has succeeded. In the other order the user would
    // lose both the moved object and its copy.
    EXPECT_FALSE(Copies->IsDeleted(Copy));
    ExpectKept();
}

TEST_F(UndoTest, CutIsUndoneWithTheOriginalAttributesAndWithoutThePieces) {
    const QString Quoted = QStringLiteral("ООО \"Ромашка\"");
    const QDate Born(2024, 1, 31);
    const int Original = Insert(GisObjectType::Polyline, Path, 0,
                                {GisValue::String(Quoted), GisValue::Date(Born), GisValue::Logical(true),
                                 GisValue::Float(12.5), GisValue::Integer(7)});
    const int Cutter = Insert(GisObjectType::Region, Square, 0,
                              {GisValue::String(QStringLiteral("x")), GisValue::Date(QDate(2000, 1, 1)),
                               GisValue::Logical(false), GisValue::Float(1), GisValue::Integer(1)});
    // The order of the selection gives the slot: Original is 1 and Cutter is 2.
    S.SetSelection(Parcels, {Original, Cutter});
    // Has to run before the cut, while the row still exists; its values cannot be read once the
    // row is deleted.
    Undo.SaveAttributes(1);
    ASSERT_EQ(Undo.UndoFields.size(), 5);
    // The value is kept as a finished literal, with the inner quotes already doubled, ready to go
    // into the Update statement.
    EXPECT_EQ(Undo.UndoFields[0].Value, MBString(Quoted));

    // The cut: the original replaced by two pieces, the cutter given new nodes.
    Capture(1, KindPolyline, Path);
    Capture(2, KindRegion, Square);
    S.Do(QStringLiteral("Delete From Parcels Where RowID = %1").arg(Original));
    // The two pieces have different colours, 4242 and 17, so the check below can tell which one
    // lent its style.
    const int Piece1 = Insert(GisObjectType::Polyline, {{{0, 20}, {5, 25}}}, 4242);
    const int Piece2 = Insert(GisObjectType::Polyline, {{{5, 25}, {10, 20}}}, 17);
    Change(Cutter, Moved);
    Undo.Register(75, QStringLiteral("Parcels"), {Original, Cutter});
    Undo.AddCreatedRows(QStringLiteral("Parcels"), {Piece1, Piece2});
    // A later cut that saved its attributes and then failed does not register.
    Undo.SaveAttributes(2);

    Undo.Execute();
    // Rows are appended, so the recreated object is the last one. The assertion after this makes
    // sure that a row really was added behind the pieces.
    const int Recreated = Parcels->RowCount();
    ASSERT_GT(Recreated, Piece2);
    EXPECT_EQ(SectionsOf(Recreated), Path);
    EXPECT_EQ(Parcels->Object(Recreated)->pen->color, 4242); // the first piece's style
    // The values are those of Original, not the "x" and 1 of Cutter that were saved afterwards:
    // the entry keeps the attributes it had when it was registered.
    EXPECT_EQ(Parcels->Value(Recreated, 0).ToText(), Quoted);
    EXPECT_EQ(Parcels->Value(Recreated, 1).d, Born);
    EXPECT_TRUE(Parcels->Value(Recreated, 2).ToLogical());
    EXPECT_DOUBLE_EQ(Parcels->Value(Recreated, 3).ToFloat(), 12.5);
    EXPECT_EQ(Parcels->Value(Recreated, 4).ToText(), QStringLiteral("7"));
    EXPECT_FALSE(Live(Piece1) || Live(Piece2));
    // Unlike the deleted original, the cutter still has its row, so its nodes are put back in
    // place.
    EXPECT_EQ(SectionsOf(Cutter), Square);
    EXPECT_TRUE(Undo.UndoFields.isEmpty());
    ExpectUndone();
}

TEST_F(UndoTest, AFailedRecreationDeletesNoPiece) {
    const int Piece1 = Insert(GisObjectType::Region, {{{0, 0}, {5, 0}, {5, 10}}});
    const int Piece2 = Insert(GisObjectType::Region, {{{5, 0}, {10, 0}, {10, 10}}});
    Capture(1, KindRegion, Square);
    Undo.Register(82, QStringLiteral("Parcels"), {});
    Undo.AddCreatedRows(QStringLiteral("Parcels"), {Piece1, Piece2});
    // Taken before the delete, which does not lower the count. An equal number afterwards
    // therefore means that no half-made row was left behind.
    const int Rows = Parcels->RowCount();
    // The style source is gone: the program cannot start the object.
    S.Do(QStringLiteral("Delete From Parcels Where RowID = %1").arg(Piece1));
    Undo.Execute();
    // The pieces are deleted only after the original is back. Otherwise a failed start would leave
    // the user with neither.
    EXPECT_TRUE(Live(Piece2));
    EXPECT_EQ(Parcels->RowCount(), Rows);
    ExpectKept();
}

TEST_F(UndoTest, AStateWithoutUndoRaisesAndLeavesEverything) {
    // Registering accepts a state that has no undo and shows the given hint; only Execute refuses
    // it.
    Undo.Register(151, QStringLiteral("Parcels"), {1}, QStringLiteral("Отменить что-то"));
    // A marker: the refusal has to come before the memo is cleared or written to.
    Form.Critical = {QStringLiteral("before")};
    try {
        Undo.Execute();
        // Reached only if Execute returns normally, so a silent success fails the test.
        FAIL() << "no exception";
    } catch (const ETerravox& Error) {
        EXPECT_EQ(Error.Message(), QStringLiteral("Отмена для данной операции невозможна"));
    }
    EXPECT_TRUE(Undo.Present());
    EXPECT_TRUE(Action.isEnabled());
    EXPECT_EQ(Action.toolTip(), QStringLiteral("Отменить что-то"));
    EXPECT_EQ(Form.Critical, QStringList{QStringLiteral("before")});
    EXPECT_EQ(Released, 0);
}

// --- Every undoable state once through undo, its hint as the user reads it.

TEST_F(UndoTest, EveryUndoableStateUndoesWithItsHint) {
    // What undo has to do for a state: put the nodes back into one or both rows, make a deleted
    // object anew, delete what was created, or restore and delete together.
    enum class Kind { RestoreFirst, RestoreBoth, Recreate, DeleteCreated, ParallelMove };
    const struct {
        int state;
        const char* hint;
        Kind kind;
    } cases[] = {
        {22, "Отменить продление линейного объекта", Kind::RestoreFirst},
        {33, "Отменить продление линейных\r\nобъектов  до их пересечения", Kind::RestoreBoth},
        {43, "Отменить присоединение линейного\r\nобъекта  к другому     объекту  ", Kind::RestoreFirst},
        {53, "Отменить присоединение с рассечением", Kind::RestoreBoth},
        {64, "Отменить рассечение объектов\r\nв точках   их    пересечения", Kind::RestoreBoth},
        {75, "Отменить разрезание объекта другим объектом", Kind::Recreate},
        {82, "Отменить раскомбинирование сложного объекта", Kind::Recreate},
        {122, "Отменить создание поворачиваемого прямоугольника", Kind::DeleteCreated},
        {132, "Отменить создание ортогональной области", Kind::DeleteCreated},
        {142, "Отменить построение линии", Kind::DeleteCreated},
        {171, "Отменить построение линейной засечки", Kind::DeleteCreated},
        {181, "Отменить построение угловой засечки", Kind::DeleteCreated},
        {202, "Отменить параллельное перемещение сторон", Kind::ParallelMove},
        {212, "Отменить создание области", Kind::DeleteCreated},
        {222, "Отменить создание точки по координатам", Kind::DeleteCreated},
        {232, "Отменить создание линии по координатам", Kind::DeleteCreated},
        {242, "Отменить создание полилинии по координатам", Kind::DeleteCreated},
        {252, "Отменить создание области по координатам", Kind::DeleteCreated},
        {262, "Отменить поворот объекта", Kind::RestoreFirst},
        {282, "Отменить исправление геометрии", Kind::RestoreFirst},
        {322, "Отменить изменение обхода объекта", Kind::RestoreFirst},
        {362, "Отменить создание пикетов", Kind::DeleteCreated},
        {372, "Отменить создание объектов по кадастровым выпискам", Kind::DeleteCreated},
    };
    // Path without its middle node, as the second object looks after the operation.
    const SectionList Moved2{{{0, 20}, {10, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Released = 0;
        Form.Critical.clear();
        // The rows hold the nodes from after the operation, the slots captured below those from
        // before. Each pass inserts its own three rows, so the passes do not disturb one another.
        const int First = Insert(GisObjectType::Region, Moved);
        const int Second = Insert(GisObjectType::Polyline, Moved2);
        const int Piece = Insert(GisObjectType::Region, Other);
        Capture(1, KindRegion, Square);
        Capture(2, KindPolyline, Path);
        // Makes the parallel move restore its object as well; with copying on it would only delete
        // the created row.
        Runner.FOperation.CopyToLayer = false;
        // For states that only created something, the entry's rows are the created rows
        // themselves. For the others they are the objects that were changed.
        const QVector<int> Rows = c.kind == Kind::RestoreBoth || c.kind == Kind::Recreate
                                      ? QVector<int>{First, Second}
                                  : c.kind == Kind::DeleteCreated ? QVector<int>{Piece}
                                                                  : QVector<int>{First};
        // A cut or a taking apart removes the original, so its row is deleted here for undo to
        // recreate.
        if (c.kind == Kind::Recreate)
            S.Do(QStringLiteral("Delete From Parcels Where RowID = %1").arg(First));
        // State 82 takes one object apart, so only First is registered, although the second slot
        // is filled as well.
        Undo.Register(c.state, QStringLiteral("Parcels"), c.state == 82 ? QVector<int>{First} : Rows);
        if (c.kind == Kind::Recreate || c.kind == Kind::ParallelMove)
            Undo.AddCreatedRows(QStringLiteral("Parcels"), {Piece});
        EXPECT_EQ(Action.toolTip(), QString::fromUtf8(c.hint));
        // New rows are appended, so the recreated object is found at Count + 1: in a table of 18
        // rows it becomes row 19.
        const int Count = Parcels->RowCount();
        Undo.Execute();
        ExpectUndone();
        switch (c.kind) {
        case Kind::RestoreFirst:
            EXPECT_EQ(SectionsOf(First), Square);
            EXPECT_TRUE(Live(Piece));
            break;
        case Kind::RestoreBoth:
            EXPECT_EQ(SectionsOf(First), Square);
            EXPECT_EQ(SectionsOf(Second), Path);
            break;
        case Kind::Recreate:
            ASSERT_EQ(Parcels->RowCount(), Count + 1);
            EXPECT_EQ(SectionsOf(Count + 1), Square);
            EXPECT_FALSE(Live(Piece));
            // For 75 the second object is registered and gets Path back. For 82 it is not part of
            // the entry and must stay as it is, even though slot 2 holds nodes for it.
            EXPECT_EQ(SectionsOf(Second), c.state == 75 ? Path : Moved2);
            break;
        case Kind::DeleteCreated:
            EXPECT_FALSE(Live(Piece));
            // The first slot holds saved nodes here too, but a state that only deletes must not
            // touch that object.
            EXPECT_TRUE(Live(First));
            break;
        case Kind::ParallelMove:
            EXPECT_FALSE(Live(Piece));
            EXPECT_EQ(SectionsOf(First), Square);
            break;
        }
    }
}

// --- Attribute values as the GIS answers them, and as they go back.

// The session, with the answers for the saved row's values replaced as a GIS with local number
// format gives them, and every statement written down.
class TLocalAnswers final : public IGisApplication {
public:
    explicit TLocalAnswers(GisSession& ASession) : FSession(ASession) {}
    QHash<QString, QString> Answers; // "Selection.COLn" -> the text answered
    QStringList Statements;
    void Do(const QString& AStatement) override {
        // Written down before it is passed on, so a statement that the session refuses is in the
        // list as well.
        Statements << AStatement;
        FSession.Do(AStatement);
    }
    QString Eval(const QString& AExpression) override {
        // Replaces an answer only when the whole expression matches; anything else is evaluated by
        // the session.
        const auto It = Answers.constFind(AExpression);
        return It != Answers.constEnd() ? *It : FSession.Eval(AExpression);
    }
    void RunCommand(const QString& AStatements) override { FSession.RunCommand(AStatements); }
    void RunMenuCommand(int AId) override { FSession.RunMenuCommand(AId); }
    void SetCallback(IStatusCallback* ACallback) override { FSession.SetCallback(ACallback); }
    int MBApplicationCount() override { return FSession.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int APosition) override { return FSession.MBApplication(APosition); }
    QString Version() override { return FSession.Version(); }

private:
    GisSession& FSession;
};

TEST_F(UndoTest, EveryAnsweredValueIsWrittenBackInItsColumnsForm) {
    const struct {
        const char* name;
        // Counts from 0, while the GIS counts from 1: column 3, Area, is answered as
        // Selection.COL4.
        int column; // Name, Born, Ok, Area, N
        GisValue stored;
        const char* answer;  // empty: as the session answers
        const char* literal; // in the Update statement; empty: not written
    } cases[] = {
        {"text with quotes", 0, GisValue::String(QStringLiteral("ООО \"Ромашка\", 1")), "",
         "Name=\"ООО \"\"Ромашка\"\", 1\""},
        {"date in quotes", 1, GisValue::Date(QDate(2024, 1, 31)), "", "Born=\"20240131\""},
        {"logical true", 2, GisValue::Logical(true), "", "Ok=\"T\""},
        {"logical false", 2, GisValue::Logical(false), "F", "Ok=\"F\""},
        {"float with a point", 3, GisValue::Float(12.5), "", "Area=12.5"},
        {"float with a decimal comma", 3, GisValue::Float(12.5), "12,5", "Area=12.5"},
        {"float with group blanks", 3, GisValue::Float(1234.5), "1 234,5", "Area=1234.5"},
        {"negative with a comma", 3, GisValue::Float(-0.25), "-0,25", "Area=-0.25"},
        {"integer", 4, GisValue::Integer(7), "", "N=7"},
        // A new row has no value there either.
        {"empty number", 4, GisValue::Integer(0), " ", ""},
    };
    TLocalAnswers Local(S);
    // SetUp bound the session itself. From here on the values are read, and the statements sent,
    // through the wrapper.
    MapInfoApp = &Local;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the column under test gets a value; the other four keep the default.
        QVector<GisValue> Values(5);
        Values[c.column] = c.stored;
        const int Row = Insert(GisObjectType::Region, Square, 0, Values);
        S.SetSelection(Parcels, {Row});
        Local.Answers.clear();
        if (*c.answer)
            Local.Answers.insert(QStringLiteral("Selection.COL%1").arg(c.column + 1),
                                 QString::fromUtf8(c.answer));
        Undo.SaveAttributes(1);
        const int Target = Insert(GisObjectType::Region, Square);
        // Drops what was recorded up to here, so the list holds only what RestoreAttributes sends.
        Local.Statements.clear();
        // An empty text means that the values were written.
        EXPECT_EQ(Undo.RestoreAttributes(Target, QStringLiteral("Parcels")), QString());
        // All columns go into one Update statement, not one statement each.
        ASSERT_EQ(Local.Statements.size(), 1);
        const QString Statement = Local.Statements.first();
        EXPECT_TRUE(Statement.startsWith(QStringLiteral("Update Parcels Set ")));
        EXPECT_TRUE(Statement.endsWith(QStringLiteral(" Where RowID = %1").arg(Target)));
        // The equals sign belongs to the search text: a bare "N" would also be found in "Name=".
        const QString Column = Parcels->Columns()[c.column].name + QLatin1Char('=');
        if (*c.literal) {
            EXPECT_TRUE(Statement.contains(QString::fromUtf8(c.literal))) << Statement.toStdString();
        } else {
            EXPECT_FALSE(Statement.contains(Column)) << Statement.toStdString();
        }
        if (*c.literal) {
            // Checks the value in the table as well as the text: "1 234,5" has to arrive as
            // 1234.5, not as 1 or 12345.
            EXPECT_EQ(Parcels->Value(Target, c.column).ToText(), c.stored.ToText());
        }
        EXPECT_TRUE(Undo.UndoFields.isEmpty());
    }
}

// A value no statement takes is not dropped: the undo does not run, says which column, and keeps
// the entry; nothing is written back or deleted.
TEST_F(UndoTest, AValueThatCannotBeWrittenBackKeepsTheEntry) {
    TLocalAnswers Local(S);
    MapInfoApp = &Local;
    // Each answer fails for the type of its column: a text for the integer, a spelled-out month
    // for the date, a word for the logical.
    for (const auto& [Column, Answer, Name] :
         {std::tuple{4, "n/a", "N"}, std::tuple{1, "31 января", "Born"}, std::tuple{2, "да", "Ok"}}) {
        SCOPED_TRACE(Name);
        Released = 0;
        QVector<GisValue> Values(5);
        // N holds a proper value, so in the passes for Born and Ok a single bad column is enough
        // to stop the undo.
        Values[4] = GisValue::Integer(3);
        const int Original = Insert(GisObjectType::Region, Square, 0, Values);
        S.SetSelection(Parcels, {Original});
        // Replaces the whole table of answers, so only one column is spoiled in each pass.
        Local.Answers = {{QStringLiteral("Selection.COL%1").arg(Column + 1), QString::fromUtf8(Answer)}};
        // Saving does not fail on the bad answer; the trouble comes up only when undo has to write
        // the value.
        Undo.SaveAttributes(1);
        Capture(1, KindRegion, Square);
        S.Do(QStringLiteral("Delete From Parcels Where RowID = %1").arg(Original));
        const int Piece = Insert(GisObjectType::Region, Moved);
        Undo.Register(82, QStringLiteral("Parcels"), {Original});
        Undo.AddCreatedRows(QStringLiteral("Parcels"), {Piece});
        const int Count = Parcels->RowCount();
        Undo.Execute();
        // The message names the column, unlike the general failure text of the other tests, so the
        // user knows which value is in the way.
        EXPECT_EQ(Form.Critical,
                  QStringList{QStringLiteral("Изменения не отменены: значение поля %1 не может быть записано")
                                  .arg(QString::fromUtf8(Name))});
        EXPECT_TRUE(Undo.Present());
        EXPECT_EQ(Released, 0);
        // The values are checked before the object is made anew, so not even an unfinished row is
        // added.
        EXPECT_EQ(Parcels->RowCount(), Count);
        EXPECT_TRUE(Live(Piece));
    }
}

// --- The statements and verbs of a restore, against the recording fake.

class UndoTranscriptTest : public ::testing::Test {
protected:
    void SetUp() override { BindChannel(Fake, Fake.Program()); }
    void TearDown() override { UnbindChannel(); }
    // The calls for one node: section and point number, both from 1, then the coordinates, then
    // the verb. The verb takes these from the variables, so it has to come last.
    static QStringList Node(int ASection, int APoint, double AX, double AY) {
        return {Set("CurrentPolygon", ASection), Set("CurrentPoint", APoint), Set("CoordsOfPointX", AX),
                Set("CoordsOfPointY", AY), Verb(MBVerb::AddPoint)};
    }

    GisRecordingFake Fake;
    TOperationRunner Runner{TOperationContext{}};
    // No button, form or callback: these tests call RestoreObject directly and look only at what
    // reaches the program.
    TUndo Undo{Runner, {}};
};

TEST_F(UndoTranscriptTest, RestoreRemakesTheQueryOnTheEntryRowAndHidesItUnlessCosmetic) {
    Runner.FOperation.Kind1 = KindRegion;
    // Closing the ring makes four points out of three, but only three are expected to be added
    // below: the closing copy is not sent.
    Runner.FOperation.Rings1 = ClosedRings({{{0, 0}, {4, 0}, {0, 3}}});
    Fake.AnswerVerb(MBVerb::CreateRegionWithStyle, QStringLiteral("1"));
    Fake.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
    for (const QString& Table : {QStringLiteral("Parcels"), QStringLiteral("Cosmetic1")}) {
        SCOPED_TRACE(Table.toStdString());
        Fake.ClearTranscript();
        Undo.Register(282, Table, {17});
        ASSERT_TRUE(Undo.RestoreObject(1));
        QStringList Expected{
            QStringLiteral("Do: Select * From %1 Where RowID = 17 Into Temp Noselect").arg(Table)};
        // A table named as cosmetic gets no such statement; for any other the helper query is
        // hidden from the user's lists.
        if (Table == QLatin1String("Parcels"))
            Expected << QStringLiteral(
                "Do: Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap "
                "Off UserDisplayMap Off");
        // The query holds a single row, so the object is number 1 of Temp although its row in the
        // table is 17.
        Expected << Set("CurrentObject", QStringLiteral("1")) << Set("CurrentTable", QStringLiteral("Temp"))
                 << Verb(MBVerb::CreateRegionWithStyle, QStringLiteral("1"));
        Expected << Node(1, 1, 0, 0) << Node(1, 2, 4, 0) << Node(1, 3, 0, 3);
        // Converting comes after the last node, and writing the object to the row comes after
        // converting.
        Expected << Verb(MBVerb::ReConvertRegion) << Verb(MBVerb::UpdateObject);
        Fake.ExpectTranscript(Expected);
    }
}

// A point or a line: its ends first, then the row whose style it takes, then the create verb.
TEST_F(UndoTranscriptTest, PointAndLineRestoresSetTheirEndsBeforeTheRow) {
    Fake.AnswerVerb(MBVerb::CreatePointWithStyle, QStringLiteral("1"));
    Fake.AnswerVerb(MBVerb::CreateLineWithStyle, QStringLiteral("1"));
    Fake.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
    const QString Hidden = QStringLiteral(
        "Do: Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off");
    struct Case {
        QString Kind;
        SectionList Sections;
        QStringList Ends;
        QString Create;
    } Cases[] = {
        {KindPoint,
         {{{7, 8}}},
         {Set("CoordsOfPointX", 7.0), Set("CoordsOfPointY", 8.0)},
         MBVerb::CreatePointWithStyle},
        {KindLine,
         {{{1, 2}, {3, 4}}},
         {Set("CoordsOfPointX", 1.0), Set("CoordsOfPointY", 2.0), Set("CoordsOfPointX2", 3.0),
          Set("CoordsOfPointY2", 4.0)},
         MBVerb::CreateLineWithStyle},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Kind.toStdString());
        Runner.FOperation.Kind1 = C.Kind;
        Runner.FOperation.Rings1 = ClosedRings(C.Sections);
        Undo.Register(262, QStringLiteral("Parcels"), {5});
        // Cleared after registering, so the comparison covers the restore alone.
        Fake.ClearTranscript();
        ASSERT_TRUE(Undo.RestoreObject(1));
        QStringList Expected{QStringLiteral("Do: Select * From Parcels Where RowID = 5 Into Temp Noselect"),
                             Hidden};
        // A point or a line has no AddPoint calls: its ends travel in the coordinate variables,
        // the second end of a line in X2 and Y2. The create verb reads them, so they have to be
        // set by then.
        Expected << C.Ends << Set("CurrentObject", QStringLiteral("1"))
                 << Set("CurrentTable", QStringLiteral("Temp")) << Verb(C.Create, QStringLiteral("1"))
                 << Verb(MBVerb::UpdateObject);
        Fake.ExpectTranscript(Expected);
    }
}

// Only "1" starts the object; a refusal of the start is the GIS's failure, not an object left
// unstarted.
TEST_F(UndoTranscriptTest, AnObjectTheProgramDoesNotStartIsNotWritten) {
    Runner.FOperation.Kind1 = KindLine;
    Runner.FOperation.Rings1 = ClosedRings({{{0, 0}, {4, 0}}});
    const QStringList Answers{QStringLiteral("0"), QString(), QStringLiteral("2")};
    // The answers are given out in this order, one for each call, and the refusal set below meets
    // the fourth call.
    for (const QString& Answer : Answers)
        Fake.AnswerVerb(MBVerb::CreateLineWithStyle, Answer);
    Fake.RefuseVerb(MBVerb::CreateLineWithStyle, QStringLiteral("Нет строки"));
    Fake.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
    Undo.Register(22, QStringLiteral("Parcels"), {3});
    for (const QString& Answer : Answers) {
        SCOPED_TRACE(Answer.toStdString());
        EXPECT_FALSE(Undo.RestoreObject(1));
        // The create verb is the last line, so nothing was sent after the failed start, above all
        // no UpdateObject that would write to the row.
        EXPECT_EQ(Fake.Transcript().last(), Verb(MBVerb::CreateLineWithStyle, Answer));
        EXPECT_TRUE(Undo.Present());
    }
    // The refusal comes out as an exception and not as false, so a caller can tell a failing GIS
    // from an object that was not started.
    EXPECT_THROW(Undo.RestoreObject(1), EGisRefused);
    EXPECT_FALSE(Fake.Transcript().last().contains(MBVerb::UpdateObject));
}

} // namespace undo_test
