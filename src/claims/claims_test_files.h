// The files the claims tests read: packet headers as the writers leave them, and archives
// written by libarchive in memory.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::claims::testing {

inline void SetWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// A type 2+ header as crashwrite writes it: the zone in both of its places, the capability
// word 0x0001 and its copy 0x0100, version 2; the password (at most 8 bytes) at 0x1A.
inline std::string Type2PlusHeader(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                                   std::uint16_t point = 0, std::string_view password = {}) {
  std::string header(58, '\0');
  SetWord(header, 0x00, node);
  SetWord(header, 0x02, 10);
  SetWord(header, 0x12, 2);
  SetWord(header, 0x14, net);
  SetWord(header, 0x16, 250);
  header.replace(0x1A, password.size(), password);
  SetWord(header, 0x22, zone);
  SetWord(header, 0x24, 2);
  SetWord(header, 0x28, 0x0100);
  SetWord(header, 0x2C, 0x0001);
  SetWord(header, 0x2E, zone);
  SetWord(header, 0x30, 2);
  SetWord(header, 0x32, point);
  return header;
}

// A plain type 2 header: no capability word, the zone only at 0x22 (0: none).
inline std::string Type2Header(std::uint16_t zone, std::uint16_t net, std::uint16_t node) {
  std::string header(58, '\0');
  SetWord(header, 0x00, node);
  SetWord(header, 0x12, 2);
  SetWord(header, 0x14, net);
  SetWord(header, 0x22, zone);
  return header;
}

// A whole packet: the header, then the two NUL bytes of its end.
inline std::string Packet(const std::string& header) {
  return header + std::string(2, '\0');
}

struct ArchiveEntry {
  ArchiveEntry(std::string name, std::string content, unsigned type = AE_IFREG,
               std::string link_target = {})
      : Name(std::move(name)),
        Content(std::move(content)),
        Type(type),
        LinkTarget(std::move(link_target)) {}
  std::string Name;
  std::string Content;
  unsigned Type = AE_IFREG;
  std::string LinkTarget;  // for AE_IFLNK
};

// A ZIP archive of the entries, as libarchive writes one (deflated unless stored).
inline std::string ZipOf(const std::vector<ArchiveEntry>& entries, bool stored = false) {
  std::string bytes;
  struct archive* archive = archive_write_new();
  archive_write_set_format_zip(archive);
  if (stored) {
    archive_write_set_options(archive, "zip:compression=store");
  }
  archive_write_set_bytes_in_last_block(archive, 1);
  archive_write_open(
      archive, &bytes, nullptr,
      [](struct archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const ArchiveEntry& file : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.Name.c_str());
    archive_entry_set_filetype(entry, file.Type);
    archive_entry_set_perm(entry, 0644);
    if (file.Type == AE_IFLNK) {
      archive_entry_set_symlink(entry, file.LinkTarget.c_str());
    } else {
      archive_entry_set_size(entry, static_cast<la_int64_t>(file.Content.size()));
    }
    archive_write_header(archive, entry);
    if (file.Type == AE_IFREG) {
      archive_write_data(archive, file.Content.data(), file.Content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(archive);
  archive_write_free(archive);
  return bytes;
}

// The CRC-16 an LHA header holds for its data (polynomial 0xA001).
inline std::uint16_t LhaCrc(std::string_view data) {
  std::uint16_t crc = 0;
  for (const char c : data) {
    crc = static_cast<std::uint16_t>(crc ^ static_cast<unsigned char>(c));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
  }
  return crc;
}

// An LHA archive of stored (-lh0-) entries with level-0 headers, and its end mark. No
// Debian tool writes LHA, and libarchive only reads it.
inline std::string LhaOf(const std::vector<ArchiveEntry>& entries) {
  std::string bytes;
  for (const ArchiveEntry& file : entries) {
    std::string header;  // from the method on: what the checksum covers
    header += "-lh0-";
    const auto size = static_cast<std::uint32_t>(file.Content.size());
    for (int i = 0; i < 2; ++i) {  // compressed and original size
      for (int shift = 0; shift < 32; shift += 8) {
        header += static_cast<char>((size >> shift) & 0xFF);
      }
    }
    header += std::string("\x00\x00\x21\x4A", 4);  // DOS time and date
    header += '\x20';                              // attribute
    header += '\x00';                              // level 0
    header += static_cast<char>(file.Name.size());
    header += file.Name;
    const std::uint16_t crc = LhaCrc(file.Content);
    header += static_cast<char>(crc & 0xFF);
    header += static_cast<char>(crc >> 8);
    unsigned sum = 0;
    for (const char c : header) {
      sum += static_cast<unsigned char>(c);
    }
    bytes += static_cast<char>(header.size());
    bytes += static_cast<char>(sum & 0xFF);
    bytes += header;
    bytes += file.Content;
  }
  bytes += '\0';
  return bytes;
}

}  // namespace kestrane::claims::testing
