#include "platform/dos/pack.h"

#include <algorithm>

#include "platform/dos/names.h"

namespace platform::dos::pack {

namespace {

// What one entry of a hash map of strings costs beside its key, about.
constexpr std::uint64_t MAP_ENTRY_BYTES = 64;

std::string key_of(std::uint32_t parent, std::string_view name) {
    std::string key = std::to_string(parent);
    key.push_back('/');
    key.append(name);
    return key;
}

// The components of a member's path as it is listed: split at slashes and
// backslashes, a drive prefix dropped, empty components and "." dropped, and
// ".." taking the one before it away but never climbing out of the pack's
// own tree. False as soon as the path is seen to pass the bounds.
bool components_of(std::string_view path, std::vector<std::string>& out) {
    out.clear();
    if (path.size() > PATH_BYTES_MAX) return false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    std::size_t depth = 0;
    while (!path.empty()) {
        auto end = path.find_first_of("/\\");
        std::string_view part = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
        if (part.empty() || part == ".") continue;
        if (++depth > PATH_DEPTH_MAX) return false;
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.emplace_back(part.substr(0, NAME_BYTES_MAX));
    }
    return true;
}

// `name`, or, when the folder holds it already, "name (2)", "name (3)"...
// Each name goes on from the number its last twin took, so that a pack of
// thousands of members of one name is read in a moment, not in minutes.
std::string unique_name(Pack& pack, std::uint32_t parent, const std::string& name) {
    std::string key = key_of(parent, name);
    if (pack.by_name.count(key) == 0) return name;
    auto [at, made] = pack.next_twin.try_emplace(key, 2);
    if (made) pack.index_bytes += key.size() + MAP_ENTRY_BYTES;
    for (std::uint32_t& n = at->second;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (pack.by_name.count(key_of(parent, candidate)) == 0) return candidate;
    }
}

std::uint32_t add_node(Pack& pack, std::uint32_t parent, Node node) {
    node.name = unique_name(pack, parent, node.name);
    auto id = static_cast<std::uint32_t>(pack.nodes.size());
    std::string key = key_of(parent, node.name);
    pack.index_bytes += sizeof(Node) + sizeof(std::uint32_t) + node.name.size() + node.stored_name.size() + key.size() +
                        MAP_ENTRY_BYTES;
    pack.by_name.emplace(std::move(key), id);
    pack.nodes.push_back(std::move(node));
    pack.nodes[parent].children.push_back(id);
    return id;
}

// The folder `name` in `parent`, made when it is not there yet (under
// another name when a member has that one: then every path through `name`
// leads into the same folder still).
std::uint32_t folder_in(Pack& pack, std::uint32_t parent, const std::string& name) {
    std::string key = key_of(parent, name);
    auto found = pack.folder_by_name.find(key);
    if (found != pack.folder_by_name.end()) return found->second;
    Node node;
    node.name = name;
    node.folder = true;
    std::uint32_t id = add_node(pack, parent, std::move(node));
    pack.index_bytes += key.size() + MAP_ENTRY_BYTES;
    pack.folder_by_name.emplace(std::move(key), id);
    return id;
}

}  // namespace

void clear(Pack& pack) {
    pack.nodes.clear();
    pack.by_name.clear();
    pack.next_twin.clear();
    pack.folder_by_name.clear();
    pack.zip.clear();
    pack.from_directory = false;
    pack.index_bytes = 0;
    Node top;
    top.folder = true;
    pack.nodes.push_back(std::move(top));
}

Added add_member(Pack& pack, const Member& member, std::uint64_t index_bytes_max) {
    if (pack.index_bytes >= index_bytes_max) return Added::FULL;
    std::vector<std::string> parts;
    if (!components_of(member.path, parts) || parts.empty()) return Added::PASSED_OVER;
    std::uint32_t folder = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder = folder_in(pack, folder, parts[i]);
    if (member.directory) {
        folder_in(pack, folder, parts.back());
        return Added::ADDED;
    }
    Node node;
    node.name = std::move(parts.back());
    node.member = member.member;
    node.stored_name = member.path;
    node.size = member.size;
    node.encrypted = member.encrypted;
    node.nested = pack.depth < NESTING_MAX && names::is_pack_name(node.name);
    add_node(pack, folder, std::move(node));
    return Added::ADDED;
}

bool find_child(const Pack& pack, std::uint32_t parent, std::string_view name, std::uint32_t& node) {
    auto found = pack.by_name.find(key_of(parent, name));
    if (found == pack.by_name.end()) return false;
    node = found->second;
    return true;
}

std::shared_ptr<const listing::Listing> listing_of(Pack& pack, std::uint32_t folder_id, const std::string& path) {
    Node& folder = pack.nodes[folder_id];
    if (folder.listing != nullptr) return folder.listing;
    auto made = std::make_shared<listing::Listing>();
    made->host_path = path;
    for (std::uint32_t id : folder.children) {
        const Node& child = pack.nodes[id];
        listing::Entry e;
        e.name_at = static_cast<std::uint32_t>(made->names.size());
        e.name_length = static_cast<std::uint32_t>(child.name.size());
        e.directory = child.folder || child.nested;
        e.hidden = child.name[0] == '.';
        made->names.append(child.name);
        made->entries.push_back(e);
    }
    listing::name_entries(*made);
    // What a host file's entry learns from the host when a search first
    // delivers it, a member's has from the index: its size, and that it is
    // there (and writable, so that the probe's read-write open works).
    for (const listing::Entry& e : made->entries) {
        const Node& child = pack.nodes[pack.by_name.at(key_of(folder_id, listing::host_name(*made, e)))];
        e.examined = listing::Examined::PRESENT;
        e.read_only = false;
        e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(child.size, UINT32_MAX));
    }
    pack.index_bytes +=
        made->names.size() + made->entries.size() * (sizeof(listing::Entry) + 2 * sizeof(std::uint64_t));
    pack.nodes[folder_id].listing = made;
    return made;
}

}  // namespace platform::dos::pack
