#pragma once
// Base64 of RFC 4648 (the standard alphabet, "=" padding), as HTTP Basic
// credentials and stored password hashes write bytes.

#include <optional>
#include <string>
#include <string_view>

std::string EncodeBase64(std::string_view bytes);
// nullopt when the text is not padded Base64 of the standard alphabet (a
// length that is not a multiple of 4, another character, misplaced "=").
std::optional<std::string> DecodeBase64(std::string_view text);
