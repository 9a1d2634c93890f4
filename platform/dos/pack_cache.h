// What the pack reader keeps between calls, each within a bound: the packs
// read (their trees, together held to a budget: past it the least recently
// used give theirs up and are read again when next entered), the bytes of
// nested packs, the pass that read a member last, and the members read
// lately as sealed memory files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/archive_pass.h"
#include "platform/dos/pack.h"

namespace platform::dos::pack_cache {

// What the trees of all packs kept may hold together, about; one pack's
// index stops growing there too.
constexpr std::uint64_t INDEXES_BYTES_MAX = 128ull << 20;
// Bytes of nested packs kept in memory at once; beyond it the least
// recently loaded give theirs up and are read again when next needed.
constexpr std::uint64_t NESTED_BYTES_MAX = 256ull << 20;
// Members kept as memory files, at most.
constexpr std::size_t CACHED_MEMBERS_MAX = 32;
constexpr std::uint64_t CACHED_BYTES_MAX = 64ull << 20;

struct Cached {
    const pack::Pack* pack = nullptr;
    std::uint32_t node = 0;
    int fd = -1;
    std::uint64_t size = 0;
};

struct CacheState {
    std::unordered_map<std::string, std::unique_ptr<pack::Pack>> packs;  // top-level packs by host path
    std::vector<pack::Pack*> indexed;  // every pack whose tree is kept, nested ones too
    std::uint64_t clock = 0;           // counts uses, for `Pack::used`
    std::vector<pack::Pack*> loaded;   // nested packs holding their bytes, oldest first
    std::uint64_t loaded_bytes = 0;
    // The pass that read a member last, kept open just after it: members are
    // mostly opened in the pack's order (the browser probes the rows it
    // shows), and going on from there spares reading the headers again.
    pack::Pack* kept_pack = nullptr;
    std::unique_ptr<archive_pass::Reader> kept;
    std::int64_t kept_member = -1;
    // Members read lately, as their sealed memory files: opening one again
    // (the loader opens a picture twice, the browser probes the rows again
    // after a view) opens its file anew instead of reading the pack.
    std::vector<Cached> cached;  // most recent last
    std::uint64_t cached_bytes = 0;
};
extern CacheState state;

// ---- Packs and their trees ----

// The top-level pack read from `path`, or null.
pack::Pack* find_top(const std::string& path);
pack::Pack* add_top(std::unique_ptr<pack::Pack> pack);
// A pack whose tree has been read: counted from now on.
void indexed(pack::Pack& pack);
// The pack is in use: the most recently used from now.
void use(pack::Pack& pack);
// Trees beyond the budget given up, least recently used first, never
// `in_use` nor a pack holding it.
void hold_to_budget(const pack::Pack& in_use);
// Forgets a pack and every pack inside it: a top-level pack goes, a nested
// one keeps only its place in the tree holding it.
void drop(pack::Pack& pack);

// ---- Nested packs' bytes ----

// Gives a nested pack its bytes: older ones give theirs up to make room.
void load(pack::Pack& pack, std::vector<std::uint8_t> bytes);

// ---- The pass kept ----

void keep(std::unique_ptr<archive_pass::Reader> reader, pack::Pack& pack, std::int64_t member);
// The pass kept, when it is over `pack` and stands before `member`; `at`
// is the member it read last.
std::unique_ptr<archive_pass::Reader> take_kept(const pack::Pack& pack, std::int64_t member, std::int64_t& at);
void forget_kept();

// ---- Members ----

// A new descriptor of the member's memory file when it is kept, else -1.
int open_cached(const pack::Pack& pack, std::uint32_t node);
// Keeps a duplicate of `fd`, the member's sealed memory file of `size` bytes.
void cache(const pack::Pack& pack, std::uint32_t node, int fd, std::uint64_t size);

// Gives up all that can be read again: the pass kept, the members and the
// nested packs' bytes (after memory ran out, and for benchmarks: members only).
void forget_members();
void release_memory();
void reset();

}  // namespace platform::dos::pack_cache
