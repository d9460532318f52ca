/*
 * Keeps the fixed table of button-bar actions and turns a layout, which is a list of coloured
 * categories holding action names, into line-based UTF-8 text and back. Layouts refer to actions
 * by name only, so tags are looked up through the table. Saving goes through WriteButtonLayout and
 * loading through ReadButtonLayout, which checks each name against the table. At start-up a
 * damaged custom file gives way to the default file, and that one to the built-in layout. A
 * separate helper lightens or darkens a colour.
 */
#include "ButtonBar.h"

#include "widgets/UiServices.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Must be the whole first line of a layout file; the reader compares it exactly, so changing it
// makes every saved layout unreadable.
const QByteArray Signature = QByteArrayLiteral("TerravoxButtonBar=1");

QString U(const char* Text) {
    return QString::fromUtf8(Text);
}

// Builds one table entry and derives its last field: true for an action with a non-zero tag,
// except the two named here. So ActionExtension (20) gets true, while ActionUndo (0) and ActionMP
// (430) get false.
TBarAction A(const char* Name, const char* Caption, int Tag, int Group, int Image, const char* Help = "") {
    const QString name = U(Name);
    const bool tool = Tag != 0 && name != QLatin1String("ActionMP") && name != QLatin1String("ActionZone");
    return TBarAction{name, U(Caption), Tag, Group, Image, U(Help), tool};
}

// The names are also the keys written to layout files. Renaming one makes the reader drop that
// button from layouts saved earlier, and BuiltInLayout repeats the names as well. Non-zero tags
// are unique, while 0 is shared by several actions.
std::vector<TBarAction> MakeActions() {
    return {
        A("ActionUndo", "Отмена", 0, 0, 0),
        A("ActionCoordsForm", "Скрыть окно \"Координаты и сообщения\"", 0, 0, 26, "CoordEndMesage"),
        A("ActionExtension", "Продление линейного объекта", 20, 1, 1),
        A("ActionIntersection", "Продление линейных объектов до их пересечения", 30, 1, 4),
        A("ActionJoining", "Присоединение линейного объекта к другому объекту", 40, 1, 5),
        A("ActionJoiningWithPartition", "Присоединение с рассечением", 50, 1, 6),
        A("ActionInterpart", "Рассечение объектов в точках их пересечения", 60, 1, 7),
        A("ActionPartion", "Разрезание объекта другим объектом", 70, 1, 8),
        A("ActionExplode", "Раскомбинирование сложных объектов", 80, 1, 9),
        A("ActionRotate", "Поворот объекта", 260, 1, 30),
        A("ActionChangeAttr", "Изменение атрибутов", 150, 1, 15),
        A("ActionFindAttr", "Выбор объектов по атрибутам", 270, 0, 31),
        A("ActionParallelMove", "Параллельное перемещение сторон", 200, 1, 19),
        A("ActionChangeGeometry", "Исправление геометрии", 280, 0, 29),
        A("ActionChangeRotation", "Изменение обхода объекта", 320, 0, 33),
        A("ActionTruncCoords", "Точность координат узлов объектов", 330, 0, 34),
        A("ActionPoint", "Ввод точки по координатам", 220, 1, 21),
        A("ActionLine", "Ввод линии по координатам", 230, 1, 22),
        A("ActionPLine", "Ввод полилинии по координатам", 240, 1, 23),
        A("ActionRegion", "Ввод области по координатам", 250, 1, 24),
        A("ActionExtractObjects", "Создание объектов по кадастровым выпискам", 370, 1, 50),
        A("ActionRotatedRect", "Поворачиваемый прямоугольник", 120, 1, 11),
        A("ActionOrthoRegion", "Ортогональная область", 130, 1, 12),
        A("ActionRegionPlus", "Область +", 210, 1, 20),
        A("ActionLineActiveAngle", "Линия под активным углом", 140, 1, 14),
        A("ActionLineZasechka", "Линейные засечки", 170, 1, 16),
        A("ActionAngleZasechka", "Угловые засечки", 180, 1, 17),
        A("ActionReports", "Скрыть окно \"Отчеты\"", 0, 0, 36, "reports"),
        A("ActionQueryLibrary", "Скрыть окно \"Библиотека запросов\"", 0, 0, 35, "SQL"),
        A("ActionLayerInfo", "Скрыть окно \"Управление слоями+\"", 0, 0, 32, "layercontrol"),
        A("ActionReference", "Справочник", 0, 0, 25, "reference"),
        A("ActionMergeTables", "Слияние таблиц", 300, 0, 27),
        A("ActionPackTables", "Упаковка таблиц", 290, 0, 28),
        A("ActionTransform", "Трансформация координат", 340, 0, 38),
        A("ActionBublik", "Сетка ДКК", 350, 0, 39),
        A("ActionPicket", "Пикетирование", 360, 0, 41),
        A("ActionShowNodes", "Показать/скрыть узлы", 90, 1, 10),
        A("ActionGrid", "Показать/скрыть координатную сетку", 0, 0, 40, "KoordLine"),
        A("ActionMasterPoint", "Создание точек по расстояниям и углам", 190, 1, 18),
        A("ActionMasterResponse", "Импорт XML-документов из ГКН", 380, 0, 42),
        A("ActionChangeProj", "Смена проекции таблиц", 390, 0, 43),
        A("ActionImportMIF", "Импорт MIF-файлов", 400, 0, 44),
        A("ActionExportMIF", "Экспорт в MIF-файлы", 410, 0, 45),
        A("ActionCutMap", "Вырезание участка карты", 420, 0, 46),
        A("ActionMP", "Межевой план в XML", 430, 0, 47),
        A("ActionZone", "Территориальные зоны и зоны с особыми условиями использования территорий в XML", 440,
          0, 48),
        A("ActionFixNumberPoints", "Зафиксировать узловые точки селектированных объектов", 0, 0, 49),
    };
}

