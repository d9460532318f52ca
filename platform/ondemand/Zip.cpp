// libzip on first use: office packages, plan packages and extracts.
// The header's own visibility attribute would export the wrappers from the program.
#define ZIP_EXTERN
#include <zip.h>

#include "OnDemand.h"

namespace {

// Local to this file, and the name TERRAVOX_FORWARD expects to find. The result of the first open,
// null included, holds for the rest of the run.
void* Library() {
    static void* const handle = OnDemand::Open(TERRAVOX_LIBZIP_SONAME);
    return handle;
}

// A literal, so the pointer handed out by zip_error_strerror stays valid after zip_error_fini and
// must not be freed.
constexpr const char* Unavailable = "libzip cannot be loaded";

} // namespace

// Every archive begins with one of these two: without the library they fail as libzip would.
TERRAVOX_ON_DEMAND zip_t* zip_open(const char* Path, int Flags, int* Error) {
    static auto* const real = OnDemand::Resolve<decltype(zip_open)>(Library(), "zip_open");
    if (!real) {
        // Error is optional for zip_open, so the code is stored only when the caller gave a place
        // for it.
        if (Error)
            *Error = ZIP_ER_INTERNAL;
        return nullptr;
    }
    return real(Path, Flags, Error);
}

// The text of zip_open's error code is asked for when the open failed, perhaps for want of the
// library.
TERRAVOX_ON_DEMAND void zip_error_init_with_code(zip_error_t* Error, int Code) {
    static auto* const real = OnDemand::Resolve<decltype(zip_error_init_with_code)>(Library(), "zip_error_init_with_code");
    // The library fills the structure itself when it is there; the lines below run only without
    // it.
    if (real)
        return real(Error, Code);
    // Filled by hand so the structure is not left uninitialised. After a zip_open that failed for
    // want of the library, Code is ZIP_ER_INTERNAL and lands in zip_err; the null str means no
    // message text is owned.
    Error->zip_err = Code;
    Error->sys_err = 0;
    Error->str = nullptr;
}

TERRAVOX_ON_DEMAND const char* zip_error_strerror(zip_error_t* Error) {
    static auto* const real = OnDemand::Resolve<decltype(zip_error_strerror)>(Library(), "zip_error_strerror");
    // Without the library the text is the same whatever code Error holds, since the fallback does
    // not look at it.
    return real ? real(Error) : Unavailable;
}

TERRAVOX_ON_DEMAND void zip_error_fini(zip_error_t* Error) {
    static auto* const real = OnDemand::Resolve<decltype(zip_error_fini)>(Library(), "zip_error_fini");
    // Nothing to release otherwise: the fallback of zip_error_init_with_code allocates nothing.
    if (real)
        real(Error);
}

// From here on a missing function aborts instead of returning an error, so callers must not get
// this far after a failed zip_open. That includes zip_error_code_zip and its neighbours: an error
// structure filled without the library may go only to zip_error_strerror and zip_error_fini.
// Params and Args keep their own parentheses so that their commas do not split the macro's
// arguments.
TERRAVOX_FORWARD(void, zip_discard, (zip_t * Zip), (Zip))
TERRAVOX_FORWARD(int, zip_close, (zip_t * Zip), (Zip))
TERRAVOX_FORWARD(int, zip_fclose, (zip_file_t * File), (File))
TERRAVOX_FORWARD(zip_error_t*, zip_get_error, (zip_t * Zip), (Zip))
TERRAVOX_FORWARD(int, zip_error_code_zip, (const zip_error_t* Error), (Error))
TERRAVOX_FORWARD(int, zip_error_code_system, (const zip_error_t* Error), (Error))
TERRAVOX_FORWARD(int, zip_error_system_type, (const zip_error_t* Error), (Error))
TERRAVOX_FORWARD(const char*, zip_strerror, (zip_t * Zip), (Zip))
TERRAVOX_FORWARD(void, zip_source_free, (zip_source_t * Source), (Source))
TERRAVOX_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t * Zip, zip_flags_t Flags), (Zip, Flags))
TERRAVOX_FORWARD(const char*, zip_get_name, (zip_t * Zip, zip_uint64_t Index, zip_flags_t Flags), (Zip, Index, Flags))
TERRAVOX_FORWARD(zip_int64_t, zip_fread, (zip_file_t * File, void* Buffer, zip_uint64_t Size), (File, Buffer, Size))
TERRAVOX_FORWARD(zip_file_t*, zip_fopen_index, (zip_t * Zip, zip_uint64_t Index, zip_flags_t Flags), (Zip, Index, Flags))
TERRAVOX_FORWARD(zip_int64_t, zip_file_add, (zip_t * Zip, const char* Name, zip_source_t* Source, zip_flags_t Flags),
                 (Zip, Name, Source, Flags))
TERRAVOX_FORWARD(int, zip_stat_index, (zip_t * Zip, zip_uint64_t Index, zip_flags_t Flags, zip_stat_t* Stat),
                 (Zip, Index, Flags, Stat))
TERRAVOX_FORWARD(zip_source_t*, zip_source_file, (zip_t * Zip, const char* Path, zip_uint64_t Start, zip_int64_t Length),
                 (Zip, Path, Start, Length))
TERRAVOX_FORWARD(zip_source_t*, zip_source_buffer, (zip_t * Zip, const void* Data, zip_uint64_t Size, int FreeIt),
                 (Zip, Data, Size, FreeIt))
TERRAVOX_FORWARD(int, zip_set_file_compression, (zip_t * Zip, zip_uint64_t Index, zip_int32_t Method, zip_uint32_t Level),
                 (Zip, Index, Method, Level))
