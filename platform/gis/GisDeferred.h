#pragma once
// Statements that need not wait one by one. A GIS in another process may let statements, globals
// set and verbs whose answer is not read go on without waiting for each answer, in order; the
// next call that reads a value waits for them first, and a refusal among them is raised there,
// naming the statement. In process every call is carried out at once and nothing here applies.

#include "GisInterfaces.h"

#include <vector>

// The GIS side: between BeginDeferred and EndDeferred calls may go on without waiting; Flush and
// the last EndDeferred wait for all of them.
class IGisDeferring {
public:
    virtual ~IGisDeferring() = default;
    virtual void BeginDeferred() = 0;
    virtual void EndDeferred() = 0;
    virtual void Flush() = 0;
};

// The companion program's side: a verb whose answer is not read.
class IGisVerbPosting {
public:
    virtual ~IGisVerbPosting() = default;
    virtual void PostVerb(const QString& Text) = 0;
};

// The companion program's side: several verbs and globals read together. Reading has no effect,
// so a GIS in another process may have them all on their way at once and wait once for the
// answers; each comes back in the order asked, a refusal as its message.
struct TGisRead {
    bool Global = false; // a global's value, else a verb's answer
    QString Text;
};
struct TGisAnswer {
    bool Refused = false; // Text is then the refusal's message
    QString Text;
};
class IGisVerbReading {
public:
    virtual ~IGisVerbReading() = default;
    virtual std::vector<TGisAnswer> ReadMany(const std::vector<TGisRead>& Reads) = 0;
};

// The GIS's side: several expressions evaluated together, as the program's reads are.
class IGisEvalReading {
public:
    virtual ~IGisEvalReading() = default;
    virtual std::vector<TGisAnswer> EvalMany(const std::vector<QString>& Expressions) = 0;
};

// The GIS's side: a run of consecutive statements of one batch that each begin "Commit Table"
// (GisJoinsCommitRun), carried out as one by one would: the first refusal is raised with at set to
// its index, and the tables before it are committed. The GIS may commit the tables of plain
// commits together (their files are their own); a table after the refused one may then be
// committed as well, and is known as committed.
class IGisCommitRun {
public:
    virtual ~IGisCommitRun() = default;
    virtual void CommitRun(const std::vector<QString>& statements, size_t& at) = 0;
};

// The GIS reads a table's file (.tab) on a thread of its own ahead of an Open Table of it, which
// then takes what was read where the files did not change meanwhile; a hint, answered by nothing,
// passed over where the GIS has that file open. What was read so and not opened goes with
// DropTablesAhead.
class IGisReadAhead {
public:
    virtual ~IGisReadAhead() = default;
    virtual void ReadTableAhead(const QString& path) = 0;
    virtual void DropTablesAhead() = 0;
};

// The same asked of any GIS: one that does not read ahead passes it over.
inline void GisReadTableAhead(IGisApplication& Gis, const QString& path) {
    if (auto* ahead = dynamic_cast<IGisReadAhead*>(&Gis))
        ahead->ReadTableAhead(path);
}
inline void GisDropTablesAhead(IGisApplication& Gis) {
    if (auto* ahead = dynamic_cast<IGisReadAhead*>(&Gis))
        ahead->DropTablesAhead();
}

// Whether a statement (QStringView, or UTF-8 in a QByteArrayView) begins with the keywords Commit
// Table, in any letter case: the GIS tells a plain commit by the whole statement.
inline char32_t GisCodeOf(QChar c) {
    return c.unicode();
}
inline char32_t GisCodeOf(char c) {
    return static_cast<unsigned char>(c);
}
template <class Text> bool GisJoinsCommitRun(const Text& statement) {
    const qsizetype n = statement.size();
    const auto at = [&](qsizetype k) { return k < n ? GisCodeOf(statement[k]) : char32_t(0); };
    const auto blank = [&](qsizetype k) {
        const char32_t c = at(k);
        return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
    };
    const auto word = [&](qsizetype& k, const char* w) {
        for (; *w; ++w, ++k)
            if ((at(k) | 0x20) != char32_t(*w))
                return false;
        return true;
    };
    qsizetype k = 0;
    while (blank(k))
        ++k;
    if (!word(k, "commit") || !blank(k))
        return false;
    while (blank(k))
        ++k;
    return word(k, "table") && (k == n || blank(k));
}

