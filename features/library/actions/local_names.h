#pragma once

// Names of plain copies on this disk. Stored names come from other devices and people: they can hold path
// parts, control characters or be far too long, so every local name goes through here first.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace ombrel::library {

inline constexpr size_t kLocalNameMaxBytes = 255;

// One file name from a stored name: backslashes read as slashes, the last path part, control characters
// (NUL too) dropped, trimmed; "photo" for an empty name, "." or "..". Cut to 255 bytes on a character
// boundary, keeping a short extension.
std::string safeLocalName(std::string_view raw);

// The name with " (n)" before its extension, still within 255 bytes.
std::string numberedName(const std::string& safeName, int n);

// A safe name not yet in `taken` (compared without case); the answer is added to it.
std::string uniqueExportName(std::string_view raw, std::set<std::string>& taken);

// `folder` joined with a safe form of `name` that names no entry there (a dangling link counts as one);
// with `sidecars`, its ".xmp" neighbour must be free too. The answer always lies directly in `folder`.
std::filesystem::path freeNameIn(const std::filesystem::path& folder, std::string_view name,
                                 bool sidecars = false);

}  // namespace ombrel::library
