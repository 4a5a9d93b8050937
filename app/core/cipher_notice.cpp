#include "app/core/cipher_notice.h"

#include "text/shown_text.h"

#include <array>

namespace portico::app {
namespace {

// The words of each kind of doubt: what comes before the names, behind one name or
// several, and the advice, which names the setting in the options' and the window's words.
struct TDoubtWords {
  TCipherDoubtKind Kind;
  const char* Before;
  const char* After_One;
  const char* After_Many;
  const char* Advice;
};

constexpr std::array<TDoubtWords, 3> Words = {{
    {TCipherDoubtKind::cdLooks_Enciphered, "the ", " looks enciphered", " look enciphered",
     " but the cipher is off: start with --crypto (the window: \"Kriptolu işlem yap\")"},
    {TCipherDoubtKind::cdNot_Enciphered, "the ",
     " deciphered to nothing and does not look enciphered",
     " deciphered to nothing and do not look enciphered",
     ": does the device encipher? If not, start without --crypto (the window: untick "
     "\"Kriptolu işlem yap\")"},
    {TCipherDoubtKind::cdUndeciphered, "the enciphered ", " deciphered to nothing",
     " deciphered to nothing",
     ": is the password the device's? (--password or --password-file; the window: "
     "\"Device Password\")"},
}};

// "block \"b\"", "parts \"SA\" and \"MT\"", "parts \"SA\", \"MT\" and \"DI\"". The
// doubts of one request are all parts or a single block.
std::string NamesOf(const std::vector<const TCipherDoubt*>& Doubts) {
  std::string Named = Doubts.front()->Part ? "part" : "block";
  if (Doubts.size() > 1) Named += 's';
  for (std::size_t i = 0; i < Doubts.size(); ++i) {
    Named += i == 0 ? " " : i + 1 == Doubts.size() ? " and " : ", ";
    Named += '"' + ToUtf8(ShownInLog(Doubts[i]->Name)) + '"';
  }
  return Named;
}

}  // namespace

std::vector<std::string> CipherNotices(const std::vector<TCipherDoubt>& Doubts) {
  std::vector<std::string> Notices;
  for (const TDoubtWords& W : Words) {
    std::vector<const TCipherDoubt*> Of_Kind;
    for (const TCipherDoubt& D : Doubts)
      if (D.Kind == W.Kind) Of_Kind.push_back(&D);
    if (Of_Kind.empty()) continue;
    Notices.push_back(W.Before + NamesOf(Of_Kind) +
                      (Of_Kind.size() == 1 ? W.After_One : W.After_Many) + W.Advice);
  }
  return Notices;
}

}  // namespace portico::app
