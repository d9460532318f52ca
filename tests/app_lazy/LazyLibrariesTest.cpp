// GDAL and PROJ are loaded by the first call of one of their functions, and each call, variadic
// or with floating-point arguments, reaches the library with its arguments whole. The programs that
// link the stand-ins take no function from either library at start: one the stand-ins miss would
// bind to the library itself, which the loader would then load before main.
#include "platform/lazy/LazyLibraries.h"

#include <cpl_string.h>
#include <geodesic.h>
#include <link.h>

#include "LazyLoadOrder.h"

#include <QFile>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <thread>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

namespace {

bool Loaded(const char* Soname) {
    void* handle = ::dlopen(Soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

TEST(LazyLibraries, EachIsLoadedAtItsFirstCallWithTheArgumentsWhole) {
    ASSERT_FALSE(Loaded(LAZY_GDAL)) << "linked, not loaded on demand";
    ASSERT_FALSE(Loaded(LAZY_PROJ));

    // Variadic, with doubles in vector registers and their count in %al.
    EXPECT_STREQ(CPLSPrintf("%d|%.3f|%s|%g|%lld", 7, 2.5, "x", -0.125, 1LL << 40),
                 "7|2.500|x|-0.125|1099511627776");
    EXPECT_TRUE(Loaded(LAZY_GDAL)); // and PROJ with it, which GDAL needs
    // Again, now straight through the found address.
    EXPECT_STREQ(CPLSPrintf("%.1f %s", 0.5, "y"), "0.5 y");

    geod_geodesic earth{};
    geod_init(&earth, 6378137, 1 / 298.257223563);
    EXPECT_TRUE(Loaded(LAZY_PROJ));
    double length = 0, forward = 0, back = 0;
    geod_inverse(&earth, 0, 0, 0, 1, &length, &forward, &back);
    EXPECT_NEAR(length, 111319.491, 0.001);
    EXPECT_NEAR(forward, 90, 1e-9);
    EXPECT_NEAR(back, 90, 1e-9);
}

// What a program's file tells the loader: the libraries to load at start (DT_NEEDED) and the
// functions it takes from them (undefined function symbols of its dynamic symbol table).
struct TDynamic {
    QStringList Needed, Functions;
    QString Error;
};

TDynamic ReadDynamic(const char* Program) {
    TDynamic d;
    QFile f(QString::fromUtf8(Program));
    if (!f.open(QIODevice::ReadOnly)) {
        d.Error = QStringLiteral("unreadable");
        return d;
    }
    const QByteArray elf = f.readAll();
    const auto at = [&](quint64 Offset, quint64 Size) {
        return Offset + Size <= quint64(elf.size()) ? elf.constData() + Offset : nullptr;
    };
    const auto section = [&](quint64 Index, const Elf64_Ehdr& Header, Elf64_Shdr& Out) {
        const char* p = at(Header.e_shoff + Index * Header.e_shentsize, sizeof Out);
        if (p)
            std::memcpy(&Out, p, sizeof Out);
        return p != nullptr;
    };
    Elf64_Ehdr header;
    if (!at(0, sizeof header)) {
        d.Error = QStringLiteral("no header");
        return d;
    }
    std::memcpy(&header, elf.constData(), sizeof header);
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr table, strings;
        if (!section(i, header, table) || (table.sh_type != SHT_DYNAMIC && table.sh_type != SHT_DYNSYM))
            continue;
        if (!section(table.sh_link, header, strings)) {
            d.Error = QStringLiteral("bad link");
            return d;
        }
        const auto text = [&](quint64 Offset) {
            const char* p = at(strings.sh_offset + Offset, 1);
            return p ? QString::fromUtf8(p) : QString();
        };
        if (table.sh_type == SHT_DYNAMIC) {
            for (quint64 k = 0; k + sizeof(Elf64_Dyn) <= table.sh_size; k += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                if (const char* p = at(table.sh_offset + k, sizeof entry)) {
                    std::memcpy(&entry, p, sizeof entry);
                    if (entry.d_tag == DT_NEEDED)
                        d.Needed << text(entry.d_un.d_val);
                }
            }
        } else {
            for (quint64 k = 0; k + sizeof(Elf64_Sym) <= table.sh_size; k += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                if (const char* p = at(table.sh_offset + k, sizeof symbol)) {
                    std::memcpy(&symbol, p, sizeof symbol);
                    if (symbol.st_shndx == SHN_UNDEF && ELF64_ST_TYPE(symbol.st_info) == STT_FUNC)
                        d.Functions << text(symbol.st_name);
                }
            }
        }
    }
    return d;
}

// The functions of names that the library Soname itself defines (not one it loads).
QStringList DefinedBy(const char* Soname, const QStringList& Names) {
    QStringList found;
    void* library = ::dlopen(Soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return {QStringLiteral("cannot load ") + QString::fromUtf8(Soname)};
    for (const QString& name : Names) {
        Dl_info info{};
        void* address = ::dlsym(library, name.toUtf8().constData());
        if (address && ::dladdr(address, &info) && info.dli_fname &&
            QString::fromUtf8(info.dli_fname).endsWith(QLatin1Char('/') + QString::fromUtf8(Soname)))
            found << name;
    }
    ::dlclose(library);
    return found;
}

// Run after the test above, which needs the libraries not loaded yet.
TEST(LazyLibraries, ProgramsThatLinkTheStandInsTakeNoFunctionFromEitherLibraryAtStart) {
    for (const char* program : {LAZY_PROGRAM, LAZY_BENCH}) {
        SCOPED_TRACE(program);
        const TDynamic d = ReadDynamic(program);
        ASSERT_TRUE(d.Error.isEmpty()) << d.Error.toStdString();
        // The file is read: it names the C library and takes functions from it.
        EXPECT_TRUE(d.Needed.contains(QStringLiteral("libc.so.6"))) << d.Needed.join(u' ').toStdString();
        EXPECT_TRUE(d.Functions.contains(QStringLiteral("memcpy")));
        // A function the stand-ins miss is bound to the library itself.
        EXPECT_EQ(DefinedBy(LAZY_GDAL, d.Functions).join(u' ').toStdString(), "");
        EXPECT_EQ(DefinedBy(LAZY_PROJ, d.Functions).join(u' ').toStdString(), "");
#if !defined(__SANITIZE_ADDRESS__)
        // So neither is loaded at start. (The sanitizers' checks of dynamic types refer to GDAL's
        // type information, which has the loader load it at start in their builds.)
        EXPECT_FALSE(d.Needed.contains(QStringLiteral(LAZY_GDAL))) << d.Needed.join(u' ').toStdString();
        EXPECT_FALSE(d.Needed.contains(QStringLiteral(LAZY_PROJ))) << d.Needed.join(u' ').toStdString();
#endif
    }
}

// Each library GDAL and PROJ need is loaded after what it needs itself, so that its references are
// sought among its own dependencies. Run after the first test, which loads both.
TEST(LazyLibraries, EachLibraryIsLoadedAfterWhatItNeeds) {
    for (const char* const* list : {gdal_needs, proj_needs}) {
        QStringList order;
        for (const char* const* need = list; *need; ++need)
            order << QString::fromUtf8(*need);
        ASSERT_GT(order.size(), 2) << "the order was not read at configuration";
        for (qsizetype at = 0; at < order.size(); ++at) {
            void* handle = ::dlopen(order[at].toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
            link_map* map = nullptr;
            if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
                continue; // one that cannot be loaded alone, loaded with GDAL under another name
            const TDynamic d = ReadDynamic(map->l_name);
            ::dlclose(handle);
            ASSERT_TRUE(d.Error.isEmpty()) << map->l_name;
            for (const QString& needed : d.Needed)
                EXPECT_FALSE(order.indexOf(needed) > at)
                    << order[at].toStdString() << " comes before " << needed.toStdString();
        }
    }
}

// A program about to write tables starts the load beside its work; it ends only once the load has.
TEST(LazyLibraries, APrefetchLoadsThemBesideTheProgramsWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a process of its own, where neither is loaded
    EXPECT_EXIT(
        {
            if (Loaded(LAZY_GDAL))
                std::_Exit(2);
            LazyLibrariesPrefetch();
            LazyLibrariesPrefetch(); // once
            // No call of theirs: the thread loads them.
            for (int k = 0; k < 3000 && !(Loaded(LAZY_GDAL) && Loaded(LAZY_PROJ)); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!Loaded(LAZY_GDAL) || !Loaded(LAZY_PROJ))
                std::_Exit(3);
            std::exit(std::strcmp(CPLSPrintf("%d %.1f", 3, 0.5), "3 0.5") == 0 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
