// libarchive (and the libcrypto it needs) on first use: the import of zipped and 7z plans.
#include <archive.h>
#include <archive_entry.h>

#include "OnDemand.h"

namespace {

// The static handle makes dlopen run once, at whichever wrapper is called first. A failed open is
// kept as null too, so it is reported once and not tried again.
void* Library() {
    static void* const handle = OnDemand::Open(TERRAVOX_LIBARCHIVE_SONAME);
    return handle;
}

} // namespace

// Every read begins here: without the library it fails as libarchive does without memory.
TERRAVOX_ON_DEMAND struct archive* archive_read_new(void) {
    static auto* const real = OnDemand::Resolve<decltype(archive_read_new)>(Library(), "archive_read_new");
    // Deliberately without OnDemand::Need, which would abort: a null archive is a result the
    // caller can test for.
    return real ? real() : nullptr;
}

// Each line expands to a wrapper that calls this file's Library(), so they must stay below it. A
// caller has to stop at a null from archive_read_new: with no library loaded, any of these prints
// the function's name and aborts, even archive_read_free on a null pointer.
TERRAVOX_FORWARD(int, archive_read_free, (struct archive * A), (A))
TERRAVOX_FORWARD(int, archive_read_support_format_zip, (struct archive * A), (A))
TERRAVOX_FORWARD(int, archive_read_support_format_7zip, (struct archive * A), (A))
TERRAVOX_FORWARD(int, archive_read_support_filter_all, (struct archive * A), (A))
TERRAVOX_FORWARD(int, archive_read_set_format_option,
                 (struct archive * A, const char* Module, const char* Option, const char* Value), (A, Module, Option, Value))
TERRAVOX_FORWARD(int, archive_read_open_filename, (struct archive * A, const char* Name, size_t Block), (A, Name, Block))
TERRAVOX_FORWARD(int, archive_read_next_header, (struct archive * A, struct archive_entry** Entry), (A, Entry))
TERRAVOX_FORWARD(la_ssize_t, archive_read_data, (struct archive * A, void* Buffer, size_t Size), (A, Buffer, Size))
TERRAVOX_FORWARD(int, archive_format, (struct archive * A), (A))
TERRAVOX_FORWARD(const char*, archive_entry_pathname_utf8, (struct archive_entry * E), (E))
TERRAVOX_FORWARD(const char*, archive_entry_pathname, (struct archive_entry * E), (E))
TERRAVOX_FORWARD(int, archive_entry_is_encrypted, (struct archive_entry * E), (E))
TERRAVOX_FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * E), (E))
