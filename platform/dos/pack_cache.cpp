#include "platform/dos/pack_cache.h"
#include "platform/dos/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace platform::dos::pack_cache {

CacheState state;

namespace {

// Whether `p` is `outer` or lies inside it.
bool within(const pack::Pack* p, const pack::Pack* outer) {
    for (; p != nullptr; p = p->outer)
        if (p == outer) return true;
    return false;
}

void uncache(std::size_t i) {
    close(state.cached[i].fd);
    state.cached_bytes -= state.cached[i].size;
    state.cached.erase(state.cached.begin() + static_cast<std::ptrdiff_t>(i));
}

// Forgets the cached members of `outer` and every pack inside it; all of
// them when `outer` is null.
void uncache_all(const pack::Pack* outer) {
    for (std::size_t i = state.cached.size(); i-- > 0;)
        if (outer == nullptr || within(state.cached[i].pack, outer)) uncache(i);
}

void forget_bytes(pack::Pack& pack) {
    if (state.kept_pack == &pack) forget_kept();  // it reads from these bytes
    state.loaded_bytes -= pack.bytes.size();
    pack.bytes.clear();
    pack.bytes.shrink_to_fit();
    state.loaded.erase(std::remove(state.loaded.begin(), state.loaded.end(), &pack), state.loaded.end());
}

std::uint64_t indexes_bytes() {
    std::uint64_t total = 0;
    for (const pack::Pack* p : state.indexed) total += p->index_bytes;
    return total;
}

}  // namespace

pack::Pack* find_top(const std::string& path) {
    auto known = state.packs.find(path);
    return known == state.packs.end() ? nullptr : known->second.get();
}

pack::Pack* add_top(std::unique_ptr<pack::Pack> pack) {
    std::string path = pack->path;
    return state.packs.insert_or_assign(path, std::move(pack)).first->second.get();
}

void indexed(pack::Pack& pack) {
    if (std::find(state.indexed.begin(), state.indexed.end(), &pack) == state.indexed.end())
        state.indexed.push_back(&pack);
    use(pack);
}

void use(pack::Pack& pack) { pack.used = ++state.clock; }

void hold_to_budget(const pack::Pack& in_use) {
    while (indexes_bytes() > INDEXES_BYTES_MAX) {
        pack::Pack* oldest = nullptr;
        for (pack::Pack* p : state.indexed)
            if (!within(&in_use, p) && (oldest == nullptr || p->used < oldest->used)) oldest = p;
        if (oldest == nullptr) return;  // what is in use is all there is
        drop(*oldest);
    }
}

void drop(pack::Pack& pack) {
    if (state.kept_pack != nullptr && within(state.kept_pack, &pack)) forget_kept();
    uncache_all(&pack);
    for (pack::Pack* p : std::vector<pack::Pack*>(state.loaded))
        if (within(p, &pack)) forget_bytes(*p);
    state.indexed.erase(std::remove_if(state.indexed.begin(), state.indexed.end(),
                                       [&](const pack::Pack* p) { return within(p, &pack); }),
                        state.indexed.end());
    if (pack.outer != nullptr)
        pack.outer->nodes[pack.outer_node].inner.reset();
    else
        state.packs.erase(std::string(pack.path));
}

void load(pack::Pack& pack, std::vector<std::uint8_t> bytes) {
    while (!state.loaded.empty() && state.loaded_bytes + bytes.size() > NESTED_BYTES_MAX)
        forget_bytes(*state.loaded.front());
    if (bytes.empty()) return;
    pack.bytes = std::move(bytes);
    state.loaded_bytes += pack.bytes.size();
    state.loaded.push_back(&pack);
}

void keep(std::unique_ptr<archive_pass::Reader> reader, pack::Pack& pack, std::int64_t member) {
    state.kept = std::move(reader);
    state.kept_pack = &pack;
    state.kept_member = member;
}

std::unique_ptr<archive_pass::Reader> take_kept(const pack::Pack& pack, std::int64_t member, std::int64_t& at) {
    std::unique_ptr<archive_pass::Reader> r;
    if (state.kept_pack == &pack && state.kept_member < member) {
        r = std::move(state.kept);
        at = state.kept_member;
    }
    forget_kept();
    return r;
}

void forget_kept() {
    state.kept.reset();
    state.kept_pack = nullptr;
    state.kept_member = -1;
}

int open_cached(const pack::Pack& pack, std::uint32_t node) {
    for (std::size_t i = 0; i < state.cached.size(); ++i) {
        Cached c = state.cached[i];
        if (c.pack != &pack || c.node != node) continue;
        // A new open file of its own, with its own position.
        int again = runtime::reopen_memory_file(c.fd);
        if (again < 0) return -1;
        state.cached.erase(state.cached.begin() + static_cast<std::ptrdiff_t>(i));
        state.cached.push_back(c);
        return again;
    }
    return -1;
}

void cache(const pack::Pack& pack, std::uint32_t node, int fd, std::uint64_t size) {
    int kept = runtime::duplicate(fd, 0);
    if (kept < 0) return;
    while (!state.cached.empty() &&
           (state.cached.size() >= CACHED_MEMBERS_MAX || state.cached_bytes + size > CACHED_BYTES_MAX))
        uncache(0);
    state.cached.push_back({&pack, node, kept, size});
    state.cached_bytes += size;
}

void forget_members() {
    forget_kept();
    uncache_all(nullptr);
}

void release_memory() {
    forget_members();
    for (pack::Pack* p : std::vector<pack::Pack*>(state.loaded)) forget_bytes(*p);
}

void reset() {
    forget_members();
    state = CacheState{};
}

}  // namespace platform::dos::pack_cache
