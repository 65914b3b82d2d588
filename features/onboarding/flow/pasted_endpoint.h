#pragma once

// Reading what people paste from a provider's console into the S3 fields, and the texts that say what is
// wrong with it. Pure functions; the S3 form and the add-store dialog use them as field validators.

#include <optional>
#include <string>
#include <string_view>

#include "core_storage/src/common/url.h"

namespace ombrel {

struct PastedEndpoint {
  // The service endpoint with the bucket taken out: scheme, host, optional port, optional path.
  storage::Url endpoint;
  // The host is one of the providers this app knows the address shapes of.
  bool known = false;
  std::optional<std::string> bucket;
  std::optional<std::string> region;

  bool operator==(const PastedEndpoint&) const = default;
};

// None for an empty text, one with white space, one that is no address, and one that carries a user or a
// password (those never belong in an endpoint and are not kept).
std::optional<PastedEndpoint> parsePastedEndpoint(std::string_view text);

// White space (also Unicode spaces) inside the trimmed text.
bool hasWhitespace(std::string_view text);

// The trimmed text as an address, "https://" put in front when it names no scheme and a lone "/" path
// dropped. None for an empty text, no address, or an address that carries a user or a password.
std::optional<storage::Url> normalizeWebDavUrl(std::string_view text);

// The field validators; an absent value is given as the empty text. None when the value is fine.
std::optional<std::string> bucketProblem(std::string_view value);
std::optional<std::string> secretKeyProblem(std::string_view value);
// `strict` compares the value with the secret key too: on for options with an S3 preset.
std::optional<std::string> accessKeyProblem(std::string_view value, std::string_view secretKey, bool strict);

// Whether what was typed as the access key ID looks like the secret key: longer than it, or with the
// characters only secret keys hold.
bool looksLikeSecretKey(std::string_view accessKey, std::string_view secretKey);

}  // namespace ombrel
