#pragma once
// The stored form of the map access token (the Options value "AoM"): a check byte, then the token
// with its terminating zero enciphered with the program's key and combined with the user's name, all
// as upper-case hexadecimal text. The Display Map add-on page writes it, the Display Map command reads
// it back; a record made by another user or under another key does not read back.

#include <string>

// Token lengths (ANSI bytes) the map service's public tokens have, and their prefix.
constexpr size_t kMapTokenMinBytes = 85;
constexpr size_t kMapTokenMaxBytes = 97;
constexpr char kMapTokenPrefix[] = "pk";
// A stored text shorter than this holds no token.
constexpr size_t kMapTokenStoredMinChars = 64;

bool MapTokenLooksValid(const std::string& ansiToken);

// userName: the UTF-16LE bytes of the user's name with its terminating zero, empty when unknown
// (the combination is then left out). Empty text when the cipher cannot be set up.
std::string EncodeMapTokenRecord(const std::string& ansiToken, const std::string& userName);

// What the Display Map command finds in "AoM": a token, nothing stored (63 characters or fewer), or
// a record that does not read back (not hexadecimal, a wrong check byte, cut, enciphered for another
// user or under another key).
enum class MapTokenState { Read, NoneStored, Damaged };
// The text is read as Display Map takes it: upper-cased, pairs of hexadecimal digits, an odd last
// character ignored. *token is set only for MapTokenState::Read.
MapTokenState DecodeMapTokenRecord(const std::string& text, const std::string& userName, std::string* token);

// The current user's name as EncodeMapTokenRecord takes it.
std::string MapTokenUserName();
