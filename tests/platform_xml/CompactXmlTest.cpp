// An object read node by node, with the descendants of its spatial descriptions (or all its
// descendants) held compactly, reads through the one node view exactly as the same object read whole by the XML library: names,
// namespaces, attributes, texts, parents, and where the stream stands after it. The first pass
// made by the walk finds the same with either, and an object beyond the limit is refused alike.

#include "platform/xml/CadastreDocument.h"
#include "platform/xml/CompactXml.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>

#include <functional>

using namespace SafeXml;

namespace {

// Names asked of every element, as the readers ask them (local, qualified, absent).
const char* const kNames[] = {"X", "Y", "SuNmb", "Su_Nmb", "TypeUnit", "href", "Name", "R", "Ordinate",
                              "ns2:Ordinate", "SpelementUnit", "ns2:SpelementUnit", "SpatialElement", "Missing"};

// The library's own helpers on its nodes are what the view must match; the few the library does
// not have are made here from its nodes.
const xmlNode* Up(const xmlNode* N) {
    return N->parent;
}
const xmlNode* Kids(const xmlNode* N) {
    return N->children;
}
const xmlNode* After(const xmlNode* N) {
    return N->next;
}
// CDATA sections count as text here. Comments and processing instructions are neither text nor
// elements, so Dump passes over them.
bool IsTextNode(const xmlNode* N) {
    return N->type == XML_TEXT_NODE || N->type == XML_CDATA_SECTION_NODE;
}
bool IsElementNode(const xmlNode* N) {
    return N->type == XML_ELEMENT_NODE;
}
QString Ns(const xmlNode* N) {
    // Dump asks for the first, last and next element of every element, and these may be null. The
    // text returned here is what the view's overload makes of an empty prefix and an empty href,
    // so an absent neighbour prints the same from both.
    if (!N)
        return QStringLiteral("{|}");
    // Prefix and href are tested separately because a default namespace has an href without a
    // prefix: the Ordinate declared with xmlns="urn:c" prints {|urn:c}. An element in no namespace
    // prints {|}.
    return QStringLiteral("{%1|%2}").arg(N->ns && N->ns->prefix ? QString::fromUtf8((const char*)N->ns->prefix) : QString(),
                                         N->ns && N->ns->href ? QString::fromUtf8((const char*)N->ns->href) : QString());
}
QString Unprefixed(const xmlNode* N, const char* Name) {
    // The loop settles whether an attribute of this name without a namespace exists; its value is
    // then read through Attr. An element whose href is written xl:href, with xl declared, gives an
    // empty string here, because that attribute carries a namespace.
    for (const xmlAttr* a = N->properties; a; a = a->next)
        if (!a->ns && std::strcmp((const char*)a->name, Name) == 0)
            return Attr(N, Name);
    return {};
}
bool Present(const xmlNode* N, const char* Name) {
    return HasAttr(N, Name);
}

// The same helper names over the view, so that one template serves both kinds of node. All these
// overloads must stay above Node and Dump: their argument types belong to other namespaces than
// this unnamed one, so argument-dependent lookup at instantiation would not find a helper declared
// further down.
TNodeRef Up(TNodeRef N) {
    return Parent(N);
}
TNodeRef Kids(TNodeRef N) {
    return FirstChild(N);
}
TNodeRef After(TNodeRef N) {
    return NextSibling(N);
}
bool IsTextNode(TNodeRef N) {
    return IsText(N);
}
bool IsElementNode(TNodeRef N) {
    return IsElement(N);
}
QString Ns(TNodeRef N) {
    return QStringLiteral("{%1|%2}").arg(QString::fromUtf8(NsPrefix(N)), QString::fromUtf8(NsHref(N)));
}
QString Unprefixed(TNodeRef N, const char* Name) {
    return UnprefixedAttr(N, Name);
}
bool Present(TNodeRef N, const char* Name) {
    // The value PlainAttr returns is dropped; what matters is the flag, which tells an attribute
    // with an empty value from an absent one.
    bool present = false;
    PlainAttr(N, Name, &present);
    return present;
}

// Also called with the empty results of FirstElement, LastElement, NextElement, Child and
// ChildAny, so how a missing node prints is part of the comparison.
template <class N> QString Node(N Of) {
    return QualifiedName(Of) + Ns(Of);
}

// Everything a reader can ask of the nodes below N, as text.
template <class N> QString Dump(N Of, const QString& Indent = {}) {
    // Walks the children depth first and recurses into elements. N is either const xmlNode* or
    // TNodeRef, and overload resolution picks the matching helpers, so both dumps are built by the
    // same statements and can differ only where the answers do.
    QString out;
    for (N c = Kids(Of); c; c = After(c)) {
        // The way up is checked at every step down. The line goes into the dump instead of failing
        // at once; the first test asserts that the library's dump is free of it, and the equality
        // of the dumps then extends that to the compact ones.
        if (!(Up(c) == Of))
            out += Indent + QStringLiteral("parent differs\n");
        // Each text node gets its own line, so a text divided by a comment or an instruction has
        // to be divided in the same places by both representations; joining the pieces would show
        // as a difference.
        if (IsTextNode(c)) {
            out += Indent + QStringLiteral("text[%1]\n").arg(Text(c));
            continue;
        }
        if (!IsElementNode(c))
            continue;
        // The first, last and next elements are asked for directly as well as being reached by the
        // loop, since they are separate functions that could disagree with the sibling chain, for
        // example by stopping at the blank text between elements.
        out += Indent + Node(c) + QStringLiteral(" local=") + LocalName(c) + QStringLiteral(" text=[") + Text(c) +
               QStringLiteral("] elements=") + QString::number(ElementCount(c)) + QStringLiteral(" first=") +
               Node(FirstElement(c)) + QStringLiteral(" last=") + Node(LastElement(c)) + QStringLiteral(" next=") +
               Node(NextElement(c));
        for (const char* name : kNames) {
            // For a library node both questions come down to HasAttr, while for the view they are
            // separate lookups, and a yes from either prints the entry. The two values stand side
            // by side, so an attribute that one lookup finds and the other does not shows as one
            // filled and one empty half.
            if (HasAttr(c, name) || Present(c, name))
                out += QStringLiteral(" @%1=[%2|%3]").arg(QLatin1String(name), Attr(c, name), Unprefixed(c, name));
            // Child and ChildAny are both asked with every name in the table, the prefixed ones
            // included, so a difference in how either treats a prefix or a namespace comes out in
            // the dump.
            if (N child = Child(c, name))
                out += QStringLiteral(" child:%1=%2").arg(QLatin1String(name), Node(child));
            if (N child = ChildAny(c, name))
                out += QStringLiteral(" any:%1=%2").arg(QLatin1String(name), Node(child));
        }
        // The two added spaces make depth part of the text: the same elements nested differently
        // do not compare equal.
        out += QLatin1Char('\n') + Dump(c, Indent + QStringLiteral("  "));
    }
    return out;
}

// How an object is read: whole by the library, with its rings held compactly, or with every
// descendant held compactly.
enum TRead { Library, Rings, Whole };

// The objects (children of the root's first child) read one way or another, each dumped with
// the element the stream stands on after it, into Out.
void ReadObjects(const QByteArray& Xml, TRead How, QString& out) {
    // The caller's string is filled as the walk goes, so when the stream throws, what was dumped
    // before the refusal is still there. The overload that returns a string loses it on a throw,
    // and so suits documents that are expected to be read to the end.
    TStream s(Xml, QStringLiteral("t.xml"));
    EXPECT_TRUE(s.Root());
    s.Children([&] {
        s.Children([&] {
            // Both spellings of the element occur in the cases below. With Rings the list decides
            // what is held compactly; with Whole the second argument asks for every descendant.
            const QList<QByteArray> below = {"EntitySpatial", "Entity_Spatial"};
            if (How != Library) {
                // Declared as TNodeRef, so that Dump is instantiated for the view.
                const TNodeRef object = s.ExpandCompact(below, How == Whole);
                out += QStringLiteral("object %1 text=[%2]\n").arg(Node(object), Text(object)) + Dump(object);
            } else {
                // The const matters: it makes Dump deduce const xmlNode*, the type Kids and After
                // return. With a plain xmlNode* the loop in Dump would not compile.
                const xmlNode* object = s.Expand();
                out += QStringLiteral("object %1 text=[%2]\n").arg(Node(object), Text(object)) + Dump(object);
            }
            // This must follow the dump, because libxml2 keeps an expanded subtree valid only
            // until the reader moves on. The line after it records where the stream then stands,
            // which has to be the same whichever way the object was read.
            s.Skip();
            out += QStringLiteral("then %1 %2\n").arg(s.Type()).arg(s.Local());
        });
    });
}

QString ReadObjects(const QByteArray& Xml, TRead How) {
    QString out;
    ReadObjects(Xml, How, out);
    return out;
}

// Indentation gives blank texts between the elements, and the Cyrillic values take two bytes a
// letter. EntSys and NumGeopoint are not in kNames, so Dump does not print them; the test of names
// at one address asks for NumGeopoint.
const char* const kRing =
    "<EntitySpatial EntSys=\"ID1\">\n  <SpatialElement>\n"
    "    <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"10.5\" Y=\"20\" NumGeopoint=\"7\"/></SpelementUnit>\n"
    "    <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><Ordinate X=\"11\" Y=\"21\"/></SpelementUnit>\n"
    "  </SpatialElement>\n</EntitySpatial>";

} // namespace

