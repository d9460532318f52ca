// Fuzz target: any text given to the session as a statement and as an expression must either
// run or be refused; nothing may crash.
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"

#include <cstddef>
#include <cstdint>

#include <QRegularExpression>

namespace {
GisSession& Session() {
    static GisSession* session = new GisSession;
    // Inputs may close or empty the fixture: bring it back.
    if (!session->FindTable(QStringLiteral("Parcels"))) {
        session->Do(QStringLiteral("Create Table Parcels (Name Char(20), Area Float, N Integer)"));
        session->Do(QStringLiteral(
            "Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
        session->Do(QStringLiteral("Insert Into Parcels (Name, Area, N) Values (\"a\", 1.5, 1)"));
        session->Do(QStringLiteral("Insert Into Parcels (Name, Area, N) Values (\"b\", 2.5, 2)"));
    }
    return *session;
}

// Statements that write or run files are left out: the fuzzer must not touch the disk.
bool TouchesFiles(const QString& text) {
    static const QRegularExpression words(
        QStringLiteral("commit|export|import|save|rename|open|run|file|pack"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(words);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    GisSession& s = Session();
    for (int mode = 0; mode < 2; ++mode) {
        try {
            if (mode == 0)
                s.Eval(text);
            else if (!TouchesFiles(text))
                s.Do(text);
        } catch (const EGisRefused&) {
        } catch (const EGisGone&) {
        }
    }
    return 0;
}
