// Fuzz target: a text file as the editor opens it (Windows-1251 or UTF-8), each line scanned for
// its colours in every language the editor knows.
#include "FuzzSupport.h"

#include "editor/EditorCore.h"
#include "editor/EditorSyntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::PutFile(QStringLiteral("text.sql"), data, size);
    try {
        const QStringList lines = TEditorCore::ReadTextFile(path);
        TLanguageRules rules;
        for (TLanguageType language : {laDefault, laSQL, laKIVA, laJAVA, laHTML, laXML, laXSL}) {
            rules = MakeLanguageRules(language, rules);
            int state = 0;
            for (const QString& line : lines) {
                for (int column = 1; column <= line.size();) {
                    const TToken t = ScanToken(rules, language, line, column, state);
                    if (t.Length <= 0)
                        break;
                    column += t.Length;
                }
                state = ScanCommentState(rules, line, state);
            }
        }
    } catch (const ETerravox&) {
    }
    return 0;
}