TEST(CompactXml, ReadsAsTheLibrarysTree) {
    const struct {
        const char* What;
        QByteArray Objects;
    } cases[] = {
        {"an indented ring and an object after it",
         QByteArray("<Parcel CadastralNumber=\"1\">\n<Name>01</Name>\n") + kRing +
             "\n</Parcel>\n<Parcel CadastralNumber=\"2\"><Name>02</Name></Parcel>"},
        {"prefixes, a default namespace inside, and an attribute in a namespace",
         "<ns1:Parcel xmlns:ns1=\"urn:a\" xmlns:xl=\"urn:xl\"><ns1:EntitySpatial xmlns:ns2=\"urn:b\">"
         "<ns2:SpatialElement><ns2:SpelementUnit TypeUnit=\"Линия\" SuNmb=\"3\"><Ordinate xmlns=\"urn:c\" X=\"3\" "
         "Y=\"4\" xl:href=\"h\"/><ns2:Ordinate X=\"1\" Y=\"2\"/><ns1:Ordinate X=\"5\" Y=\"6\"/></ns2:SpelementUnit>"
         "</ns2:SpatialElement></ns1:EntitySpatial></ns1:Parcel>"},
        {"references, blanks and line breaks inside values",
         "<Parcel><Entity_Spatial><Spatial_Element><Spelement_Unit Type_Unit=\"&#1058;очка\" SuNmb=\" 1 \">"
         "<Ordinate X=\"1&amp;2\" Y=\"&lt;3&gt;\" Name=\"a&#9;b&#10;c\nd  e\"/></Spelement_Unit></Spatial_Element>"
         "</Entity_Spatial></Parcel>"},
        {"texts of every kind: CDATA, comments, instructions, mixed, blank only",
         "<Building><EntitySpatial><SpatialElement> <SpelementUnit TypeUnit=\"Окружность\">\t<Ordinate X=\"1\" "
         "Y=\"2\">a<!-- note -->b<?pi x?><![CDATA[<c>]]></Ordinate><R>1<![CDATA[.5]]></R>\r\n"
         "</SpelementUnit><SpelementUnit/>   </SpatialElement></EntitySpatial><Note>x<!--y-->z</Note></Building>"},
        {"empty spatial elements, several of them and nested ones",
         "<Parcel><EntitySpatial/><Contours><Contour NumberRecord=\"1\"><EntitySpatial EntSys=\"a\"/></Contour>"
         "<Contour NumberRecord=\"2\">" +
             QByteArray(kRing) +
             "</Contour></Contours><SubParcels><SubParcel><EntitySpatial><SpatialElement><EntitySpatial>"
             "<Ordinate X=\"9\"/></EntitySpatial></SpatialElement></EntitySpatial></SubParcel></SubParcels></Parcel>"
             "<Parcel/>"},
        {"an object that is itself a spatial description", QByteArray(kRing) + "<EntitySpatial/>"},
        {"more kinds of blank text than go with their elements, and blanks before CDATA", [] {
             // After unit i comes a line break and i spaces, which makes twenty different blank
             // texts. Every third unit from 0 to 18, seven in all, is also followed by a CDATA
             // section holding one space and then by a plain space, so blank texts stand on both
             // sides of a section.
             QByteArray units;
             for (int i = 0; i < 20; ++i)
                 units += "<SpelementUnit SuNmb=\"" + QByteArray::number(i) + "\"/>\n" + QByteArray(i, ' ') +
                          (i % 3 ? "" : "<![CDATA[ ]]> ");
             return "<Parcel><EntitySpatial><SpatialElement>" + units + "</SpatialElement></EntitySpatial></Parcel>";
         }()},
        {"more names than an object's table holds at first: the names asked for come after hundreds of others",
         [] {
             // The 700 attributes come first in each start tag, so TypeUnit, SuNmb, X and Y are
             // met after at least 700 other names. The 300 elements, each with an attribute of its
             // own, add 600 more before the second Ordinate.
             QByteArray attrs, elements;
             for (int i = 0; i < 700; ++i)
                 attrs += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
             for (int i = 0; i < 300; ++i)
                 elements += "<E" + QByteArray::number(i) + " b" + QByteArray::number(i) + "=\"v\"/>";
             const QByteArray unit = "<SpelementUnit" + attrs + " TypeUnit=\"Точка\" SuNmb=\"5\"><Ordinate" + attrs +
                                     " X=\"1\" Y=\"2\"/>" + elements + "<Ordinate X=\"3\" Y=\"4\"/></SpelementUnit>";
             // The unit is repeated so that its names are met a second time when they are already
             // known. The second Parcel has no spatial description, so its many names are held
             // compactly with Whole but not with Rings.
             return "<Parcel><EntitySpatial><SpatialElement>" + unit + unit +
                    "</SpatialElement></EntitySpatial></Parcel><Parcel" + attrs + " Name=\"n\"><Name/>" + elements +
                    "</Parcel>";
         }()},
    };
    for (const auto& c : cases) {
        // The default namespace is declared on the root, outside the objects, so their elements
        // must take it from an ancestor that is not part of the subtree read. The After element
        // gives the stream something to stand on past the last object.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KPT xmlns=\"urn://kpt\"><Parcels>" +
                               c.Objects + "</Parcels><After/></KPT>";
        const QString whole = ReadObjects(xml, Library);
        EXPECT_FALSE(whole.contains(QStringLiteral("parent differs"))) << c.What;
        // The library's dump is made once per case and both compact ways are held to it. In a
        // failure message 1 stands for Rings and 2 for Whole.
        for (const TRead how : {Rings, Whole})
            EXPECT_EQ(ReadObjects(xml, how).toStdString(), whole.toStdString()) << c.What << ", read " << how;
    }
}

