// The stream read from the parser's SAX events against the one read by the library's reader: the
// same nodes, the same objects read whole, and the same refusal, in the same words and at the
// same place in the walk, for good documents and for every way of breaking them.

#include "platform/xml/CompactXml.h"
#include "platform/xml/SafeXml.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace {

using SafeXml::TNodeRef;
using SafeXml::TStream;

// A subtree as the readers see it through the node view: names, namespaces, the attributes the
// documents below use, texts.
void DumpView(TNodeRef N, QString& Out) {
    if (SafeXml::IsText(N)) {
        Out += QStringLiteral("\"%1\"").arg(QString::fromUtf8(SafeXml::TextBytes(N)));
        return;
    }
    if (!SafeXml::IsElement(N))
        return;
    Out += QStringLiteral("<%1 {%2}").arg(SafeXml::QualifiedName(N), QString::fromUtf8(SafeXml::NsHref(N)));
    for (const char* name : {"a", "b", "Name", "lang", "x:a"})
        if (SafeXml::HasAttr(N, name))
            Out += QStringLiteral(" %1=[%2]").arg(QLatin1String(name), SafeXml::Attr(N, name));
    Out += QStringLiteral(" text=[%1]>").arg(SafeXml::Text(N));
    for (TNodeRef c = SafeXml::FirstChild(N); c; c = SafeXml::NextSibling(c))
        DumpView(c, Out);
    Out += QStringLiteral("</>");
}

enum TEventWalk { WalkNodes, WalkObjects, WalkTrees };

// What a walk of the stream met, the refusal last; Steps: every node stood on (WalkNodes), or each
// child of the root read whole, as the cadastre walk reads its objects, and the node after it.
QStringList WalkStream(TStream& S, TEventWalk How) {
    QStringList steps;
    try {
        if (How == WalkNodes) {
            while (S.Read())
                steps << QStringLiteral("%1 %2 %3 %4 %5 a=[%6]")
                             .arg(S.Type())
                             .arg(S.Depth())
                             .arg(S.Empty())
                             .arg(S.Local(), S.Name(),
                                  S.Type() == XML_READER_TYPE_ELEMENT ? S.Attribute(QStringLiteral("a")) : QString());
        } else if (S.Root()) {
            steps << S.Name() + S.Attribute(QStringLiteral("Name"));
            S.Children([&] {
                xmlNode* object = How == WalkObjects ? S.ExpandCompact({}, true) : S.Expand();
                QString dump;
                DumpView(object, dump);
                steps << dump;
                S.Skip();
                // Where the walk goes on from: the node after the object's end, unless a text (the
                // reader may refuse a fault right after it before it stands there).
                if (S.Type() != XML_READER_TYPE_TEXT && S.Type() != XML_READER_TYPE_SIGNIFICANT_WHITESPACE &&
                    S.Type() != XML_READER_TYPE_WHITESPACE)
                    steps << QStringLiteral("then %1 %2 %3").arg(S.Type()).arg(S.Depth()).arg(S.Name());
            });
        }
        steps << QStringLiteral("end");
    } catch (const SafeXml::EXmlError& e) {
        steps << QStringLiteral("refused %1 line %2: %3").arg(e.Kind()).arg(e.Line()).arg(e.Message());
    }
    return steps;
}

class EventStreamTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& Bytes) {
        const QString path = FDir.filePath(QStringLiteral("doc.xml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
        return path;
    }
    // The two streams over the same file, walked alike.
    void ExpectSame(const QByteArray& Bytes, const std::string& Trace) {
        const QString path = Write(Bytes);
        for (const TEventWalk how : {WalkNodes, WalkObjects, WalkTrees}) {
            QStringList byReader, byEvents;
            try {
                TStream reader(path);
                byReader = WalkStream(reader, how);
            } catch (const SafeXml::EXmlError& e) {
                byReader << QStringLiteral("refused at the start: ") + e.Message();
            }
            // The parser's thread reading no element whole ahead, and reading the objects (and
            // an element always inside one) whole ahead.
            for (const QList<QByteArray>& whole : {QList<QByteArray>(), QList<QByteArray>{"Parcel", "Note"}}) {
                QStringList walked;
                try {
                    TStream events(path, TStream::TFromEvents{whole});
                    walked = WalkStream(events, how);
                } catch (const SafeXml::EXmlError& e) {
                    walked << QStringLiteral("refused at the start: ") + e.Message();
                }
                if (whole.isEmpty())
                    byEvents = walked;
                else
                    EXPECT_EQ(walked.join(QLatin1Char('\n')).toStdString(), byEvents.join(QLatin1Char('\n')).toStdString())
                        << Trace << " (walk " << how << ", objects read ahead)";
            }
            if (how == WalkNodes && byReader.size() != byEvents.size()) {
                // Node by node the reader may look a node further ahead before a fault, and refuse
                // a node or two sooner: the nodes before it are the same, and so is the refusal.
                EXPECT_EQ(byEvents.last().toStdString(), byReader.last().toStdString()) << Trace;
                const qsizetype shorter = qMin(byReader.size(), byEvents.size()) - 1;
                EXPECT_EQ(byEvents.mid(0, shorter), byReader.mid(0, shorter)) << Trace;
                EXPECT_LE(qAbs(byReader.size() - byEvents.size()), 2) << Trace;
                continue;
            }
            // Only where they part, to keep a failure readable.
            qsizetype same = 0;
            while (same < byReader.size() && same < byEvents.size() && byReader[same] == byEvents[same])
                ++same;
            EXPECT_EQ(byEvents.mid(same, 2).join(QLatin1Char('\n')).toStdString(),
                      byReader.mid(same, 2).join(QLatin1Char('\n')).toStdString())
                << Trace << " (walk " << how << ", step " << same << ")";
        }
    }
    // The objects of the file read whole, each read ahead or not (Whole), under an observer's
    // limit on their elements: "read", or the refusal's kind and words.
    static QString ReadUnderLimit(const QString& Path, const QList<QByteArray>& Whole, qint64 Limit) {
        struct TNone : SafeXml::TStreamObserver {
            void Enter(const xmlNode*, int) override {}
            void Subtree(const xmlNode*, const xmlNode*, int) override {}
        } none;
        TStream s(Path, TStream::TFromEvents{Whole});
        s.Observe(&none, Limit);
        try {
            s.Root();
            s.Children([&] {
                s.ExpandCompact({}, true);
                s.Skip();
            });
        } catch (const SafeXml::EXmlError& e) {
            return QStringLiteral("%1 %2").arg(e.Kind()).arg(e.Message());
        }
        return QStringLiteral("read");
    }
    QTemporaryDir FDir;
};

// A document with what the readers meet: namespaces declared on the root and on an object, a
// prefixed attribute, "&" and "<" as references in values and texts, character references,
// CDATA, comments and instructions, empty elements written both ways, indentation.
QByteArray Plan(int Objects) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!-- plan -->\n"
                     "<p:Plan xmlns:p=\"urn:plan\" xmlns=\"urn:default\" xmlns:x=\"urn:x\" Name=\"A &amp; B\">\n";
    for (int i = 0; i < Objects; ++i) {
        xml += "  <Parcel Name=\"77:01:" + QByteArray::number(i) + "\" a=\"&lt;&#38;&gt; &quot;q&quot;\" x:a=\"1\">\n"
               "    <Area><Total>" + QByteArray::number(100 + i) + ".5</Total><Unit/></Area>\n"
               "    <Note xml:lang=\"ru\">Сад &amp; огород &#x41;<![CDATA[<b>&amp;</b>]]><!-- c --> конец<?pi data?></Note>\n"
               "    <EntitySpatial xmlns=\"urn:spatial\" b=\"\tтаб\">\n"
               "      <SpatialElement><SpelementUnit a=\"Точка\"><Ordinate X=\"1.5\" Y=\"-2\"></Ordinate></SpelementUnit>"
               "</SpatialElement>\n"
               "    </EntitySpatial>\n"
               "  </Parcel>\n";
    }
    return xml + "</p:Plan>\n";
}

// A plan whose second object holds Units points: an object over many of the parser's batches.
QByteArray PlanWithALargeObject(int Units) {
    QByteArray units;
    for (int i = 0; i < Units; ++i)
        units += "<SpelementUnit a=\"Точка\"><Ordinate X=\"" + QByteArray::number(i) +
                 ".25\" Y=\"-2\"/></SpelementUnit>\n";
    QByteArray plan = Plan(3);
    const qsizetype second = plan.indexOf("<SpatialElement>", plan.indexOf("<SpatialElement>") + 1);
    return plan.insert(second + int(strlen("<SpatialElement>")), units);
}

