// Timings of the editor on a 100,000-line MapBasic text: opening and colouring it, the first
// paint, a keystroke, an undo step and finding every occurrence of a word.

#include "editor/EEditor.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace {

constexpr int LineTotal = 100000;

const QString& BigText() {
    static const QString Text = [] {
        const QStringList Block = {
            QStringLiteral("/* Участки квартала %1 */"),
            QStringLiteral("Select Кадастровый_номер, Area(obj, \"sq m\") From Участки"),
            QStringLiteral("  Where Area(obj, \"sq m\") > %1.5E+2 // порог"),
            QStringLiteral("  Into Выборка NoSelect"),
            QStringLiteral("Dim fArea As Float"),
            QStringLiteral("If fArea > 0 Then"),
            QStringLiteral("\tNote \"Готово: \" + Str$(TableInfo(Выборка, 8))"),
            QStringLiteral("End If"),
            QStringLiteral("/* a comment that runs"),
            QStringLiteral("   over two lines */ Browse * From Выборка"),
        };
        QString T;
        for (int I = 0; I < LineTotal; ++I) {
            const QString& L = Block[I % Block.size()];
            T += (L.contains(QLatin1String("%1")) ? L.arg(I) : L) + QLatin1String("\r\n");
        }
        return T;
    }();
    return Text;
}

// Colours every line as painting would, token by token.
void HighlightAll(TEditorCore& E) {
    for (int L = 0; L < E.LineCount(); ++L) {
        const int Len = int(E.GetLine(L).size());
        for (int C = 1; C <= Len;) {
            TSyntaxOption Colours;
            C += std::max(1, E.TokenAt(L, C, Colours));
        }
    }
}

class TBenchEditor : public TEditorCore {
public:
    TBenchEditor() {
        RegistryFile = QStringLiteral("/nonexistent/editor-bench.ini");
        SetLanguage(laSQL);
    }
};

void BM_OpenAndHighlight(benchmark::State& State) {
    for (auto _ : State) {
        TBenchEditor E;
        E.SetText(BigText());
        HighlightAll(E);
        benchmark::DoNotOptimize(E.LineCount());
    }
}
BENCHMARK(BM_OpenAndHighlight)->Unit(benchmark::kMillisecond);

void BM_OpenAndFirstPaint(benchmark::State& State) {
    for (auto _ : State) {
        TEnhancedEditor E;
        E.RegistryFile = QStringLiteral("/nonexistent/editor-bench.ini");
        E.SetLanguage(laSQL);
        E.resize(800, 600);
        E.SetText(BigText());
        const QPixmap Shot = E.grab();
        benchmark::DoNotOptimize(Shot.width());
    }
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke in the middle of the text, in the window (with its repaint requests), then the
// same keystroke taken back so that every iteration sees the same text.
void BM_Keystroke(benchmark::State& State) {
    TEnhancedEditor E;
    E.RegistryFile = QStringLiteral("/nonexistent/editor-bench.ini");
    E.SetLanguage(laSQL);
    E.resize(800, 600);
    E.SetText(BigText());
    E.MoveCaret(LineTotal / 2, 10);
    for (auto _ : State) {
        E.KeyPress(QLatin1Char('x'));
        E.KeyDown(VK::Back, 0);
    }
    State.SetItemsProcessed(State.iterations() * 2);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// Typing a character that opens a comment, which recolours everything below it.
void BM_KeystrokeOpeningComment(benchmark::State& State) {
    TEnhancedEditor E;
    E.RegistryFile = QStringLiteral("/nonexistent/editor-bench.ini");
    E.SetLanguage(laSQL);
    E.resize(800, 600);
    E.SetText(BigText());
    E.MoveCaret(4, 1);
    E.KeyPress(QLatin1Char('/'));
    for (auto _ : State) {
        E.KeyPress(QLatin1Char('*'));
        E.grab();
        E.KeyDown(VK::Back, 0);
    }
}
BENCHMARK(BM_KeystrokeOpeningComment)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& State) {
    TBenchEditor E;
    E.SetText(BigText());
    E.MoveCaret(LineTotal / 2, 5);
    E.ClearUndo();
    E.ExecuteCommand(ecSelectText);
    E.ExecuteCommand(ecCut); // the whole text: the largest undo step there is
    for (auto _ : State) {
        E.ExecuteCommand(ecUndoStep);
        E.ExecuteCommand(ecRedoStep);
    }
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMillisecond);

void BM_UndoKeystroke(benchmark::State& State) {
    TBenchEditor E;
    E.SetText(BigText());
    E.MoveCaret(LineTotal / 2, 5);
    for (auto _ : State) {
        E.KeyPress(QLatin1Char('y'));
        E.ExecuteCommand(ecUndoStep);
    }
}
BENCHMARK(BM_UndoKeystroke)->Unit(benchmark::kMicrosecond);

// Every occurrence of a word, case-insensitive and whole words, from the top.
void BM_FindAll(benchmark::State& State) {
    TBenchEditor E;
    E.SetText(BigText());
    int Found = 0;
    for (auto _ : State) {
        Found = 0;
        int Line = 0, Column = 1;
        while (E.SearchText(Line, Column, QStringLiteral("выборка"), true, false, false))
            ++Found;
        benchmark::DoNotOptimize(Found);
    }
    State.counters["found"] = Found;
}
BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