// A document broken anywhere (cut short, or a byte changed) is refused alike, with the same
// message, after the same objects.
TEST(CompactXml, ABrokenDocumentIsRefusedAlike) {
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KPT xmlns=\"urn://kpt\"><Parcels>"
                           "<Parcel CadastralNumber=\"1\"><Name>01</Name>" +
                           QByteArray(kRing) + "<R><![CDATA[2]]></R></Parcel><Parcel/></Parcels></KPT>";
    // What was read before the refusal too: nothing of a broken object reaches its reader.
    const auto outcome = [&](const QByteArray& Bytes, TRead How) {
        // Declared outside the try block, so the objects dumped before a refusal stay in front of
        // its message and are compared along with it.
        QString out;
        try {
            ReadObjects(Bytes, How, out);
        } catch (const EXmlError& E) {
            out += QStringLiteral("refused: ") + E.Message();
        }
        return out;
    };
    // Offset 60 is the closing quote in the root's start tag: the declaration and its line break
    // take 39 bytes, the tag 23. The step of 3 is odd, so the offsets alternate between even and
    // odd and both replacement bytes are used in turn. Some offsets fall between the two bytes of
    // a Cyrillic letter, which breaks the encoding as well as the markup.
    for (int at = 60; at < xml.size(); at += 3) {
        const QByteArray cut = xml.left(at);
        QByteArray changed = xml;
        // Where the byte already is the one written, the document stays as it was and is read to
        // the end; the comparison holds for that too.
        changed[at] = at % 2 ? '<' : '&';
        for (const TRead how : {Rings, Whole}) {
            EXPECT_EQ(outcome(cut, how).toStdString(), outcome(cut, Library).toStdString()) << "cut at " << at << ", read " << how;
            EXPECT_EQ(outcome(changed, how).toStdString(), outcome(changed, Library).toStdString())
                << "changed at " << at << ", read " << how;
        }
    }
}