TEST_F(EventStreamTest, GoodDocumentsReadAsTheReaderReadsThem) {
    const QByteArray documents[] = {
        Plan(1),
        // Enough objects for several of the reader's slices.
        Plan(40),
        "<r/>",
        "<r a='1'></r>",
        "\xEF\xBB\xBF<r>text only</r>",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r a=\"\xC0\xE1\"><c>\xE2\xE3</c></r>",
        QByteArray("<r>") + QByteArray(70000, 'x') + "<c/></r>",
        // The parser runs ahead on its own thread in batches of a few thousand events or tens of
        // kilobytes: a walk that looks past the end of one into the next.
        Plan(400),
        // Texts that go on past the slice their start tag came in, some where a batch ends.
        "<r>" + QByteArray("<t>" + QByteArray(1000, 'x') + "</t>").repeated(200) + "</r>",
        // Objects inside objects, and empty ones.
        "<r><Parcel a='1'><Parcel a='2'><x/>t</Parcel><Note>n</Note></Parcel><Parcel/><Parcel "
        "a='3'></Parcel></r>",
        // An object that goes on over many batches, between small ones.
        PlanWithALargeObject(3000),
    };
    for (const QByteArray& doc : documents)
        ExpectSame(doc, doc.left(80).toStdString());
}

// A fault in every place around where the parser's thread ends one batch and begins the next:
// the objects before it handed on, then the same refusal as the reader's.
TEST_F(EventStreamTest, AFaultWhereTheParserAheadBeginsABatchIsRefusedAsTheReaderRefusesIt) {
    const QByteArray plan = Plan(100);
    for (qsizetype at = 26 * 1024; at < 40 * 1024; at += 409) {
        QByteArray bad = plan;
        bad.insert(at, "</wrong>");
        ExpectSame(bad, "fault at " + std::to_string(at));
    }
    for (qsizetype cut = 30 * 1024; cut < 36 * 1024; cut += 757)
        ExpectSame(plan.left(cut), "cut at " + std::to_string(cut));
    // Inside an object that began batches before.
    const QByteArray large = PlanWithALargeObject(3000);
    for (qsizetype at = 60 * 1024; at < large.size() - 2048; at += 37 * 1024 + 311) {
        QByteArray bad = large;
        bad.insert(at, "</wrong>");
        ExpectSame(bad, "fault in the large object at " + std::to_string(at));
        ExpectSame(large.left(at), "large object cut at " + std::to_string(at));
    }
}

// A walk that stops early leaves the parser ahead of it stopped with the stream, at any point.
TEST_F(EventStreamTest, AStreamLeftEarlyStopsTheParserAheadOfIt) {
    const QString path = Write(Plan(3000));
    for (int steps = 0; steps < 4000; steps += 173) {
        TStream events(path, TStream::TFromEvents());
        for (int i = 0; i < steps && events.Read(); ++i) {
        }
        EXPECT_EQ(events.Type() == XML_READER_TYPE_NONE, steps == 0);
    }
}

// Every way a document breaks: in the markup, in its encoding, at its limits, and cut short at
// every place; the objects before the fault are handed on as the reader hands them, then the
// same refusal.
TEST_F(EventStreamTest, BrokenDocumentsAreRefusedAsTheReaderRefusesThem) {
    const QByteArray broken[] = {
        "<r>\n<a>\n</r>",
        "<r>\n\n<a b=\"1\" b=\"2\"/></r>",
        "<r><a>&undeclared;</a></r>",
        "<r><a>fish & chips</a></r>",
        "<r a=\"x<y\"/>",
        "<r>\x01</r>",
        "<r>\xC3\x28</r>",
        "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><r/>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
        "<r/><extra/>",
        "",
        "   \n ",
        "no markup at all",
        "<r><!-- not closed </r>",
        "<r><![CDATA[ not closed </r>",
        "<r><p:a/></r>",
        QByteArray("<r>") + QByteArray(300, '<').replace("<", "<a>") + "</r>",
        "<r><" + QByteArray(60000, 'n') + "/></r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
    };
    for (const QByteArray& doc : broken)
        ExpectSame(doc, doc.left(80).toStdString());

    // A fault at each place around the reader's slices, and the file cut at many places: inside a
    // tag, a value, a text, between objects.
    const QByteArray plan = Plan(6);
    for (qsizetype at = 480; at < 1100; at += 7) {
        QByteArray bad = plan;
        bad.insert(at, "</wrong>");
        ExpectSame(bad, "fault at " + std::to_string(at));
    }
    for (qsizetype cut = 1; cut < plan.size(); cut += 23)
        ExpectSame(plan.left(cut), "cut at " + std::to_string(cut));
}

