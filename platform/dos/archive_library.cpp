#include "platform/dos/archive_library.h"

#include <dlfcn.h>

namespace platform::dos::archive_library {

namespace {

// The libraries by the names their ABI versions have: libarchive 3 is
// libarchive.so.13 and libdeflate 1 is libdeflate.so.0, the names the
// packages of those versions install.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000);
static_assert(LIBDEFLATE_VERSION_MAJOR == 1);
constexpr const char* LIBARCHIVE = "libarchive.so.13";
constexpr const char* LIBDEFLATE = "libdeflate.so.0";

struct LibraryState {
    bool tried = false;
    bool loaded = false;
    Calls calls;
};
LibraryState state;

template <typename Call>
bool bind(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

bool load() {
    // Never closed: the archives read stay in use for the run.
    void* archive = dlopen(LIBARCHIVE, RTLD_NOW | RTLD_LOCAL);
    void* deflate = dlopen(LIBDEFLATE, RTLD_NOW | RTLD_LOCAL);
    if (archive == nullptr || deflate == nullptr) return false;
    bool all = true;
#define B800_BIND_ARCHIVE(name) all = bind(archive, #name, state.calls.name) && all;
#define B800_BIND_DEFLATE(name) all = bind(deflate, #name, state.calls.name) && all;
    B800_LIBARCHIVE_CALLS(B800_BIND_ARCHIVE)
    B800_LIBDEFLATE_CALLS(B800_BIND_DEFLATE)
#undef B800_BIND_ARCHIVE
#undef B800_BIND_DEFLATE
    return all;
}

}  // namespace

const Calls* calls() {
    if (!state.tried) {
        state.tried = true;
        state.loaded = load();
    }
    return state.loaded ? &state.calls : nullptr;
}

}  // namespace platform::dos::archive_library