// The mask removes the alpha byte that qRgb sets to FF, so FFD2E6FF is written as "D2E6FF". Zero
// padding keeps the six digits that ReadColor insists on.
QString HexColor(QRgb C) {
    return QStringLiteral("%1").arg(C & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Line counts from 1, as an editor shows it. Since this never returns, callers need no return or
// else after it.
[[noreturn]] void Damaged(int Line) {
    throw EButtonLayoutError(QStringLiteral("Повреждена строка %1 файла раскладки кнопок").arg(Line));
}

QRgb ReadColor(const QString& Value, int Line) {
    bool ok = false;
    // Conversion alone would accept a short value such as "FFF", hence the length test below.
    // "D2E6FF" splits into D2, E6 and FF by shifts of 16, 8 and 0 bits.
    const uint v = Value.toUInt(&ok, 16);
    if (!ok || Value.size() != 6)
        Damaged(Line);
    return qRgb(int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF);
}

} // namespace

const std::vector<TBarAction>& BarActions() {
    // Built on the first call and never changed afterwards, so the pointers FindBarAction hands
    // out stay valid until the program exits.
    static const std::vector<TBarAction> Actions = MakeActions();
    return Actions;
}

// Exact, case-sensitive match; nullptr for a name the table does not hold.
const TBarAction* FindBarAction(const QString& Name) {
    for (const TBarAction& a : BarActions())
        if (a.Name == Name)
            return &a;
    return nullptr;
}

// Goes through the categories in bar order and returns the first match, or an empty string when no
// placed button has the tag. As 0 is shared, asking for it gives whichever such button comes
// first, "ActionUndo" in the built-in layout.
QString TButtonLayout::FindButtonByTag(int Tag) const {
    for (const TBarCategory& c : Categories)
        for (const QString& item : c.Items)
            if (const TBarAction* a = FindBarAction(item); a && a->Tag == Tag)
                return item;
    return QString();
}

// All four categories start expanded. ActionBublik is in the action table but not placed here; a
// layout file can still place it.
TButtonLayout BuiltInLayout() {
    const auto names = [](std::initializer_list<const char*> L) {
        QStringList r;
        for (const char* n : L)
            r << U(n);
        return r;
    };
    TButtonLayout l;
    l.Categories = {
        {U("Окна"), qRgb(0xD2, 0xE6, 0xFF), qRgb(0xA1, 0xC3, 0xDE), false,
         names({"ActionUndo", "ActionCoordsForm", "ActionReports", "ActionQueryLibrary", "ActionLayerInfo",
                "ActionReference", "ActionMP", "ActionZone", "ActionFixNumberPoints"})},
        {U("Мастера"), qRgb(0xFE, 0xD5, 0xD5), qRgb(0xFF, 0x86, 0x85), false,
         names({"ActionMergeTables", "ActionPackTables", "ActionTransform", "ActionMasterPoint",
                "ActionMasterResponse", "ActionChangeProj", "ActionImportMIF", "ActionExportMIF"})},
        {U("Редактирование"), qRgb(0xE1, 0xFF, 0xE1), qRgb(0xAB, 0xDC, 0xA5), false,
         names({"ActionExtension", "ActionIntersection", "ActionJoining", "ActionJoiningWithPartition",
                "ActionInterpart", "ActionPartion", "ActionExplode", "ActionRotate", "ActionChangeAttr",
                "ActionFindAttr", "ActionParallelMove", "ActionChangeGeometry", "ActionChangeRotation",
                "ActionTruncCoords", "ActionCutMap"})},
        {U("Создание"), qRgb(0xFF, 0xFF, 0xC4), qRgb(0xFF, 0xD7, 0x49), false,
         names({"ActionPoint", "ActionLine", "ActionPLine", "ActionRegion", "ActionExtractObjects", "ActionRotatedRect",
                "ActionOrthoRegion", "ActionRegionPlus", "ActionLineActiveAngle", "ActionLineZasechka",
                "ActionAngleZasechka", "ActionPicket", "ActionGrid", "ActionShowNodes"})},
    };
    return l;
}

// Equal layouts give equal bytes, which SaveButtonLayoutFile relies on to recognise an unchanged
// file.
QByteArray WriteButtonLayout(const TButtonLayout& Layout) {
    QString t = QString::fromLatin1(Signature) + QLatin1Char('\n');
    for (const TBarCategory& c : Layout.Categories) {
        QString caption = c.Caption;
        // A line break inside a caption would end its line early, and the reader would take the
        // rest for a separate entry.
        caption.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        t += QStringLiteral("[Category]\nCaption=") + caption + QLatin1Char('\n');
        t += QStringLiteral("Color=") + HexColor(c.Color) + QLatin1Char('\n');
        t += QStringLiteral("GradientColor=") + HexColor(c.GradientColor) + QLatin1Char('\n');
        t += QStringLiteral("Collapsed=") + (c.Collapsed ? QLatin1Char('1') : QLatin1Char('0')) +
             QLatin1Char('\n');
        for (const QString& item : c.Items)
            t += QStringLiteral("Action=") + item + QLatin1Char('\n');
    }
    return t.toUtf8();
}

// Keys may come in any order after their "[Category]" line. A repeated key overwrites the earlier
// value, except Action, which appends; an omitted key leaves the category's default. Any malformed
// line raises, so no partly read layout is returned.
TButtonLayout ReadButtonLayout(const QByteArray& Data) {
    QStringList lines = QString::fromUtf8(Data).split(QLatin1Char('\n'));
    // Accepts files saved with CRLF line ends, whose signature line would otherwise not match.
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (lines.isEmpty() || lines.first() != QString::fromLatin1(Signature))
        throw EButtonLayoutError(QStringLiteral("Файл раскладки кнопок имеет неизвестный формат"));
    TButtonLayout l;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // The writer ends its last line with a line feed, so splitting leaves an empty string at
        // the end.
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("[Category]")) {
            l.Categories.append(TBarCategory{});
            continue;
        }
        // Only the first "=" separates, so "Caption=A=B" gives the caption "A=B". A missing "="
        // (-1), an empty key (0) or an entry before the first category counts as damage.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || l.Categories.isEmpty())
            Damaged(i + 1);
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        TBarCategory& c = l.Categories.last();
        if (key == QLatin1String("Caption"))
            c.Caption = value;
        else if (key == QLatin1String("Color"))
            c.Color = ReadColor(value, i + 1);
        else if (key == QLatin1String("GradientColor"))
            c.GradientColor = ReadColor(value, i + 1);
        else if (key == QLatin1String("Collapsed") &&
                 (value == QLatin1String("0") || value == QLatin1String("1")))
            c.Collapsed = value == QLatin1String("1");
        else if (key == QLatin1String("Action")) {
            // An unknown action is skipped without an error, so the rest of the layout still
            // loads; the next save then leaves it out.
            if (FindBarAction(value))
                c.Items << value;
        } else
            Damaged(i + 1);
    }
    return l;
}

