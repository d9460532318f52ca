// The GIS file libraries (GDAL and PROJ, with the hundred libraries they load and initialise) are
// needed only once a program reads or writes a table in process, not at start. A program links
// these stand-ins instead (terravox_lazy_libraries in CMakeLists.txt): each jumps to the library's
// own function, which the first call of any of them finds after loading the library. The
// stand-ins are hidden, so that the libraries, once loaded, still reach their own functions
// directly. Every function of the two libraries that a program calls must be listed below: one
// left out binds to the library itself, which the program then loads at start.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

#include "LazyLoadOrder.h"

namespace {

enum TLibrary { Gdal, Proj, LibraryCount };

const char* const LibraryNames[LibraryCount] = {LAZY_GDAL, LAZY_PROJ};
const char* const* const LibraryNeeds[LibraryCount] = {gdal_needs, proj_needs};

// Index, library, symbol of every function the programs call in them.
#define TERRAVOX_LAZY_SYMBOLS(X) \
    X(0, Gdal, CPLErrorReset) \
    X(1, Gdal, CPLErrorSetState) \
    X(2, Gdal, CPLGetLastErrorMsg) \
    X(3, Gdal, CPLGetLastErrorNo) \
    X(4, Gdal, CPLGetLastErrorType) \
    X(5, Gdal, CPLMalloc) \
    X(6, Gdal, CPLPopErrorHandler) \
    X(7, Gdal, CPLPushErrorHandler) \
    X(8, Gdal, CPLQuietErrorHandler) \
    X(9, Gdal, CPLSPrintf) \
    X(10, Gdal, GDALAllRegister) \
    X(11, Gdal, GDALClose) \
    X(12, Gdal, GDALOpenEx) \
    X(13, Gdal, GetGDALDriverManager) \
    X(14, Gdal, OCTDestroyCoordinateTransformation) \
    X(15, Gdal, OCTNewCoordinateTransformation) \
    X(16, Gdal, OCTTransform) \
    X(17, Gdal, OGR_GT_Flatten) \
    X(18, Gdal, OSRCloneGeogCS) \
    X(19, Gdal, OSRDestroySpatialReference) \
    X(20, Gdal, OSRGetLinearUnits) \
    X(21, Gdal, OSRImportFromMICoordSys) \
    X(22, Gdal, OSRIsGeographic) \
    X(23, Gdal, OSRIsLocal) \
    X(24, Gdal, OSRNewSpatialReference) \
    X(25, Gdal, OSRSetAxisMappingStrategy) \
    X(26, Gdal, VSIFCloseL) \
    X(27, Gdal, VSIFileFromMemBuffer) \
    X(28, Gdal, VSIFree) \
    X(29, Gdal, VSIGetMemFileBuffer) \
    X(30, Gdal, VSIMalloc) \
    X(31, Gdal, VSIRmdirRecursive) \
    X(32, Gdal, VSIStatL) \
    X(33, Gdal, _Z33OGRCreateCoordinateTransformationPK19OGRSpatialReferenceS1_) \
    X(34, Gdal, _ZN10GDALDriver6CreateEPKciii12GDALDataTypePKS1_) \
    X(35, Gdal, _ZN10OGRFeature10UnsetFieldEi) \
    X(36, Gdal, _ZN10OGRFeature11SetGeometryEPK11OGRGeometry) \
    X(37, Gdal, _ZN10OGRFeature14GetGeometryRefEv) \
    X(38, Gdal, _ZN10OGRFeature14SetStyleStringEPKc) \
    X(39, Gdal, _ZN10OGRFeature19SetGeometryDirectlyEP11OGRGeometry) \
    X(40, Gdal, _ZN10OGRFeature8SetFieldEiPKc) \
    X(41, Gdal, _ZN10OGRFeature8SetFieldEid) \
    X(42, Gdal, _ZN10OGRFeature8SetFieldEii) \
    X(43, Gdal, _ZN10OGRFeature8SetFieldEiiiiiifi) \
    X(44, Gdal, _ZN10OGRFeatureC1EP14OGRFeatureDefn) \
    X(45, Gdal, _ZN10OGRFeatureD1Ev) \
    X(46, Gdal, _ZN10OGRPolygonC1Ev) \
    X(47, Gdal, _ZN12OGRFieldDefnC1EPKc12OGRFieldType) \
    X(48, Gdal, _ZN12OGRFieldDefnD1Ev) \
    X(49, Gdal, _ZN13OGRLineStringC1Ev) \
    X(50, Gdal, _ZN13OGRLinearRingC1Ev) \
    X(51, Gdal, _ZN14OGRSimpleCurve12setNumPointsEii) \
    X(52, Gdal, _ZN14OGRSimpleCurve8setPointEidd) \
    X(53, Gdal, _ZN15OGRCurvePolygon15addRingDirectlyEP8OGRCurve) \
    X(54, Gdal, _ZN15OGRMultiPolygonC1Ev) \
    X(55, Gdal, _ZN17GDALDriverManager15GetDriverByNameEPKc) \
    X(56, Gdal, _ZN18OGRMultiLineStringC1Ev) \
    X(57, Gdal, _ZN19OGRSpatialReference20importFromMICoordSysEPKc) \
    X(58, Gdal, _ZN19OGRSpatialReference22SetAxisMappingStrategyE22OSRAxisMappingStrategy) \
    X(59, Gdal, _ZN19OGRSpatialReferenceC1EPKc) \
    X(60, Gdal, _ZN19OGRSpatialReferenceD1Ev) \
    X(61, Gdal, _ZN27OGRCoordinateTransformation9TransformEiPdS0_S0_Pi) \
    X(62, Gdal, _ZN8OGRLayer13CreateFeatureEP10OGRFeature) \
    X(63, Gdal, _ZN8OGRPointC1Edd) \
    X(64, Gdal, _ZNK10OGRFeature14GetGeometryRefEv) \
    X(65, Gdal, _ZNK10OGRFeature16GetFieldAsDoubleEi) \
    X(66, Gdal, _ZNK10OGRFeature16GetFieldAsStringEi) \
    X(67, Gdal, _ZNK10OGRFeature18GetFieldAsDateTimeEiPiS0_S0_S0_S0_PfS0_) \
    X(68, Gdal, _ZNK10OGRFeature19GetFieldAsInteger64Ei) \
    X(69, Gdal, _ZNK10OGRFeature20IsFieldSetAndNotNullEi) \
    X(70, Gdal, _ZNK10OGRPolygon15getExteriorRingEv) \
    X(71, Gdal, _ZNK15OGRCurvePolygon19getNumInteriorRingsEv) \
    X(72, Gdal, _ZNK19OGRSpatialReference12IsGeographicEv) \
    X(73, Gdal, _ZNK19OGRSpatialReference18exportToMICoordSysEPPc) \
    X(74, Gdal, _ZNK19OGRSpatialReference5CloneEv) \
    X(75, Gdal, _ZNK21OGRGeometryCollection14getGeometryRefEi) \
    X(76, Gdal, _ZNK21OGRGeometryCollection16getNumGeometriesEv) \
    X(77, Proj, geod_init) \
    X(78, Proj, geod_inverse) \
    X(79, Proj, geod_polygonarea) \
    X(80, Gdal, RegisterOGRTAB)

#define TERRAVOX_LAZY_COUNT(Index, Library, Name) +1
constexpr int SymbolCount = 0 TERRAVOX_LAZY_SYMBOLS(TERRAVOX_LAZY_COUNT);

#define TERRAVOX_LAZY_ENTRY(Index, Library, Name) {Library, #Name},
const struct {
    TLibrary Library;
    const char* Name;
} Symbols[SymbolCount] = {TERRAVOX_LAZY_SYMBOLS(TERRAVOX_LAZY_ENTRY)};

// As the loader would have at start: every symbol bound, visible to what loads later. Each library
// binds its references first to itself and to what it loads (as a program of its own would):
// sought through the program's forty-odd libraries first, GDAL's tens of thousands of references
// to itself cost the loader twice its work, a process that needs GDAL more than linking it at
// start did. Not where a library of the whole process stands in for functions of the C library
// (a sanitizer's runtime, which refuses it; a preloaded library, as a memory checker's): the
// libraries must reach those too.
int LoadFlags() {
    int flags = RTLD_NOW | RTLD_GLOBAL;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !*preload)
        flags |= RTLD_DEEPBIND;
#endif
    return flags;
}

