/*
 * Plays the GIS for a test: calls made through the application and program interfaces are answered
 * from queues the test filled beforehand, and most of them leave a line in one shared transcript.
 * A call first passes the gone check, then takes its scripted answer, then is recorded, and only
 * after that returns or throws, so failed calls show up in the transcript too. Calls that return
 * text go through Ask, calls that return nothing through Perform. The companion program object
 * holds no state of its own and forwards to its owner. Afterwards the test compares the transcript
 * as a whole or looks for lines in order.
 */
#include "GisRecordingFake.h"

#include <algorithm>

namespace {

const QString kGoneMessage = QStringLiteral("The GIS is not running.");
const QString kProgramGoneMessage = QStringLiteral("The companion program is not running.");

// Several-line commands stay readable in a failure message.
QString Shown(const QString& line) {
    QString s = line;
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s;
}

// Covers the half-open range from..to of 0-based indexes but prints 1-based numbers; an empty
// range gives an empty string. The line's text goes in with the last arg(), so a "%1" inside it is
// not taken for a placeholder.
QString Numbered(const QStringList& lines, qsizetype from, qsizetype to, const char* prefix) {
    QString out;
    for (qsizetype i = from; i < to; ++i)
        out += QStringLiteral("%1%2  %3\n").arg(QLatin1String(prefix)).arg(i + 1, 3).arg(Shown(lines.at(i)));
    return out;
}

} // namespace

// --- Script

GisRecordingFake::Answer GisRecordingFake::Queue::Take() {
    // The index is clamped to the last answer, which is how that one repeats. With answers A and B
    // the calls give A, B, B; next then rests at 2, so a C appended later sits at index 2 and is
    // given next. The queue must not be empty, which holds because Script::Add creates each queue
    // together with an answer.
    const Answer answer = answers.at(std::min(next, answers.size() - 1));
    next = std::min(next + 1, answers.size());
    return answer;
}

void GisRecordingFake::Script::Add(const QString& text, Answer answer) {
    FExact[text].answers.append(std::move(answer));
}

void GisRecordingFake::Script::Add(const QRegularExpression& pattern, Answer answer) {
    // Equality covers both the pattern text and its options, so the same text with other options
    // becomes an entry of its own.
    for (auto& entry : FPatterns)
        if (entry.pattern == pattern) {
            entry.queue.answers.append(std::move(answer));
            return;
        }
    // The pattern is kept as given for the comparison above, while the anchored copy does the
    // matching: "a|b" accepts "a" or "b" but not "ab".
    FPatterns.push_back(
        {pattern,
         QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern()), pattern.patternOptions()),
         {{std::move(answer)}}});
}

std::optional<GisRecordingFake::Answer> GisRecordingFake::Script::Take(const QString& text) {
    // A queue never runs dry, so once a text is scripted exactly, no pattern is consulted for it
    // again.
    if (auto it = FExact.find(text); it != FExact.end())
        return it->Take();
    for (auto& entry : FPatterns)
        if (entry.anchored.match(text).hasMatch())
            return entry.queue.Take();
    return std::nullopt;
}

// --- Fake

GisRecordingFake::GisRecordingFake() : FProgram(*this) {}

void GisRecordingFake::CheckGone(const QString& line, bool programCall) {
    // FGone counts for every call, a stopped program only for calls made on it. If both hold, the
    // message names the GIS.
    const bool gone = FGone || (programCall && !FProgramRunning);
    if (!gone)
        return;
    if (!line.isEmpty())
        Record(line + QStringLiteral(" -> [gone]"));
    throw EGisGone(FGone ? kGoneMessage : kProgramGoneMessage);
}

void GisRecordingFake::FailUnscripted(const QString& what) {
    // ADD_FAILURE marks the test failed without leaving the function, so the test fails even if
    // the calling code catches the exception thrown next.
    ADD_FAILURE() << "GIS fake: unscripted " << Shown(what).toStdString();
    throw EGisRefused(QStringLiteral("Unscripted ") + what);
}

QString GisRecordingFake::Ask(Script& script, const QString& kind, const QString& text, bool programCall) {
    const QString head = kind + QStringLiteral(": ") + text;
    // Comes before the script is touched, so a call on a GIS that is gone uses up no answer.
    CheckGone(head, programCall);
    const auto answer = script.Take(text);
    if (!answer) {
        if (FStrict) {
            Record(head + QStringLiteral(" -> [unscripted]"));
            // Always throws, so the lenient path below is reached only when not strict.
            FailUnscripted(head);
        }
        Record(head + QStringLiteral(" -> "));
        return {};
    }
    if (answer->kind == Answer::Kind::Refusal) {
        Record(head + QStringLiteral(" -> [refused] ") + answer->text);
        throw EGisRefused(answer->text);
    }
    Record(head + QStringLiteral(" -> ") + answer->text);
    return answer->text;
}

