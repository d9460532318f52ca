/*
 * Works out which commands an edit state rules out, and holds the item tables for the editor's
 * main menu, its submenu and its popup menu. The tables pair a caption with a command number and
 * take no account of state; a menu is matched to the current state by testing those numbers in the
 * set from DisabledCommandsFor. Each table is built on the first call of its function, and the
 * same list is returned by reference from then on.
 */
#include "EditorMenus.h"

// Starts from an empty set and only adds to it, so the order of the tests does not matter. A State
// of 0 gives the eight selection commands plus ecUndoStep and ecRedoStep.
TCommandSet DisabledCommandsFor(TEditState State) {
    TCommandSet Set;
    if (!(State & esSelected))
        for (int C : {6, 7, 9, 10, 11, 23, 32, 34})
            Set.set(size_t(C));
    // This list overlaps the one above, and setting a bit twice does no harm. Number 34 is only in
    // the first list, so with a selection it stays available in a read-only editor.
    if (State & esReadOnly)
        for (int C : {2, 5, 6, 7, 8, 9, 10, 11, 18, 19, 20, 23, 32, 33, 39, 40})
            Set.set(size_t(C));
    if (!(State & esCanUndo))
        Set.set(ecUndoStep);
    if (!(State & esCanRedo))
        Set.set(ecRedoStep);
    return Set;
}

const std::vector<TEditorMenuItem>& EditorMainMenuItems() {
    // In a caption "&" marks the access key and the text after the tab is the shortcut shown
    // beside it. That text binds no key here, so it has to be kept in step with the real key
    // handling by hand.
    static const std::vector<TEditorMenuItem> Items = {
        {QStringLiteral("&Открыть файл...\tCtrl+O"), ecOpenFile},
        {QStringLiteral("&Сохранить как...\tCtrl+S"), ecSaveAs},
        {QStringLiteral("-"), 0},
        {QStringLiteral("Отменить &ввод\tCtrl+Z"), ecUndoStep},
        {QStringLiteral("В&ернуть ввод\tCtrl+Alt+Z"), ecRedoStep},
        {QStringLiteral("-"), 0},
        {QStringLiteral("&Найти...\tCtrl+F"), ecFindDialog},
        {QStringLiteral("На&йти далее\tCtrl+L"), ecFindNext},
        {QStringLiteral("&Заменить...\tCtrl+R"), ecReplaceDialog},
        {QStringLiteral("-"), 0},
        {QStringLiteral("Отметить &весь текст\tCtrl+A"), ecSelectText},
        {QStringLiteral("&Копировать в буфер обмена\tCtrl+Insert"), ecCopy},
        {QStringLiteral("&Переместить в буфер обмена\tShift+Delete"), ecCut},
        {QStringLiteral("Вставить из &буфера обмена...\tShift+Insert"), ecPaste},
        {QStringLiteral("-"), 0},
        {QStringLiteral("&Тип выделения прямоугольник/линии\tCtrl+B"), ecToggleColumnBlock},
        {QStringLiteral("-"), 0},
        {EditorMenuText::Submenu, 0, true},
        {QStringLiteral("-"), 0},
        {QStringLiteral("Свойс&тва\tCtrl+Alt+S"), ecSettings},
    };
    return Items;
}

const std::vector<TEditorMenuItem>& EditorSubmenuItems() {
    static const std::vector<TEditorMenuItem> Items = {
        {QStringLiteral("Сдвинуть блок вправо\tCtrl+I"), ecBlockIndent},
        {QStringLiteral("Сдвинуть блок влево\tCtrl+U"), ecBlockUnindent},
        {QStringLiteral("Преобразовать регистр Аб->аб\tCtrl+Alt+L"), ecLowerCase},
        {QStringLiteral("Преобразовать регистр Аб->АБ\tCtrl+Alt+U"), ecUpperCase},
        {QStringLiteral("Преобразовать регистр Аб->аБ\tCtrl+Alt+C"), ecToggleCase},
        {QStringLiteral("Преобразовать кодировку ЙцуQwe->QweЙцу\tCtrl+Alt+P"), ecSwapLayout},
    };
    return Items;
}

const std::vector<TEditorMenuItem>& EditorPopupItems() {
    static const std::vector<TEditorMenuItem> Items = {
        {QStringLiteral("Выделить все"), ecSelectText},
        {QStringLiteral("-"), 0},
        {QStringLiteral("Вырезать"), ecCut},
        {QStringLiteral("Копировать"), ecCopy},
        {QStringLiteral("Вставить"), ecPaste},
        {QStringLiteral("-"), 0},
        {QStringLiteral("Свойства"), ecSettings},
    };
    return Items;
}