// An observer is shown what an observed stream steps on and what it reads whole, as over the
// reader: each element entered with its parent, each subtree with its element.
TEST_F(EventStreamTest, AnObserverIsShownWhatTheReaderShowsIt) {
    struct TLog : SafeXml::TStreamObserver {
        QStringList Lines;
        void Enter(const xmlNode* Element, int Depth) override {
            const xmlNode* parent = Element->parent;
            Lines << QStringLiteral("enter %1 %2 under %3")
                         .arg(SafeXml::QualifiedName(Element))
                         .arg(Depth)
                         .arg(parent && parent->type == XML_ELEMENT_NODE ? SafeXml::LocalName(parent) : QString());
        }
        void Subtree(const xmlNode* Element, const xmlNode* Tree, int Depth) override {
            QString dump;
            DumpView(Tree, dump);
            Lines << QStringLiteral("subtree %1 %2 %3").arg(SafeXml::LocalName(Element)).arg(Depth).arg(dump);
        }
    };
    const QString path = Write(Plan(3));
    const auto walk = [&](TStream& S) {
        TLog log;
        S.Observe(&log, 1000);
        S.Root();
        S.Children([&] {
            // The first object stepped into, the others skipped (shown whole).
            if (S.Attribute(QStringLiteral("Name")).endsWith(QLatin1String(":0")))
                S.Children([&] { S.Skip(); });
            else
                S.Skip();
        });
        while (S.Read()) {
        }
        return log.Lines.join(QLatin1Char('\n')).toStdString();
    };
    TStream reader(path);
    TStream events(path, TStream::TFromEvents());
    TStream ahead(path, TStream::TFromEvents{{"Parcel"}});
    const std::string byReader = walk(reader);
    EXPECT_NE(byReader.find("enter p:Plan 0 under"), std::string::npos) << byReader;
    EXPECT_EQ(walk(events), byReader);
    EXPECT_EQ(walk(ahead), byReader);
}

// An object read whole ahead is held to the observer's limit on the elements of one, as one read
// whole by the walk: the same refusal.
TEST_F(EventStreamTest, AnObjectReadAheadIsHeldToTheObserversLimit) {
    const QString path = Write(Plan(3));
    for (const qint64 limit : {2, 5, 7, 8, 1000}) {
        const QStringList refusals{ReadUnderLimit(path, {}, limit), ReadUnderLimit(path, {"Parcel"}, limit)};
        EXPECT_EQ(refusals[1].toStdString(), refusals[0].toStdString()) << limit;
        // A parcel of the plan holds eight elements.
        EXPECT_EQ(refusals[0] == QLatin1String("read"), limit >= 8) << limit;
    }
}

// An object over many batches, whole or cut short inside, is held to the limit as the walk would
// hold it: refused as too large where the elements read before the fault or the end pass the
// limit, else as the document refuses.
TEST_F(EventStreamTest, AnObjectOverManyBatchesIsHeldToTheObserversLimit) {
    // 2,000 points of two elements each and the eight of every parcel: 4,008 below its root.
    const QByteArray large = PlanWithALargeObject(2000);
    const qsizetype cut = large.indexOf("X=\"1500.25\"");
    ASSERT_GT(cut, 64 * 1024);
    const struct {
        QByteArray bytes;
        qint64 limit;
        bool tooLarge;
    } cases[] = {
        {large, 4007, true},
        {large, 4008, false},
        {large, 100000, false},
        // Cut after 3,007 elements of the large parcel: over a limit of 2,000, under 3,500.
        {large.left(cut), 2000, true},
        {large.left(cut), 3500, false},
    };
    for (const auto& c : cases) {
        const QString path = Write(c.bytes);
        const QStringList outcomes{ReadUnderLimit(path, {}, c.limit),
                                   ReadUnderLimit(path, {"Parcel"}, c.limit)};
        const std::string trace = std::to_string(c.bytes.size()) + " bytes, limit " + std::to_string(c.limit);
        EXPECT_EQ(outcomes[1].toStdString(), outcomes[0].toStdString()) << trace;
        EXPECT_EQ(
            outcomes[0].startsWith(QString::number(int(SafeXml::EXmlError::TooLarge)) + QLatin1Char(' ')),
            c.tooLarge)
            << trace << ": " << outcomes[0].toStdString();
        EXPECT_EQ(outcomes[0] == QLatin1String("read"), c.bytes.size() == large.size() && !c.tooLarge)
            << trace;
    }
}

} // namespace