void GisRecordingFake::Perform(Script& script, const QString& line, const QString& text) {
    CheckGone(line);
    const auto answer = script.Take(text);
    // No answer and an acceptance both fall through to a plain record; strictness plays no part.
    // After RefuseDo and then AcceptDo for one text, the first Do throws and later ones pass; with
    // RefuseDo alone, each one throws.
    if (answer && answer->kind == Answer::Kind::Refusal) {
        Record(line + QStringLiteral(" -> [refused] ") + answer->text);
        throw EGisRefused(answer->text);
    }
    Record(line);
}

void GisRecordingFake::Do(const QString& statement) {
    Perform(FDoScript, QStringLiteral("Do: ") + statement, statement);
}

QString GisRecordingFake::Eval(const QString& expression) {
    return Ask(FEvalScript, QStringLiteral("Eval"), expression, false);
}

void GisRecordingFake::RunCommand(const QString& statements) {
    Perform(FCommandScript, QStringLiteral("RunCommand: ") + statements, statements);
}

void GisRecordingFake::RunMenuCommand(int id) {
    // The script is keyed by text, so the id is looked up in the same decimal form RefuseMenu
    // stores.
    const QString key = QString::number(id);
    Perform(FMenuScript, QStringLiteral("Menu: ") + key, key);
}

void GisRecordingFake::SetCallback(IStatusCallback* callback) {
    const QString line = callback ? QStringLiteral("Callback: set") : QStringLiteral("Callback: removed");
    CheckGone(line);
    Record(line);
    // Reached only if the GIS is not gone; otherwise the former callback stays set. The pointer is
    // not owned and must stay valid until it is replaced or removed.
    FCallback = callback;
}

int GisRecordingFake::MBApplicationCount() {
    // The empty line keeps this query out of the transcript, even when it throws.
    CheckGone({});
    return FProgramRunning ? 1 : 0;
}

IMapBasicApplication* GisRecordingFake::MBApplication(int position) {
    CheckGone({});
    // Positions start at 1; others give null. The pointer is to a member, so one obtained earlier
    // stays valid after the program stops, and calls on it reach the gone check.
    return FProgramRunning && position == 1 ? &FProgram : nullptr;
}

QString GisRecordingFake::Version() {
    CheckGone({});
    return FVersion;
}

void GisRecordingFake::AnswerEval(const QString& text, const QString& answer) {
    FEvalScript.Add(text, {Answer::Kind::Value, answer});
}
void GisRecordingFake::AnswerEvalMatching(const QRegularExpression& pattern, const QString& answer) {
    FEvalScript.Add(pattern, {Answer::Kind::Value, answer});
}
void GisRecordingFake::RefuseEval(const QString& text, const QString& message) {
    FEvalScript.Add(text, {Answer::Kind::Refusal, message});
}
void GisRecordingFake::RefuseEvalMatching(const QRegularExpression& pattern, const QString& message) {
    FEvalScript.Add(pattern, {Answer::Kind::Refusal, message});
}

void GisRecordingFake::AnswerVerb(const QString& text, const QString& answer) {
    FVerbScript.Add(text, {Answer::Kind::Value, answer});
}
void GisRecordingFake::AnswerVerbMatching(const QRegularExpression& pattern, const QString& answer) {
    FVerbScript.Add(pattern, {Answer::Kind::Value, answer});
}
void GisRecordingFake::RefuseVerb(const QString& text, const QString& message) {
    FVerbScript.Add(text, {Answer::Kind::Refusal, message});
}
void GisRecordingFake::RefuseVerbMatching(const QRegularExpression& pattern, const QString& message) {
    FVerbScript.Add(pattern, {Answer::Kind::Refusal, message});
}

void GisRecordingFake::RefuseDo(const QString& text, const QString& message) {
    FDoScript.Add(text, {Answer::Kind::Refusal, message});
}
void GisRecordingFake::RefuseDoMatching(const QRegularExpression& pattern, const QString& message) {
    FDoScript.Add(pattern, {Answer::Kind::Refusal, message});
}
void GisRecordingFake::AcceptDo(const QString& text) {
    FDoScript.Add(text, {Answer::Kind::Acceptance, {}});
}
void GisRecordingFake::RefuseRunCommand(const QString& text, const QString& message) {
    FCommandScript.Add(text, {Answer::Kind::Refusal, message});
}
void GisRecordingFake::RefuseMenu(int id, const QString& message) {
    FMenuScript.Add(QString::number(id), {Answer::Kind::Refusal, message});
}