// A name asked for is found by its text, whatever address it is given at: the same buffer holding
// one name, then another (as a reader's short-lived texts do), finds each its own attribute and
// child, or none.
TEST(CompactXml, ANameAskedAgainAtTheSameAddressIsFoundByItsText) {
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<KPT><Parcels><Parcel>" + QByteArray(kRing) +
                           "</Parcel></Parcels></KPT>";
    TStream s(xml, QStringLiteral("t.xml"));
    ASSERT_TRUE(s.Root());
    QStringList seen;
    s.Children([&] {
        s.Children([&] {
            const TNodeRef object = s.ExpandCompact({"EntitySpatial"}, true);
            // Goes from EntitySpatial to SpatialElement, to the first SpelementUnit, to its
            // Ordinate. FirstElement has to pass over the indentation on the way, and of the two
            // points this is the one that has NumGeopoint.
            const TNodeRef ordinate = FirstElement(FirstElement(FirstElement(Child(object, "EntitySpatial"))));
            char name[32];
            // X is asked for first and again last, after a name that is absent and others that are
            // present, so an answer remembered from an earlier question would show. Z must give an
            // empty value, not the Y found just before it.
            for (const char* asked : {"X", "Y", "Z", "NumGeopoint", "X"}) {
                std::strcpy(name, asked);
                seen << QStringLiteral("%1=%2").arg(QLatin1String(asked), Attr(ordinate, name));
            }
            // The same for children, with an absent name between two questions for a present one.
            // LocalName of the empty result has to be empty, which is the bare "Missing:" in the
            // expected text.
            for (const char* asked : {"SpatialElement", "Missing", "SpatialElement"}) {
                std::strcpy(name, asked);
                seen << QStringLiteral("%1:%2").arg(QLatin1String(asked), LocalName(Child(Child(object, "EntitySpatial"), name)));
            }
            s.Skip();
        });
    });
    EXPECT_EQ(seen.join(QLatin1Char(' ')).toStdString(),
              "X=10.5 Y=20 Z= NumGeopoint=7 X=10.5 SpatialElement:SpatialElement Missing: SpatialElement:SpatialElement");
}

