// Put before the C library (LD_PRELOAD) into a program under test: refuses
// the Nth allocation the library's loader asks for, N given in
// FAIL_LOADER_ALLOCATION, as an exhausted system would at that moment,
// and writes into the file LOADER_ALLOCATIONS how many the loader asked
// for in all. The program's calls of load_datafile come here first; the
// allocations of that thread meanwhile are the loader's.
#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_realloc(void *memory, std::size_t size);

namespace {

bool loading = false;
pthread_t loader;
long asked = 0;
long refused_at = 0;

// Whether this allocation is the loader's one to refuse.
bool refuse() {
    if (!loading || !pthread_equal(pthread_self(), loader))
        return false;
    return ++asked == refused_at;
}

} // namespace

extern "C" void *malloc(std::size_t size) {
    return refuse() ? nullptr : __libc_malloc(size);
}

extern "C" void *realloc(void *memory, std::size_t size) {
    return refuse() ? nullptr : __libc_realloc(memory, size);
}

extern "C" void *load_datafile(const char *name) {
    using loader_function = void *(*)(const char *);
    const auto real = reinterpret_cast<loader_function>(dlsym(RTLD_NEXT, "load_datafile"));
    const char *at = std::getenv("FAIL_LOADER_ALLOCATION");
    refused_at = at ? std::atol(at) : 0;
    asked = 0;
    loader = pthread_self();
    loading = true;
    void *set = real(name);
    loading = false;
    if (const char *report = std::getenv("LOADER_ALLOCATIONS"))
        if (std::FILE *f = std::fopen(report, "w")) {
            std::fprintf(f, "%ld\n", asked);
            std::fclose(f);
        }
    return set;
}
