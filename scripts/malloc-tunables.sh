# Sourced: prints GLIBC_TUNABLES as the programs are started with them (core/MallocTunables.h):
# huge pages where the kernel gives them only on request, more freed blocks kept at hand by
# malloc; a setting of the user's is kept.
terravox_malloc_tunables() {
    local t=${GLIBC_TUNABLES:-}
    if grep -qF '[madvise]' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null; then
        case ":$t:" in
        *:glibc.malloc.hugetlb=*) ;;
        *) t="${t:+$t:}glibc.malloc.hugetlb=1" ;;
        esac
    fi
    case ":$t:" in
    *:glibc.malloc.tcache_count=*) ;;
    *) t="${t:+$t:}glibc.malloc.tcache_count=1000" ;;
    esac
    printf '%s' "$t"
}