// Carries out such a run as the GIS offers, else one by one.
inline void GisCommitRun(IGisApplication& Gis, const std::vector<QString>& Statements, size_t& At) {
    if (auto* r = dynamic_cast<IGisCommitRun*>(&Gis))
        return r->CommitRun(Statements, At);
    for (At = 0; At < Statements.size(); ++At)
        Gis.Do(Statements[At]);
}

// The same for a run that starts at Index of a batch: Index moves to the run's last statement, or
// to the refused one when it throws.
template <class Index> void GisCommitRunAt(IGisApplication& Gis, const std::vector<QString>& Run, Index& At) {
    size_t at = 0;
    try {
        GisCommitRun(Gis, Run, at);
    } catch (...) {
        At += Index(at);
        throw;
    }
    At += Index(Run.size() - 1);
}

// Evaluates one by one where the GIS offers nothing better. A GIS that is gone raises EGisGone.
inline std::vector<TGisAnswer> GisEvalMany(IGisApplication& Gis, const std::vector<QString>& Expressions) {
    if (auto* r = dynamic_cast<IGisEvalReading*>(&Gis))
        return r->EvalMany(Expressions);
    std::vector<TGisAnswer> answers;
    answers.reserve(Expressions.size());
    for (const QString& expression : Expressions) {
        try {
            answers.push_back({false, Gis.Eval(expression)});
        } catch (const EGisRefused& e) {
            answers.push_back({true, e.Message()});
        }
    }
    return answers;
}

// Reads one by one where the program offers nothing better. A program that is gone raises EGisGone.
inline std::vector<TGisAnswer> GisReadMany(IMapBasicApplication& Program, const std::vector<TGisRead>& Reads) {
    if (auto* r = dynamic_cast<IGisVerbReading*>(&Program))
        return r->ReadMany(Reads);
    std::vector<TGisAnswer> answers;
    answers.reserve(Reads.size());
    for (const TGisRead& read : Reads) {
        try {
            answers.push_back(
                {false, read.Global ? Program.MBGlobals().GetGlobal(read.Text) : Program.SendVerb(read.Text)});
        } catch (const EGisRefused& e) {
            answers.push_back({true, e.Message()});
        }
    }
    return answers;
}

// Waits for whatever was sent on without waiting; raises a refusal among it.
inline void GisFlush(IGisApplication& Gis) {
    if (auto* d = dynamic_cast<IGisDeferring*>(&Gis))
        d->Flush();
}

// Sends a verb whose answer the caller does not read.
inline void GisPostVerb(IMapBasicApplication& Program, const QString& Text) {
    if (auto* p = dynamic_cast<IGisVerbPosting*>(&Program))
        p->PostVerb(Text);
    else
        Program.SendVerb(Text);
}

// One step whose calls need not wait one by one. Done() ends it and raises a refusal among them;
// leaving the scope by an exception still sends them, and a refusal then gives way to the
// exception under way.
class TGisDeferred {
public:
    explicit TGisDeferred(IGisApplication& Gis) : FGis(dynamic_cast<IGisDeferring*>(&Gis)) {
        if (FGis)
            FGis->BeginDeferred();
    }
    ~TGisDeferred() {
        if (!FGis)
            return;
        try {
            FGis->EndDeferred();
        } catch (...) {
        }
    }
    TGisDeferred(const TGisDeferred&) = delete;
    TGisDeferred& operator=(const TGisDeferred&) = delete;
    void Done() {
        IGisDeferring* gis = FGis;
        FGis = nullptr;
        if (gis)
            gis->EndDeferred();
    }

private:
    IGisDeferring* FGis;
};
