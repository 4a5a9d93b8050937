// TIHTTPFormData: a small reader of multipart form bodies. It takes the boundary from the
// body's first line and walks the body with forward searches that ignore the case of
// ASCII letters; of each part's header it reads only the name.
#pragma once

#include "text/folded_search.h"
#include "text/text.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <vector>

namespace portico {

// Bytes that belong to someone else, read in place.
using ByteView = std::span<const std::uint8_t>;

// One reader per body. Not copyable: its parts are views into the bodies it reads, and a
// copy's views would point into the original's storage. Moving keeps that storage, so a
// moved-to reader's parts stay valid.
class TIHTTPFormData {
 public:
  // A part as read.
  struct TPostParam {
    Text Name;  // each byte of the header's name as the character of that code
    // A view of the part's content inside the body, which is not copied: valid while the
    // reader lives and, for a body read as a view, while that body does.
    ByteView Value;
    void Assign(const TPostParam& Param) {
      Name = Param.Name;
      Value = Param.Value;
    }
    Bytes Value_Bytes() const { return Bytes(Value.begin(), Value.end()); }
  };

  // Password is the cipher key that deciphers part values on request.
  explicit TIHTTPFormData(std::uint64_t Password);

  TIHTTPFormData(const TIHTTPFormData&) = delete;
  TIHTTPFormData& operator=(const TIHTTPFormData&) = delete;
  TIHTTPFormData(TIHTTPFormData&&) noexcept = default;
  TIHTTPFormData& operator=(TIHTTPFormData&&) noexcept = default;
  ~TIHTTPFormData() = default;

  // Reads the parts of B into Params, behind any read before. Gives whether at least one
  // part was read. A malformed body never fails: reading stops at the first part that
  // cannot be read whole and keeps the parts before it. The reader keeps B.
  bool Get_Post_Params(Bytes B);
  // The same, reading B where it lies: the caller keeps B alive and unchanged for as
  // long as the parts are read.
  bool Get_Post_Params_In_Place(ByteView B);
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
  bool ReadPartValue(ByteView& Value);
  const TPostParam* FindParam(TextView Param_Name) const;

  Bytes FBoundary;
  // The body being read.
  ByteView FBuffer;
  // The bodies handed over by value, which parts read from them point into. Moving a
  // vector keeps its elements' storage, so neither growing this list nor moving the
  // reader moves a body.
  std::vector<Bytes> FOwned_Bodies;
  std::int32_t FOffset = 0;
  // Searchers for the boundary and for CR LF + boundary, built once per body.
  std::optional<TFoldedSearcher> FBoundarySearch;
  std::optional<TFoldedSearcher> FDelimiterSearch;
};

}  // namespace portico