void SaveButtonLayoutFile(const QString& FileName, const TButtonLayout& Layout) {
    if (FileName.isEmpty())
        return;
    const QByteArray bytes = WriteButtonLayout(Layout);
    // The built-in layout is saved at every start: a file that holds it already is left as it is,
    // so that the start does not wait for the disk to take the same bytes again.
    QFile present(FileName);
    // A missing file has size 0, and the signature keeps bytes from ever being empty, so that case
    // goes on to the write.
    if (present.size() == bytes.size() && present.open(QIODevice::ReadOnly) && present.readAll() == bytes)
        return;
    // Writes to a temporary file that replaces the target only in commit, so a failed save leaves
    // the previous layout intact.
    QSaveFile f(FileName);
    // Unbuffered, so that a short write (a full disk) is seen here and not lost in commit.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(bytes) != bytes.size() ||
        !f.commit())
        throw EInOutError(QStringLiteral("Не удается записать файл ") + FileName);
}

// An empty name means the built-in layout, but a named file that cannot be opened raises, as does
// damaged content.
TButtonLayout LoadButtonLayoutFile(const QString& FileName) {
    if (FileName.isEmpty())
        return BuiltInLayout();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удается прочитать файл ") + FileName);
    return ReadButtonLayout(f.readAll());
}

