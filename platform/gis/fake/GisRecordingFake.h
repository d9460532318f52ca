#pragma once
// A stand-in for the GIS in unit tests: it writes down every call the system makes, in order,
// and answers from a script the test sets up beforehand.
//
// Transcript lines:
//   Do: <text>                 RunCommand: <text>          Menu: <id>
//   Eval: <text> -> <answer>   Verb: <text> -> <answer>
//   Set: <Name>=<value>        Get: <Name> -> <value>
//   Callback: set              Callback: removed
// A call that does not succeed ends in a marker instead of its answer (or gains one):
//   "-> [refused] <message>", "-> [gone]", "-> [unscripted]", "-> [undeclared]".

#include "platform/gis/GisInterfaces.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

class GisRecordingFake;

// The companion program the fake runs: its verbs and globals go to the owner's script and transcript.
class GisRecordingFakeProgram final : public IMapBasicApplication, public IMBGlobals {
public:
    explicit GisRecordingFakeProgram(GisRecordingFake& owner) : FOwner(owner) {}

    QString Name() override;
    QString SendVerb(const QString& text) override;
    IMBGlobals& MBGlobals() override;
    QString GetGlobal(const QString& name) override;
    void SetGlobal(const QString& name, const QString& value) override;

private:
    GisRecordingFake& FOwner;
};

class GisRecordingFake final : public IGisApplication {
public:
    GisRecordingFake();
    GisRecordingFake(const GisRecordingFake&) = delete;
    GisRecordingFake& operator=(const GisRecordingFake&) = delete;

    // --- IGisApplication
    void Do(const QString& statement) override;
    QString Eval(const QString& expression) override;
    void RunCommand(const QString& statements) override;
    void RunMenuCommand(int id) override;
    void SetCallback(IStatusCallback* callback) override;
    int MBApplicationCount() override;
    IMapBasicApplication* MBApplication(int position) override;
    QString Version() override;

    // --- Script. Exact texts are looked up before patterns; patterns are tried in the order they
    // were added and must match the whole text. Scripting the same text (or the same pattern) again
    // queues a further answer: each call takes the next one, the last one repeats.
    void AnswerEval(const QString& text, const QString& answer);
    void AnswerEvalMatching(const QRegularExpression& pattern, const QString& answer);
    void RefuseEval(const QString& text, const QString& message);
    void RefuseEvalMatching(const QRegularExpression& pattern, const QString& message);

    void AnswerVerb(const QString& text, const QString& answer);
    void AnswerVerbMatching(const QRegularExpression& pattern, const QString& answer);
    void RefuseVerb(const QString& text, const QString& message);
    void RefuseVerbMatching(const QRegularExpression& pattern, const QString& message);

    // Statements, commands and menu commands are accepted unless refused here; AcceptDo queues
    // an acceptance after a refusal (a statement refused once, then carried out).
    void RefuseDo(const QString& text, const QString& message);
    void RefuseDoMatching(const QRegularExpression& pattern, const QString& message);
    void AcceptDo(const QString& text);
    void RefuseRunCommand(const QString& text, const QString& message);
    void RefuseMenu(int id, const QString& message);

    // From now on every call throws EGisGone, as when the GIS has been closed.
    void Gone();
    // Without the program MBApplicationCount() is 0 and calls on an old pointer to it throw EGisGone.
    void SetProgramRunning(bool running) { FProgramRunning = running; }
    void SetProgramName(const QString& name) { FProgramName = name; }
    void SetVersion(const QString& version) { FVersion = version; }
    // Strict (the default): an unscripted Eval or verb, or a read of an undeclared global, fails
    // the test and throws EGisRefused. Otherwise they answer "".
    void SetStrict(bool strict) { FStrict = strict; }

    // --- Globals of the program, names case-insensitive; these do not reach the transcript.
    void SetGlobalValue(const QString& name, const QString& value);
    bool HasGlobal(const QString& name) const;
    QString GlobalValue(const QString& name) const;

    // --- Status bar. Returns false when no callback is set.
    bool EmitStatusText(const QString& text);
    IStatusCallback* Callback() const { return FCallback; }

    // --- What the system sent.
    QStringList Transcript() const { return FTranscript; }
    void ClearTranscript() { FTranscript.clear(); }
    // Unless the transcript is exactly this, fails the calling test showing the first difference.
    // The caller's place by the builtins both compilers take (clang 14 has no std::source_location).
    void ExpectTranscript(const QStringList& expected, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) const;
    // Whether these lines occur in the transcript in this order, other lines allowed between them.
    testing::AssertionResult ContainsInOrder(const QStringList& lines) const;

    GisRecordingFakeProgram& Program() { return FProgram; }

private:
    friend class GisRecordingFakeProgram;

    struct Answer {
        enum class Kind { Value, Refusal, Acceptance };
        Kind kind;
        QString text;
    };
    // Answers taken in turn; the last stays. Once it has been given, an answer added later is next.
    struct Queue {
        QList<Answer> answers;
        qsizetype next = 0;
        Answer Take();
    };
    // Answers by exact text and by pattern.
    class Script {
    public:
        void Add(const QString& text, Answer answer);
        void Add(const QRegularExpression& pattern, Answer answer);
        std::optional<Answer> Take(const QString& text);

    private:
        struct PatternEntry {
            QRegularExpression pattern;
            QRegularExpression anchored;
            Queue queue;
        };
        QHash<QString, Queue> FExact;
        std::vector<PatternEntry> FPatterns;
    };

    QString Ask(Script& script, const QString& kind, const QString& text, bool programCall);
    void Perform(Script& script, const QString& line, const QString& text);
    void Record(const QString& line) { FTranscript << line; }
    // When the GIS (or, for a call on the program, the program) is gone: records the line, if any,
    // with the gone marker and throws.
    void CheckGone(const QString& line, bool programCall = false);
    void FailUnscripted(const QString& what);

    QString GetGlobal(const QString& name);
    void SetGlobal(const QString& name, const QString& value);

    Script FEvalScript, FVerbScript, FDoScript, FCommandScript, FMenuScript;
    QHash<QString, QString> FGlobals; // lower-case name -> value
    QStringList FTranscript;
    GisRecordingFakeProgram FProgram;
    IStatusCallback* FCallback = nullptr;
    QString FProgramName = QStringLiteral("terravox.mbx");
    QString FVersion = QStringLiteral("950");
    bool FStrict = true;
    bool FGone = false;
    bool FProgramRunning = true;
};
