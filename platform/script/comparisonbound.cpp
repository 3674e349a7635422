#include "comparisonbound.h"
#include "script/luaapi.h"
#include "script/runguard.h"
#include "scriptlogging.h"

#include <QDebug>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace Nortavex
{
namespace Script
{

    namespace
    {
        // The answer no longer matters once the run ends: its next instruction raises the error.
        int boundedStrcoll(const char* a, const char* b)
        {
            if (RunGuard::comparisonsMustEnd())
                return 1;
            return std::strcoll(a, b);
        }

#if defined(__x86_64__)
        constexpr unsigned long JumpSlot = R_X86_64_JUMP_SLOT;
        constexpr unsigned long GlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
        constexpr unsigned long JumpSlot = R_AARCH64_JUMP_SLOT;
        constexpr unsigned long GlobalData = R_AARCH64_GLOB_DAT;
#else
        constexpr unsigned long JumpSlot = ~0ul;
        constexpr unsigned long GlobalData = ~0ul;
#endif

#if __ELF_NATIVE_CLASS == 64
        unsigned long relocationType(ElfW(Xword) info)
        {
            return ELF64_R_TYPE(info);
        }
        unsigned long relocationSymbol(ElfW(Xword) info)
        {
            return ELF64_R_SYM(info);
        }
#else
        unsigned long relocationType(ElfW(Word) info)
        {
            return ELF32_R_TYPE(info);
        }
        unsigned long relocationSymbol(ElfW(Word) info)
        {
            return ELF32_R_SYM(info);
        }
#endif

        struct Relro {
            ElfW(Addr) base;
            ElfW(Addr) start = 0;
            ElfW(Addr) end = 0;
        };

        // The read-only-after-start range of the object loaded at base, if it has one.
        int findRelro(dl_phdr_info* info, std::size_t, void* data)
        {
            auto* relro = static_cast<Relro*>(data);
            if (info->dlpi_addr != relro->base)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type == PT_GNU_RELRO) {
                    relro->start = info->dlpi_addr + header.p_vaddr;
                    relro->end = relro->start + header.p_memsz;
                }
            }
            return 1;
        }

        // The loader has relocated these entries in place on most systems, not on all.
        ElfW(Addr) address(ElfW(Addr) base, ElfW(Addr) value)
        {
            return value < base ? base + value : value;
        }

        bool point(void** slot, const Relro& relro)
        {
            const auto at = reinterpret_cast<ElfW(Addr)>(slot);
            const bool readOnly = at >= relro.start && at < relro.end;
            const long page = ::sysconf(_SC_PAGESIZE);
            void* first = reinterpret_cast<void*>(at & ~ElfW(Addr)(page - 1));
            if (readOnly && ::mprotect(first, std::size_t(page), PROT_READ | PROT_WRITE) != 0)
                return false;
            *slot = reinterpret_cast<void*>(&boundedStrcoll);
            if (readOnly)
                ::mprotect(first, std::size_t(page), PROT_READ);
            return true;
        }

        bool patch()
        {
            Dl_info info;
            if (!::dladdr(reinterpret_cast<void*>(&lua_newstate), &info) || !info.dli_fname)
                return false;
            void* handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
            if (!handle)
                return false;
            link_map* map = nullptr;
            const bool found = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld;
            ::dlclose(handle);
            if (!found)
                return false;
            const ElfW(Addr) base = map->l_addr;
            const ElfW(Sym)* symbols = nullptr;
            const char* names = nullptr;
            const ElfW(Rela) * tables[2] = { nullptr, nullptr };
            std::size_t sizes[2] = { 0, 0 };
            bool rela = true;
            for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
                switch (d->d_tag) {
                case DT_SYMTAB:
                    symbols = reinterpret_cast<const ElfW(Sym)*>(address(base, d->d_un.d_ptr));
                    break;
                case DT_STRTAB:
                    names = reinterpret_cast<const char*>(address(base, d->d_un.d_ptr));
                    break;
                case DT_JMPREL:
                    tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(base, d->d_un.d_ptr));
                    break;
                case DT_PLTRELSZ:
                    sizes[0] = d->d_un.d_val;
                    break;
                case DT_RELA:
                    tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(base, d->d_un.d_ptr));
                    break;
                case DT_RELASZ:
                    sizes[1] = d->d_un.d_val;
                    break;
                case DT_PLTREL:
                    rela = d->d_un.d_val == DT_RELA;
                    break;
                default:
                    break;
                }
            }
            if (!symbols || !names || !rela)
                return false;
            Relro relro { base };
            ::dl_iterate_phdr(findRelro, &relro);
            bool pointed = false;
            for (int t = 0; t < 2; ++t) {
                for (std::size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
                    const ElfW(Rela)& r = tables[t][i];
                    const unsigned long type = relocationType(r.r_info);
                    if (type != JumpSlot && type != GlobalData)
                        continue;
                    const ElfW(Sym)& symbol = symbols[relocationSymbol(r.r_info)];
                    if (std::strcmp(names + symbol.st_name, "strcoll") != 0)
                        continue;
                    pointed = point(reinterpret_cast<void**>(base + r.r_offset), relro) || pointed;
                }
            }
            return pointed;
        }
    } // namespace

    void boundStringComparisons()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            if (!patch())
                qCDebug(lcScript) << "boundStringComparisons / the Lua library's strcoll was not found: long "
                                     "comparisons end with their instruction only";
        });
    }

} // namespace Script
} // namespace Nortavex
