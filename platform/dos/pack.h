// The tree of a pack (an archive shown as a folder): its folders and
// members as nodes, named as a folder's entries are, and the listing of
// each folder. Member names are data: their components never lead outside
// the pack's own tree, and a name longer or deeper than the bounds here is
// not listed at all, checked as it is split, so that a name of a megabyte
// costs no more than its length. What the tree holds is counted in bytes,
// so that the packs kept together can be held to a budget.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/listing.h"
#include "platform/dos/zip_directory.h"

namespace platform::dos::pack {

// ---- Bounds of reading a pack ----

// A member larger than this is refused as an unreadable file.
constexpr std::uint64_t MEMBER_SIZE_MAX = 64ull << 20;
// Decompressed bytes one pass over a compressed stream (a .tar.gz, a solid
// 7z) may go through, listing it or looking for a member, before it is cut.
constexpr std::uint64_t SCAN_BYTES_MAX = 256ull << 20;
// A pass is cut after this long whatever it is doing.
constexpr int SCAN_SECONDS_MAX = 10;
// Packs inside packs are folders down to this depth (the pack in a host
// directory is depth 1); deeper ones are plain files.
constexpr int NESTING_MAX = 4;
// Nodes of one pack at most, its top folder included.
constexpr std::uint32_t MEMBERS_MAX = 65536;
// A member path longer than this, or of more components, is not listed.
constexpr std::size_t PATH_BYTES_MAX = 8192;
constexpr std::size_t PATH_DEPTH_MAX = 128;
// A component name longer than a host name can be is cut to this.
constexpr std::size_t NAME_BYTES_MAX = 255;

// ---- The tree ----

constexpr std::int64_t NO_MEMBER = -1;

struct Pack;

// A folder or a member of a pack; node 0 of a pack is its top folder.
struct Node {
    std::string name;  // the last path component, as listed
    bool folder = false;
    bool nested = false;  // a pack member, shown as a folder
    bool encrypted = false;
    std::uint64_t size = 0;
    std::int64_t member = NO_MEMBER;  // place in the pack's order; folders only implied have none
    std::string stored_name;          // the member's path as the pack gives it
    std::vector<std::uint32_t> children;
    std::shared_ptr<const listing::Listing> listing;  // a folder's, made when first listed
    std::unique_ptr<Pack> inner;                      // a nested pack, read when first entered
};

struct Pack {
    std::string path;  // the pack file's host path, or the path of the member holding it
    int depth = 1;
    listing::Stamp stamp;   // of the pack file (top-level packs)
    Pack* outer = nullptr;  // the pack holding this one (nested packs)
    std::uint32_t outer_node = 0;
    Pack* top = nullptr;              // the top-level pack this one lies in (itself for one)
    std::vector<std::uint8_t> bytes;  // a nested pack's content, while loaded
    bool loaded = false;              // its index has been read
    std::uint64_t used = 0;           // when it was last used, on the caches' clock
    std::uint64_t index_bytes = 0;    // what its nodes and listings hold, about
    // A ZIP's central directory records by member, in the order of their
    // local headers: a member is then read from its own header on, not
    // after all those before it. Empty for other formats and when they do
    // not match the members found.
    std::vector<zip_directory::Record> zip;
    bool from_directory = false;  // the index was made from `zip`, not by libarchive
    // The first member that a pass from the start could not reach before it
    // was cut: it and those after it are unreadable that way for the rest
    // of the pack's life (a solid block is not gone through again).
    std::int64_t unreachable_from = INT64_MAX;
    std::vector<Node> nodes;
    std::unordered_map<std::string, std::uint32_t> by_name;  // "parent/name" to node
    // "parent/name" as the pack gives it: the number its next twin is tried
    // with, and the folder of that name (which a twin may have had to be
    // renamed for).
    std::unordered_map<std::string, std::uint32_t> next_twin;
    std::unordered_map<std::string, std::uint32_t> folder_by_name;
};

// Empties the pack's tree to its top folder alone.
void clear(Pack& pack);

// A member as a pack's index gives it.
struct Member {
    std::string_view path;  // as stored
    bool directory = false;
    std::int64_t member = NO_MEMBER;
    std::uint64_t size = 0;
    bool encrypted = false;
};

// Adds the member and the folders its path implies, unless its path passes
// the bounds or names nothing (no component but dots), or the tree holds
// `index_bytes_max` bytes already: then the index is full.
enum class Added : std::uint8_t { ADDED, PASSED_OVER, FULL };
Added add_member(Pack& pack, const Member& member, std::uint64_t index_bytes_max);

// The node `name` in the folder `parent`: false when there is none.
bool find_child(const Pack& pack, std::uint32_t parent, std::string_view name, std::uint32_t& node);

// The listing of a folder of the pack, made when first asked for; `path` is
// its host path through the pack.
std::shared_ptr<const listing::Listing> listing_of(Pack& pack, std::uint32_t folder, const std::string& path);

}  // namespace platform::dos::pack
