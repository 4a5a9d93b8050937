#include "protocol_test_support.h"
#include "text/folded_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace portico {
namespace {

using test::B;

// A run of Count copies of Byte, followed by Rest.
std::string Repeated(std::size_t Count, char Byte, std::string_view Rest = {}) {
  std::string S(Count, Byte);
  S.append(Rest.data(), Rest.size());
  return S;
}

// The search as it is defined: every start from From on, in order, both sides folded.
std::size_t NaiveFind(const Bytes& Buffer, const Bytes& Pattern, std::size_t From) {
  if (Pattern.empty()) return TFoldedSearcher::NotFound;
  for (std::size_t J = From; J < Buffer.size() && Buffer.size() - J >= Pattern.size(); ++J) {
    std::size_t i = 0;
    while (i < Pattern.size() && FoldByte(Buffer[J + i]) == FoldByte(Pattern[i])) ++i;
    if (i == Pattern.size()) return J;
  }
  return TFoldedSearcher::NotFound;
}

// Compares with the naive search from every start position, so that a wrong shift
// anywhere shows up.
void ExpectSameAsNaive(const Bytes& Buffer, const Bytes& Pattern) {
  const TFoldedSearcher Searcher(Pattern);
  for (std::size_t From = 0; From <= Buffer.size() + 1; ++From) {
    const std::size_t Expected = NaiveFind(Buffer, Pattern, From);
    const std::size_t Found = Searcher.Find(Buffer, From);
    if (Found != Expected) {
      ADD_FAILURE() << "buffer \"" << test::AsString(Buffer) << "\" pattern \""
                    << test::AsString(Pattern) << "\" from " << From << ": found " << Found
                    << ", expected " << Expected;
      return;
    }
  }
}

TEST(FoldedSearch, FoldsOnlyAsciiSmallLetters) {
  for (int Byte = 0; Byte < 256; ++Byte) {
    const auto Folded = FoldByte(static_cast<std::uint8_t>(Byte));
    EXPECT_EQ(Folded, Byte >= 'a' && Byte <= 'z' ? Byte - 32 : Byte) << Byte;
  }
}

TEST(FoldedSearch, FindsTheFirstMatchAtOrAfterFrom) {
  struct {
    const char* name;
    std::string buffer;
    std::string pattern;
    std::size_t from;
    std::size_t expected;
  } cases[] = {
      {"at the start", "abcabc", "abc", 0, 0},
      {"second occurrence from one", "abcabc", "abc", 1, 3},
      {"letter case ignored both ways", "xxCoNtEnT-dIsPoSiTiOn", "content-DISPOSITION", 0, 2},
      {"match must end within the buffer", "abcab", "abc", 1, TFoldedSearcher::NotFound},
      {"from at the end", "abc", "c", 3, TFoldedSearcher::NotFound},
      {"from after the end", "abc", "c", 10, TFoldedSearcher::NotFound},
      {"from on the last byte", "abc", "C", 2, 2},
      {"pattern longer than the buffer", "ab", "abc", 0, TFoldedSearcher::NotFound},
      {"empty pattern", "abc", "", 0, TFoldedSearcher::NotFound},
      {"empty buffer", "", "a", 0, TFoldedSearcher::NotFound},
      {"neighbours of the letters do not fold", "@[`{", "`", 0, 2},
      {"capital of a neighbour", "@[`{", "@", 1, TFoldedSearcher::NotFound},
      {"high bytes match only themselves", "\xE9\xC9", "\xC9", 0, 1},
      {"overlapping candidates", "aaab", "aab", 0, 1},
      {"CR LF CR LF", "a\r\n\r\r\n\r\nb", "\r\n\r\n", 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFoldedSearcher Searcher(B(c.pattern));
    EXPECT_EQ(Searcher.Find(B(c.buffer), c.from), c.expected);
    EXPECT_EQ(Searcher.Length(), c.pattern.size());
  }
}

TEST(FoldedSearch, AgreesWithTheNaiveSearchOnAdversarialInputs) {
  struct {
    const char* name;
    std::string buffer;
    std::string pattern;
  } cases[] = {
      {"periodic pattern", "abababababcababab", "ababc"},
      {"periodic pattern in other case", "ABABABABaBcABABAB", "abAbC"},
      {"long run before the odd byte", Repeated(200, 'a', Repeated(1, 'b', Repeated(50, 'a'))),
       Repeated(20, 'a', "b")},
      {"odd byte first", Repeated(100, 'a'), Repeated(1, 'b', Repeated(10, 'a'))},
      {"odd byte in the middle", Repeated(60, 'a', Repeated(1, 'b', Repeated(61, 'a'))),
       "aaaabaaaa"},
      {"self-overlapping suffix", "abcabcabdabcabcabcabd", "abcabcabd"},
      {"near boundaries", "\r\n--bounda\r\n--boundar\r\n--BOUNDARY--", "\r\n--boundary"},
      {"repeated suffix", "xyzzyzzyzzyxyzzy", "zzyzzy"},
      {"single byte pattern", "aAbBaA", "b"},
      {"all the same", std::string(64, 'Z'), std::string(7, 'z')},
      {"good suffix that reappears", "bcabcaabcabca", "abcabca"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsNaive(B(c.buffer), B(c.pattern));
  }
}

TEST(FoldedSearch, AgreesWithTheNaiveSearchOnRandomInputs) {
  std::mt19937 Random(20240611);
  // Small alphabets make matches and near-matches frequent; the letters come in both
  // cases, with the bytes around the letter ranges and a few high bytes.
  const std::vector<std::string> Alphabets = {
      "ab", "aA", "abAB", "aAbB@[`{", "ab\r\n-", std::string("aZz\xE1\xC1\xFF\x00", 7)};
  for (int Round = 0; Round < 3000; ++Round) {
    const std::string& Alphabet = Alphabets[static_cast<std::size_t>(Round) % Alphabets.size()];
    std::uniform_int_distribution<std::size_t> Pick(0, Alphabet.size() - 1);
    const std::size_t PatternLength = 1 + Random() % 9;
    const std::size_t BufferLength = Random() % 60;
    Bytes Pattern(PatternLength);
    for (auto& b : Pattern) b = static_cast<std::uint8_t>(Alphabet[Pick(Random)]);
    Bytes Buffer(BufferLength);
    for (auto& b : Buffer) b = static_cast<std::uint8_t>(Alphabet[Pick(Random)]);
    // Now and then plant the pattern in another letter case.
    if (Round % 3 == 0 && BufferLength >= PatternLength) {
      const std::size_t At = Random() % (BufferLength - PatternLength + 1);
      for (std::size_t i = 0; i < PatternLength; ++i) {
        std::uint8_t b = Pattern[i];
        if (b >= 'a' && b <= 'z' && Random() % 2) b = static_cast<std::uint8_t>(b - 32);
        Buffer[At + i] = b;
      }
    }
    SCOPED_TRACE(Round);
    ExpectSameAsNaive(Buffer, Pattern);
    if (HasFailure()) return;
  }
}

TEST(FoldedSearch, AgreesWithTheNaiveSearchOnPeriodicPatterns) {
  // Every pattern of length up to 10 over {a, b} against texts built from its own
  // pieces: the periodic patterns, which the two-way search treats apart.
  for (std::size_t Length = 1; Length <= 10; ++Length) {
    for (std::uint32_t Bits = 0; Bits < (1U << Length); ++Bits) {
      Bytes Pattern;
      for (std::size_t i = 0; i < Length; ++i) Pattern.push_back((Bits >> i) & 1U ? 'b' : 'a');
      // Three times the pattern with its first byte swapped for the other letter, in
      // capitals, then the pattern itself.
      Bytes Buffer(4 * Length);
      for (std::size_t i = 0; i < Buffer.size(); ++i) Buffer[i] = Pattern[i % Length];
      for (std::size_t Copy = 0; Copy < 3; ++Copy)
        Buffer[Copy * Length] = Pattern[0] == 'a' ? 'B' : 'A';
      ExpectSameAsNaive(Buffer, Pattern);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace portico
