// Per-language display settings in the registry, the settings command, and text files.

#include "EditorCore.h"

#include "core/Errors.h"
#include "core/SafeFile.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace {

// A prefix: the item number is appended, giving SyntaxOption0, SyntaxOption1 and so on. Renaming
// any of these values orphans the settings already stored.
const QString OptionValue = QStringLiteral("SyntaxOption");
const QString SettingsValue = QStringLiteral("Settings");
const QString FontSizeValue = QStringLiteral("FontSize");
const QString FontNameValue = QStringLiteral("FontName");

// The upper half of Windows-1251, built once through iconv.
const QString& Cp1251Upper() {
    static const QString Table = [] {
        // Each slot starts as U+FFFD, so a byte iconv cannot convert, or all of them if iconv_open
        // fails, decodes to the replacement character.
        QString T(128, QChar(0xFFFD));
        iconv_t Cd = iconv_open("UTF-16LE", "CP1251");
        if (Cd == reinterpret_cast<iconv_t>(-1))
            return T;
        for (int B = 128; B < 256; ++B) {
            char In = char(B);
            char16_t Out = 0xFFFD;
            char* InP = &In;
            size_t InLeft = 1;
            char* OutP = reinterpret_cast<char*>(&Out);
            size_t OutLeft = 2;
            // Accepts the result only if exactly one two-byte unit was written. The bytes land
            // straight in a char16_t, which suits UTF-16LE on a little-endian machine.
            if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) != size_t(-1) && OutLeft == 0)
                T[B - 128] = QChar(Out);
            // Resets the converter so that a failed byte cannot affect the next one.
            iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(Cd);
        return T;
    }();
    return Table;
}

// Windows-1251 bytes of Text, or nothing when a character has no byte there.
bool EncodeCp1251(const QString& Text, QByteArray& Out) {
    // Out may hold a partial result when this returns false, so the caller must replace it. The
    // Cyrillic capital "А" (U+0410) sits at index 64 of the table and becomes byte 128 + 64 = 192.
    const QString& Upper = Cp1251Upper();
    Out.clear();
    Out.reserve(Text.size());
    for (QChar Ch : Text) {
        if (Ch.unicode() < 128) {
            Out.append(char(Ch.unicode()));
            continue;
        }
        const qsizetype P = Upper.indexOf(Ch);
        // Unmapped slots hold U+FFFD, so without the second test that character would be found
        // there and written as a meaningless byte.
        if (P < 0 || Ch == QChar(0xFFFD))
            return false;
        Out.append(char(128 + P));
    }
    return true;
}

QString DecodeCp1251(const QByteArray& Bytes) {
    const QString& Upper = Cp1251Upper();
    QString Out;
    Out.reserve(Bytes.size());
    for (char C : Bytes) {
        // char may be signed; without the cast, bytes from 128 up would be negative and pass as
        // ASCII.
        const auto B = static_cast<unsigned char>(C);
        Out.append(B < 128 ? QChar(B) : Upper[B - 128]);
    }
    return Out;
}

} // namespace

// The language's number is part of the key, so renumbering TLanguageType would attach stored
// settings to the wrong language.
QString TEditorCore::RegistryKey() const {
    return EditorText::RegistryKey + QLatin1Char('\\') + QString::number(int(FLanguage));
}

TEditorSettings TEditorCore::CurrentSettings() const {
    TEditorSettings S;
    for (int I = 0; I < SyntaxItemCount; ++I)
        S.Items[I] = FColours[I];
    S.Options = FOptions;
    S.FontName = FFontName;
    S.FontSize = FFontSize;
    return S;
}

// All fields are replaced before FontChanged and the calls after it, so the caret, scroll bars and
// repaint work from the new values. Nothing is stored here; SettingsCommand does that separately.
void TEditorCore::ApplySettings(const TEditorSettings& Settings) {
    for (int I = 0; I < SyntaxItemCount; ++I)
        FColours[I] = Settings.Items[I];
    FOptions = Settings.Options;
    FFontName = Settings.FontName;
    FFontSize = Settings.FontSize;
    FontChanged();
    CreateEditorCaret();
    PlaceCaret();
    RefreshScrollBars();
    RepaintAll();
}

void TEditorCore::AssignColors(const TEditorCore& Source) {
    ApplySettings(Source.CurrentSettings());
}

void TEditorCore::AssignSettings(const TEditorCore& Source) {
    // Only these two state bits come from Source; the others, such as the undo flags, keep this
    // editor's values. Colours and font are left to AssignColors.
    const TEditState Taken = esOverwrite | esReadOnly;
    SetEditState((FState & ~Taken) | (Source.FState & Taken));
    FindString = Source.FindString;
    ReplaceString = Source.ReplaceString;
    SetLanguage(Source.FLanguage);
    RepaintAll();
}