namespace {
// The walk of a plan (kind 5) with its first pass observed; the objects read compactly or whole.
class TWalk : public TCadastreVisitor {
public:
    // Library leaves both switches off, Rings turns on the first, and Whole turns on both. They
    // are set in the constructor so that they are in place before the walk begins.
    explicit TWalk(TRead How) {
        CompactSpatial = How != Library;
        CompactWhole = How == Whole;
    }
    void Parcel(xmlNode* P) override { Parcels << Attr(P, "CadastralNumber"); }
    QStringList Parcels;
};

QString Observed(const QByteArray& Xml, TRead How, int ObjectElements) {
    TStream s(Xml, QStringLiteral("t.xml"));
    const std::unique_ptr<ICadastreScanObserver> observer = NewCadastreScanObserver(ObjectElements);
    // Attached before the walk, so the observer is shown the document from its root on. The same
    // ObjectElements sets both the observer and the limit the stream is given with it.
    s.Observe(observer.get(), ICadastreScanObserver::SubtreeTags(ObjectElements));
    TCadastreDocumentInfo info;
    info.Kind = 5;
    TWalk walk(How);
    try {
        WalkCadastreDocument(s, info, walk);
        // Reads whatever the walk leaves up to the end of the document, so that the observer has
        // been past all of it before Info is asked, and a fault after the parcels is refused here
        // as well.
        while (s.Read()) {
        }
    } catch (const EXmlError& E) {
        // A refusal is compared by its message alone; the parcels visited before it are not part
        // of this result.
        return QStringLiteral("refused: ") + E.Message();
    }
    TCadastreDocumentInfo found;
    // An observer that cannot answer is a valid outcome, to be reached alike by every way of
    // reading. The parcels are still listed, since the walk itself went through.
    if (!observer->Info(found))
        return QStringLiteral("unsure; parcels ") + walk.Parcels.join(QLatin1Char(','));
    QStringList systems;
    for (auto it = found.CoordSystems.cbegin(); it != found.CoordSystems.cend(); ++it)
        systems << it.key() + QLatin1Char('=') + it.value();
    // Sorted so that the text does not depend on the order in which the container yields its
    // entries.
    systems.sort();
    // The four texts go in through one call of arg, which fills %3 to %6 in a single pass, so a
    // percent sign inside a number or an issuer is not taken for a placeholder.
    return QStringLiteral("kind %1 count %2 number %3 issuer %4 systems %5; parcels %6")
        .arg(found.Kind)
        .arg(found.Count)
        .arg(found.DocNumber, found.DocIssuer, systems.join(QLatin1Char(';')), walk.Parcels.join(QLatin1Char(',')));
}
} // namespace

