/*
 * Gives freed heap memory back under glibc, holds the tests' write hook and words the error for a
 * failed file write.
 */
#include "DocumentOutput.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::function<void()>& PlanWriteFault() {
    // Empty until set; TPlanSink::Write then skips it.
    static std::function<void()> fault;
    return fault;
}

EInOutError WriteFailure(const TStagedFile& F) {
    return EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                           .arg(QDir::toNativeSeparators(F.FileName()), F.ErrorString()));
}
