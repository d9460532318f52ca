/*
 * Holds constant texts in Russian for messages to the user, with the program's title and the name
 * of its help file. Being inline, each text is one object shared by the source files that include
 * the header. QStringLiteral lays out the characters at compile time, so nothing is converted when
 * the program starts.
 */
#pragma once
// What every window knows of the program itself: its title and help file, and the texts start-up
// shows.

#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace StartupText {
inline const QString AppTitle = QStringLiteral("Терравокс для MapInfo");
inline const QString HelpFile = QStringLiteral("terravox.chm");
// "%1" is the place of the help folder: fill it in with arg(), which returns a new string, or the
// mark itself is shown.
inline const QString HelpNotInstalled =
    QStringLiteral("Справочная система не установлена: папка справки \"%1\" не найдена.");
inline const QString SettingsNotSaved = QStringLiteral("Не удалось сохранить настройки программы.");
inline const QString OtherSession =
    QStringLiteral("Обнаружен работающий \"Терравокс для MapInfo\" в другой пользовательской сессии.\r\n"
                   "Возможна работа только одного запущенного экземпляра программы на компьютере.");
inline const QString LockFailed = QStringLiteral("Критическая ошибка. Невозможно создать MUTEX");
inline const QString NoGis = QStringLiteral("ГИС MapInfo Professional не запущена.");
// The refused group separators are ".", "," and whatever the decimal separator is.
inline const QString BadGroupSeparator =
    QStringLiteral("При работе с программой \"Терравокс для MapInfo\" разделитель групп разрядов не может "
                   "быть равен \r\n'.', ',' или разделителю целой и дробной части числа.\r\n\r\nСмените "
                   "разделитель групп разрядов Панель управления->Язык и стандарты->Числа и перезагрузите "
                   "MapInfo.");
inline const QString BadDecimalSeparator =
    QStringLiteral("При работе с программой \"Терравокс для MapInfo\" разделитель целой и дробной части "
                   "чисел должен быть равен \r\n'.' или ','\r\n\r\nСмените разделитель целой и дробной "
                   "части чисел Панель управления->Язык и стандарты->Числа и перезагрузите MapInfo.");
} // namespace StartupText