// Loads what library needs, each library after its own needs and alone, so that the loader seeks
// each one's references among its own few dependencies rather than among the hundred of the whole
// set: loaded in one call, GDAL's hundred-odd libraries took 35 to 55 ms, in this order about 20.
// The set and the order of initialisation stay as one call would have them; a library that cannot
// be loaded alone (one that relies on a sibling it does not name) is loaded with the library.
void LoadNeeds(TLibrary library) {
    const int flags = (LoadFlags() & ~RTLD_GLOBAL) | RTLD_LOCAL;
    for (const char* const* need = LibraryNeeds[library]; *need; ++need)
        if (!::dlopen(*need, flags))
            ::dlerror();
}

} // namespace

extern "C" {

// The address of each function once found; null before its first call.
__attribute__((visibility("hidden"))) void* terravox_lazy_slots[SymbolCount];

__attribute__((visibility("hidden"))) void* terravox_lazy_resolve(unsigned Index) {
    static std::mutex lock;
    static void* libraries[LibraryCount];
    const std::lock_guard<std::mutex> guard(lock);
    if (void* found = terravox_lazy_slots[Index])
        return found;
    const TLibrary library = Symbols[Index].Library;
    if (!libraries[library]) {
        LoadNeeds(library);
        libraries[library] = ::dlopen(LibraryNames[library], LoadFlags());
        if (!libraries[library]) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, ::dlerror());
            std::abort();
        }
    }
    void* found = ::dlsym(libraries[library], Symbols[Index].Name);
    if (!found) {
        std::fprintf(stderr, "%s: %s: %s not found\n", program_invocation_short_name, LibraryNames[library],
                     Symbols[Index].Name);
        std::abort();
    }
    __atomic_store_n(&terravox_lazy_slots[Index], found, __ATOMIC_RELEASE);
    return found;
}

