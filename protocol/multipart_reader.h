// TIHTTPFormData: a small reader of multipart form bodies. It takes the boundary from the
// body's first line and walks the body with forward searches that ignore the case of
// ASCII letters; of each part's header it reads only the name.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <vector>

#include "protocol/folded_search.h"
#include "protocol/text.h"

namespace portico {

class TIHTTPFormData {
 public:
  // A part as read. Value points into the body, which the reader keeps for as long as
  // it lives, so reading a large body copies none of its parts.
  struct TPostParam {
    Text Name;  // each byte of the header's name as the character of that code
    std::span<const std::uint8_t> Value;  // the part's content, as in the body
    void Assign(const TPostParam& Param) {
      Name = Param.Name;
      Value = Param.Value;
    }
    Bytes Value_Bytes() const { return Bytes(Value.begin(), Value.end()); }
  };

  // Password is the cipher key that deciphers part values on request.
  explicit TIHTTPFormData(std::uint64_t Password);

  // Reads the parts of B into Params, behind any read before. Gives whether at least one
  // part was read. A malformed body never fails: reading stops at the first part that
  // cannot be read whole and keeps the parts before it.
  bool Get_Post_Params(Bytes B);
  // The same with a stream's whole content, read from position 0.
  bool Get_Post_Params(std::istream& AStream);

  // Whether a part of that name was read (names compared with A..Z folded to a..z).
  bool Exists_Param(TextView Param_Name) const;

  // The bytes of the first part of that name, deciphered when Crypto_Enabled; empty
  // when there is no such part. The stored value is never changed.
  Bytes Get_Values(TextView Param_Name, bool Crypto_Enabled) const;
  // Get_Values as text in the ANSI code page.
  Text Get_Str_Value(TextView Param_Name, bool Crypto_Enabled) const;

  Bytes Values(TextView Param_Name, bool Crypto_Enabled) const {
    return Get_Values(Param_Name, Crypto_Enabled);
  }
  Text Value(TextView Param_Name, bool Crypto_Enabled) const {
    return Get_Str_Value(Param_Name, Crypto_Enabled);
  }

  std::vector<TPostParam> Params;
  std::uint64_t Password;

 private:
  bool ReadBoundary();
  bool ReadNextParam(TPostParam& Param);
  bool SkipPast(const TFoldedSearcher& Pattern);
  bool SkipPastText(TextView S);
  std::int32_t FindBytes(const TFoldedSearcher& Pattern) const;
  Text ReadQuotedName();
  bool ReadPartValue(std::span<const std::uint8_t>& Value);
  const TPostParam* FindParam(TextView Param_Name) const;

  Bytes FBoundary;
  Bytes FBuffer;
  // Bodies of earlier Get_Post_Params calls, which parts read from them still point into.
  std::vector<Bytes> FEarlier_Buffers;
  std::int32_t FOffset = 0;
  // Searchers for the boundary and for CR LF + boundary, built once per body.
  std::optional<TFoldedSearcher> FBoundarySearch;
  std::optional<TFoldedSearcher> FDelimiterSearch;
};

}  // namespace portico