void TEditorCore::ReadSettings(const TRegistry& Registry, const QString& Key) {
    // A value of the wrong type or size is passed over: the default stays.
    for (int N = 0; N < SyntaxItemCount; ++N) {
        const QString Name = OptionValue + QString::number(N);
        // FromBytes leaves the colour as it was when the size is wrong, so its result needs no
        // check.
        if (Registry.ValueType(Key, Name) == TRegistryType::Binary)
            TSyntaxOption::FromBytes(Registry.ReadBinary(Key, Name), FColours[N]);
    }
    if (Registry.ValueType(Key, SettingsValue) == TRegistryType::Binary) {
        const QByteArray B = Registry.ReadBinary(Key, SettingsValue);
        // The cast keeps a byte of 128 or more from turning into a negative number.
        if (B.size() == 1)
            FOptions = TEditOptions(static_cast<unsigned char>(B[0]));
    }
    if (Registry.ValueType(Key, FontSizeValue) == TRegistryType::Integer) {
        const qint64 Size = Registry.ReadInteger(Key, FontSizeValue);
        // Sizes from 7 to 20 are accepted; 21 is ignored rather than cut down to 20.
        if (Size >= 7 && Size <= 20)
            FFontSize = int(Size);
    }
    if (Registry.ValueType(Key, FontNameValue) == TRegistryType::Text) {
        const QString Name = Registry.ReadString(Key, FontNameValue);
        if (!Name.isEmpty())
            FFontName = Name;
    }
    FontChanged();
}

// Names and value types must match ReadSettings, which skips a value whose type differs. The
// options are stored in a single byte, so only their low eight bits survive.
void TEditorCore::WriteSettings(TRegistry& Registry, const QString& Key) {
    for (int N = 0; N < SyntaxItemCount; ++N)
        Registry.WriteBinary(Key, OptionValue + QString::number(N), FColours[N].ToBytes());
    Registry.WriteBinary(Key, SettingsValue, QByteArray(1, char(FOptions)));
    Registry.WriteInteger(Key, FontSizeValue, FFontSize);
    Registry.WriteString(Key, FontNameValue, FFontName);
}

void TEditorCore::LoadEditorSettings() {
    // Defaults come first because ReadSettings touches only the values it finds; otherwise those
    // of the previous language would show through.
    SetDefaults();
    try {
        const TRegistry Registry(RegistryFile);
        if (Registry.KeyExists(RegistryKey()))
            ReadSettings(Registry, RegistryKey());
    } catch (const ETerravox&) {
        // An unreadable store leaves the defaults; the editor still works.
    }
    RepaintAll();
}

void TEditorCore::SaveEditorSettings() {
    try {
        TRegistry Registry(RegistryFile);
        WriteSettings(Registry, RegistryKey());
    } catch (const ETerravox&) {
        // Settings that cannot be stored are kept for this session only.
    }
}

void TEditorCore::SettingsCommand() {
    TEditorSettings S = CurrentSettings();
    if (RunSettingsForm(S))
        ApplySettings(S);
    // Runs after a cancelled form as well, and then stores the unchanged settings.
    SaveEditorSettings();
}

// ---- text files ----

QStringList TEditorCore::ReadTextFile(const QString& FileName) {
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly))
        throw EInOutError(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(FileName, F.errorString()));
    const QByteArray Bytes = F.readAll();
    if (F.error() != QFileDevice::NoError)
        throw EInOutError(
            QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(FileName, F.errorString()));
    // Stateless makes a sequence cut off at the end of the file count as an error instead of being
    // held back for a further call.
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Utf8.decode(Bytes);
    // One invalid sequence switches the whole file to Windows-1251. The bytes C0 C1, "АБ" there,
    // are not valid UTF-8 and take this path, while plain ASCII reads the same either way.
    if (Utf8.hasError())
        Text = DecodeCp1251(Bytes);
    return SplitLines(Text);
}

// Every line gets a CR LF, the last one included, and an empty list gives an empty text.
void TEditorCore::WriteTextFile(const QString& FileName, const QStringList& Lines) {
    QString Text;
    for (const QString& L : Lines)
        Text += L + QLatin1String("\r\n");
    // Windows-1251 as the system's files are; text it cannot hold goes out as UTF-8 rather than lost.
    QByteArray Bytes;
    // A single character outside Windows-1251 turns the whole file into UTF-8, so the two
    // encodings are not mixed and ReadTextFile can tell them apart by validity.
    if (!EncodeCp1251(Text, Bytes))
        Bytes = Text.toUtf8();
    WriteFileWhole(FileName, Bytes);
}