// LazyLibraries.h.
void terravox_lazy_load() {
    for (int library = 0; library < LibraryCount; ++library)
        for (unsigned index = 0; index < SymbolCount; ++index)
            if (Symbols[index].Library == library) {
                terravox_lazy_resolve(index);
                break;
            }
}

// LazyLibraries.h. The thread is waited for at exit: a process does not end in the middle of
// loading a library.
void terravox_lazy_prefetch() {
    static struct TLoader {
        std::thread Thread{terravox_lazy_load};
        ~TLoader() { Thread.join(); }
    } loader;
}

} // extern "C"

// Each stand-in jumps through its slot; an empty slot is filled first. The binder keeps every
// register that may carry an argument (and %al, the vector count of a variadic call) across the
// search, then jumps as the stand-in would have.
#define TERRAVOX_LAZY_TRAMPOLINE(Index, Library, Name)                                                 \
    ".globl " #Name "\n"                                                                            \
    ".hidden " #Name "\n"                                                                           \
    ".type " #Name ", @function\n" #Name ":\n"                                                     \
    "    endbr64\n"                                                                                \
    "    movq terravox_lazy_slots+" #Index "*8(%rip), %r11\n"                                        \
    "    testq %r11, %r11\n"                                                                       \
    "    jz 1f\n"                                                                                  \
    "    jmp *%r11\n"                                                                              \
    "1:  movl $" #Index ", %r11d\n"                                                                \
    "    jmp terravox_lazy_bind\n"                                                                 \
    ".size " #Name ", .-" #Name "\n"

asm(".text\n"
    ".p2align 4\n"
    ".type terravox_lazy_bind, @function\n"
    "terravox_lazy_bind:\n"
    "    endbr64\n"
    "    pushq %rbp\n"
    "    movq %rsp, %rbp\n"
    "    subq $192, %rsp\n"
    "    movq %rdi, 0(%rsp)\n"
    "    movq %rsi, 8(%rsp)\n"
    "    movq %rdx, 16(%rsp)\n"
    "    movq %rcx, 24(%rsp)\n"
    "    movq %r8, 32(%rsp)\n"
    "    movq %r9, 40(%rsp)\n"
    "    movq %rax, 48(%rsp)\n"
    "    movdqu %xmm0, 64(%rsp)\n"
    "    movdqu %xmm1, 80(%rsp)\n"
    "    movdqu %xmm2, 96(%rsp)\n"
    "    movdqu %xmm3, 112(%rsp)\n"
    "    movdqu %xmm4, 128(%rsp)\n"
    "    movdqu %xmm5, 144(%rsp)\n"
    "    movdqu %xmm6, 160(%rsp)\n"
    "    movdqu %xmm7, 176(%rsp)\n"
    "    movl %r11d, %edi\n"
    "    call terravox_lazy_resolve\n"
    "    movq %rax, %r11\n"
    "    movq 0(%rsp), %rdi\n"
    "    movq 8(%rsp), %rsi\n"
    "    movq 16(%rsp), %rdx\n"
    "    movq 24(%rsp), %rcx\n"
    "    movq 32(%rsp), %r8\n"
    "    movq 40(%rsp), %r9\n"
    "    movq 48(%rsp), %rax\n"
    "    movdqu 64(%rsp), %xmm0\n"
    "    movdqu 80(%rsp), %xmm1\n"
    "    movdqu 96(%rsp), %xmm2\n"
    "    movdqu 112(%rsp), %xmm3\n"
    "    movdqu 128(%rsp), %xmm4\n"
    "    movdqu 144(%rsp), %xmm5\n"
    "    movdqu 160(%rsp), %xmm6\n"
    "    movdqu 176(%rsp), %xmm7\n"
    "    leave\n"
    "    jmp *%r11\n"
    ".size terravox_lazy_bind, .-terravox_lazy_bind\n"
    TERRAVOX_LAZY_SYMBOLS(TERRAVOX_LAZY_TRAMPOLINE));
