#pragma once
// Helpers of the editor tests: a headless editor with scripted forms, and key scripts.

#include "editor/EditorCore.h"

#include <QStringList>

#include <map>
#include <ostream>

inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}

// A headless editor whose find and settings forms answer from the test.
class TTestEditor : public TEditorCore {
public:
    explicit TTestEditor(TLanguageType Language = laSQL) {
        RegistryFile = QStringLiteral("/nonexistent/terravox-editor-test.ini");
        SetLanguage(Language);
    }
    int FindResult = 0;
    TFindReplaceValues FindAnswer;
    bool FindAnswerSet = false;
    TFindReplaceValues FindShown;
    bool SettingsOk = false;
    std::function<void(TEditorSettings&)> EditSettings;
    QStringList HelpAsked;

    using TEditorCore::ClipboardText;
    using TEditorCore::SetClipboardText;

protected:
    int RunFindReplaceForm(TFindReplaceValues& Values) override {
        FindShown = Values;
        if (FindAnswerSet)
            Values = FindAnswer;
        return FindResult;
    }
    bool RunSettingsForm(TEditorSettings& Settings) override {
        if (EditSettings)
            EditSettings(Settings);
        return SettingsOk;
    }
};

// Runs a key script: tokens separated by blanks, each "[C+][A+][S+]Key" (Key: Left, Right, Up,
// Down, Home, End, PgUp, PgDn, Enter, Del, Back, Ins, Tab, F2, a letter or digit), or 'text' typed.
inline void RunKeys(TEditorCore& E, const QString& Script) {
    static const std::map<QString, quint16> Names = {
        {"Left", VK::Left},    {"Right", VK::Right}, {"Up", VK::Up},        {"Down", VK::Down},
        {"Home", VK::Home},    {"End", VK::End},     {"PgUp", VK::Prior},   {"PgDn", VK::Next},
        {"Enter", VK::Return}, {"Del", VK::Delete},  {"Back", VK::Back},    {"Ins", VK::Insert},
        {"Tab", VK::Tab},      {"F2", VK::F2},       {"Num5", VK::Numpad5}, {"F11", VK::F11},
        {"F12", VK::F12}};
    qsizetype I = 0;
    while (I < Script.size()) {
        if (Script[I] == QLatin1Char(' ')) {
            ++I;
            continue;
        }
        if (Script[I] == QLatin1Char('\'')) {
            const qsizetype End = Script.indexOf(QLatin1Char('\''), I + 1);
            for (QChar Ch : Script.mid(I + 1, End - I - 1))
                E.KeyPress(Ch);
            I = End + 1;
            continue;
        }
        qsizetype End = Script.indexOf(QLatin1Char(' '), I);
        if (End < 0)
            End = Script.size();
        QString Token = Script.mid(I, End - I);
        I = End;
        quint8 Shift = 0;
        for (;;) {
            if (Token.startsWith(QLatin1String("C+")))
                Shift |= ssCtrl;
            else if (Token.startsWith(QLatin1String("A+")))
                Shift |= ssAlt;
            else if (Token.startsWith(QLatin1String("S+")))
                Shift |= ssShift;
            else
                break;
            Token = Token.mid(2);
        }
        quint16 Key = 0;
        if (const auto It = Names.find(Token); It != Names.end())
            Key = It->second;
        else
            Key = quint16(Token.at(0).toUpper().unicode());
        E.KeyDown(Key, Shift);
    }
}
