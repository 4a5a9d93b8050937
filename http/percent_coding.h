// Percent-coding of the pieces of a query string or url-encoded form, both ways. Locale-
// free: which bytes go out as they are does not depend on the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace portico::http {

// Percent-decodes one piece ("+" is a blank first); a "%" not followed by two hex digits
// stays as it is.
std::string PercentDecode(std::string_view Piece);

// Whether Piece is ASCII without "%": its decoding is then the piece itself with every "+"
// a blank, which is also its text in UTF-8 (nearly every parameter a device sends).
bool IsPlainFormPiece(std::string_view Piece);
// The text of a plain piece (IsPlainFormPiece) in UTF-8, written to Out, which has room
// for Piece.size() characters: each byte the character of its code, "+" a blank.
void WidenPlainFormPiece(std::string_view Piece, char16_t* Out);

// Percent-encodes bytes for a query string or an url-encoded form: ASCII letters and
// digits and "-", ".", "_", "~" go as they are, every other byte as "%XX" (upper-case hex).
std::string PercentEncode(std::string_view Bytes);

}  // namespace portico::http
