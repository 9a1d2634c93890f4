// libarchive and libdeflate, loaded when the first archive is read instead of
// at start: a run that meets no archive never maps them, nor what libarchive
// brings with it (libxml2 and ICU, about 2 MB of a start's memory). The
// archive reader makes its calls through the table here.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>

namespace platform::dos::archive_library {

// The calls the archive reader makes, each named once.
#define B800_LIBARCHIVE_CALLS(X)                  \
    X(archive_entry_filetype)                     \
    X(archive_entry_hardlink)                     \
    X(archive_entry_is_encrypted)                 \
    X(archive_entry_pathname)                     \
    X(archive_entry_pathname_utf8)                \
    X(archive_entry_size)                         \
    X(archive_entry_size_is_set)                  \
    X(archive_entry_symlink)                      \
    X(archive_filter_bytes)                       \
    X(archive_filter_count)                       \
    X(archive_format)                             \
    X(archive_read_data)                          \
    X(archive_read_free)                          \
    X(archive_read_new)                           \
    X(archive_read_next_header)                   \
    X(archive_read_open1)                         \
    X(archive_read_set_callback_data)             \
    X(archive_read_set_read_callback)             \
    X(archive_read_set_seek_callback)             \
    X(archive_read_set_skip_callback)             \
    X(archive_read_support_filter_bzip2)          \
    X(archive_read_support_filter_compress)       \
    X(archive_read_support_filter_gzip)           \
    X(archive_read_support_filter_lzip)           \
    X(archive_read_support_filter_lzma)           \
    X(archive_read_support_filter_xz)             \
    X(archive_read_support_filter_zstd)           \
    X(archive_read_support_format_7zip)           \
    X(archive_read_support_format_cpio)           \
    X(archive_read_support_format_lha)            \
    X(archive_read_support_format_rar)            \
    X(archive_read_support_format_rar5)           \
    X(archive_read_support_format_tar)            \
    X(archive_read_support_format_zip)            \
    X(archive_read_support_format_zip_streamable) \
    X(archive_set_error)

#define B800_LIBDEFLATE_CALLS(X)     \
    X(libdeflate_alloc_decompressor) \
    X(libdeflate_crc32)              \
    X(libdeflate_deflate_decompress) \
    X(libdeflate_free_decompressor)

struct Calls {
#define B800_DECLARE_CALL(name) decltype(&::name) name = nullptr;
    B800_LIBARCHIVE_CALLS(B800_DECLARE_CALL)
    B800_LIBDEFLATE_CALLS(B800_DECLARE_CALL)
#undef B800_DECLARE_CALL
};

// The libraries' calls, loading them at the first call of the run; null when
// they cannot be loaded (the archives are then unreadable files).
const Calls* calls();

}  // namespace platform::dos::archive_library