void GisRecordingFake::Gone() {
    FGone = true;
}

// --- Globals

void GisRecordingFake::SetGlobalValue(const QString& name, const QString& value) {
    FGlobals[name.toLower()] = value;
}

bool GisRecordingFake::HasGlobal(const QString& name) const {
    return FGlobals.contains(name.toLower());
}

QString GisRecordingFake::GlobalValue(const QString& name) const {
    // An undeclared global gives an empty string, just like one set to empty; HasGlobal tells them
    // apart.
    return FGlobals.value(name.toLower());
}

QString GisRecordingFake::GetGlobal(const QString& name) {
    const QString head = QStringLiteral("Get: ") + name;
    CheckGone(head, true);
    // Lookup ignores case, but the transcript keeps the name as the caller spelled it.
    const auto it = FGlobals.constFind(name.toLower());
    if (it == FGlobals.cend()) {
        if (FStrict) {
            Record(head + QStringLiteral(" -> [undeclared]"));
            FailUnscripted(QStringLiteral("read of the undeclared global ") + name);
        }
        Record(head + QStringLiteral(" -> "));
        return {};
    }
    Record(head + QStringLiteral(" -> ") + *it);
    return *it;
}

void GisRecordingFake::SetGlobal(const QString& name, const QString& value) {
    const QString line = QStringLiteral("Set: ") + name + QLatin1Char('=') + value;
    CheckGone(line, true);
    Record(line);
    // Writing declares the global if it is new, even in strict mode, so a later read succeeds.
    FGlobals[name.toLower()] = value;
}

// --- Status bar

bool GisRecordingFake::EmitStatusText(const QString& text) {
    if (!FCallback)
        return false;
    FCallback->SetStatusText(text);
    return true;
}

// --- Matchers

void GisRecordingFake::ExpectTranscript(const QStringList& expected, const char* file, int line) const {
    const QStringList& actual = FTranscript;
    if (actual == expected)
        return;
    const qsizetype common = std::min(actual.size(), expected.size());
    qsizetype at = 0;
    while (at < common && actual.at(at) == expected.at(at))
        ++at;
    constexpr qsizetype context = 3;
    const qsizetype from = std::max<qsizetype>(0, at - context);
    QString message = QStringLiteral("Transcript differs at line %1 (expected %2 lines, got %3):\n")
                          .arg(at + 1)
                          .arg(expected.size())
                          .arg(actual.size());
    message += Numbered(actual, from, at, "  ");
    message += Numbered(expected, at, std::min(expected.size(), at + context), "- ");
    if (at >= expected.size())
        message += QStringLiteral("-        (end)\n");
    message += Numbered(actual, at, std::min(actual.size(), at + context), "+ ");
    if (at >= actual.size())
        message += QStringLiteral("+        (end)\n");
    message += QStringLiteral("(- expected, + actual)");
    // Reported at the caller's file and line; the test carries on afterwards.
    ADD_FAILURE_AT(file, line) << message.toStdString();
}

testing::AssertionResult GisRecordingFake::ContainsInOrder(const QStringList& lines) const {
    qsizetype pos = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype found = FTranscript.indexOf(lines.at(i), pos);
        if (found < 0) {
            const bool anywhere = FTranscript.contains(lines.at(i));
            return testing::AssertionFailure()
                   << "line " << i + 1 << " of the sequence, \"" << Shown(lines.at(i)).toStdString() << "\", "
                   << (anywhere ? "is in the transcript but not after the lines before it"
                                : "is not in the transcript")
                   << ". Transcript:\n"
                   << Numbered(FTranscript, 0, FTranscript.size(), "  ").toStdString();
        }
        // Searching on from the next line means a repeated line needs its own occurrence: A, A is
        // found in A, B, A but not in A, B. An empty sequence succeeds.
        pos = found + 1;
    }
    return testing::AssertionSuccess();
}

// --- Program

QString GisRecordingFakeProgram::Name() {
    FOwner.CheckGone({}, true);
    return FOwner.FProgramName;
}

QString GisRecordingFakeProgram::SendVerb(const QString& text) {
    return FOwner.Ask(FOwner.FVerbScript, QStringLiteral("Verb"), text, true);
}

IMBGlobals& GisRecordingFakeProgram::MBGlobals() {
    FOwner.CheckGone({}, true);
    // The program is its own globals object. The check above covers only this moment, so GetGlobal
    // and SetGlobal check again on each call.
    return *this;
}

QString GisRecordingFakeProgram::GetGlobal(const QString& name) {
    return FOwner.GetGlobal(name);
}

void GisRecordingFakeProgram::SetGlobal(const QString& name, const QString& value) {
    FOwner.SetGlobal(name, value);
}
