// Test entry point: a QApplication on the offscreen platform, then every test.
#include "platform/AddressSanitizer.h"

#include <QApplication>
#include <gmock/gmock.h>

// Windows a test leaves to static owners outlive the application, and with them Qt's font
// engines, which hold fontconfig's fallback patterns for characters the window's font lacks
// (control characters, tabs, full-width digits typed by the bad-value drives). The program never
// calls fontconfig itself, so what fontconfig allocated is never ours to free.
#if defined(TERRAVOX_ASAN)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