TButtonLayout LoadStartLayout(const QString& CustomFile, const QString& DefaultFile) {
    const QFileInfo custom(CustomFile);
    // With no custom file, or one of zero length, the built-in layout is used without a message,
    // and DefaultFile is not consulted.
    if (CustomFile.isEmpty() || !custom.exists() || custom.size() <= 0)
        return BuiltInLayout();
    try {
        return LoadButtonLayoutFile(CustomFile);
    } catch (const ETerravox& e) {
        UiServices().MessageBox(nullptr,
                                e.Message() + QStringLiteral(" (") + CustomFile +
                                    QStringLiteral("). Восстановлена раскладка кнопок по умолчанию."),
                                QStringLiteral("Терравокс"), TMsgIcon::Warning, TMsgButtons::Ok);
    }
    // Reached only after the custom file has failed. The user has been told by then, so a second
    // failure falls back silently.
    try {
        return LoadButtonLayoutFile(DefaultFile);
    } catch (const ETerravox&) {
        return BuiltInLayout();
    }
}

// Amount is in steps of a 0-240 lightness scale, negative to darken. Grey 128 has lightness 120;
// with -20 it becomes 100, which is grey 106. Hue and saturation are kept, and the result is
// opaque whatever the alpha of Color.
QColor GetShadowColor(const QColor& Color, int Amount) {
    const QColor hsl = Color.toHsl();
    // Qt keeps lightness on 0-255.
    const int lightness = qRound(hsl.lightnessF() * 240.0);
    // Clamped so that a large Amount ends at black or white; fromHslF rejects a lightness outside
    // 0-1.
    const int moved = qBound(0, lightness + Amount, 240);
    // Whole 8-bit channels, as a drawing takes them.
    return QColor(QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), moved / 240.0).rgb());
}