TEST(CompactXml, TheWalksFirstPassFindsTheSameAndRefusesAlike) {
    // The certification and the coordinate systems come after the parcels, so the first pass finds
    // them only if the stream is in the right place once the objects have been read.
    const auto plan = [](const QByteArray& Parcels) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KPT><CadastralBlocks><CadastralBlock CadastralNumber=\"77:1\">"
               "<Parcels>" +
               Parcels +
               "</Parcels></CadastralBlock></CadastralBlocks><CertificationDoc><Number>N1</Number>"
               "<Appointment>A</Appointment><FIO>F</FIO></CertificationDoc><CoordSystems><CoordSystem Name=\"M\" "
               "CsId=\"ID1\"/></CoordSystems></KPT>";
    };
    QByteArray many;
    // Each round adds two elements, 80,000 in all, in about 3 MB of text; the last case puts all
    // of them inside one parcel.
    for (int i = 0; i < 40000; ++i)
        many += "<SpelementUnit TypeUnit=\"Точка\"><Ordinate X=\"1\" Y=\"2\"/></SpelementUnit>";
    const struct {
        const char* What;
        QByteArray Xml;
        int ObjectElements;
    } cases[] = {
        {"plain rings", plan(QByteArray("<Parcel CadastralNumber=\"1\">") + kRing + "</Parcel><Parcel CadastralNumber=\"2\"/>"),
         1000},
        {"counted and observed elements inside a ring",
         plan("<Parcel CadastralNumber=\"1\"><EntitySpatial><SpatialElement><Parcel CadastralNumber=\"in\"/>"
              "<SubParcels><SubParcel/><SubParcel/></SubParcels><CoordSystem Name=\"K\" CsId=\"ID9\"/>"
              "<CertificationDoc><Number>N2</Number></CertificationDoc></SpatialElement></EntitySpatial></Parcel>"),
         1000},
        {"an object beyond its elements inside its ring",
         plan(QByteArray("<Parcel CadastralNumber=\"1\"><EntitySpatial><SpatialElement>") + many.left(7500) +
              "</SpatialElement></EntitySpatial></Parcel>"),
         100},
        {"an object beyond what the stream reads for one",
         plan("<Parcel CadastralNumber=\"1\"><EntitySpatial><SpatialElement>" + many +
              "</SpatialElement></EntitySpatial></Parcel>"),
         100},
    };
    for (const auto& c : cases) {
        const QString whole = Observed(c.Xml, Library, c.ObjectElements);
        for (const TRead how : {Rings, Whole})
            EXPECT_EQ(Observed(c.Xml, how, c.ObjectElements).toStdString(), whole.toStdString()) << c.What << ", read " << how;
    }
}
