#include "app/core/log_entry.h"

#include "protocol/date_time.h"
#include "protocol/portico.h"
#include "text/hex_text.h"
#include "text/shown_text.h"

#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace portico::app {

const Text LogSeparator(128, u'-');
const Text PasswordMask(u"********");

namespace {

const Text Underline21(21, u'-');
constexpr std::int32_t DumpBytesPerLine = 32;

Text Number(std::uint64_t V) { return AsciiToText(std::to_string(V)); }
Text Number(std::int64_t V) { return AsciiToText(std::to_string(V)); }
// The 32-bit overloads widen to the 64-bit ones of the same signedness, so a negative value keeps
// its sign and a large unsigned one does not turn negative.
Text Number(std::uint32_t V) { return Number(static_cast<std::uint64_t>(V)); }
Text Number(std::int32_t V) { return Number(static_cast<std::int64_t>(V)); }
Text Flag(bool V) { return V ? Text(u"True") : Text(u"False"); }

// The pieces are views, often of temporaries such as the result of Number. Those live until the
// end of the calling expression, so the text must be built here and the views not kept.
Text Joined(std::initializer_list<TextView> Pieces) {
  Text Line;
  for (TextView Piece : Pieces) Line.append(Piece);
  return Line;
}

// Adds Text as lines, breaking at CR LF.
void AddLines(TNameValueList& Log, TextView Block) {
  std::size_t Start = 0;
  // Each pass adds one line, the last one when no further break is found. "ab\r\ncd" gives "ab",
  // then Start is 4 and "cd" follows. An empty block adds one empty line, and so does whatever
  // lies after a closing CR LF.
  while (true) {
    const std::size_t Break = Block.find(u"\r\n", Start);
    Log.Add(Text(Block.substr(Start, Break == TextView::npos ? TextView::npos : Break - Start)));
    if (Break == TextView::npos) break;
    Start = Break + 2;
  }
}

// The dump of Data. A long run of zero bytes at its end (the padding that a Data_Count
// beyond the received text adds, up to MaxDataPaddingBytes) is said in one line instead
// of being dumped, so one number in a request cannot flood the log.
void AddDataDump(TNameValueList& Log, const Bytes& Data) {
  std::size_t Zeros = 0;
  while (Zeros < Data.size() && Data[Data.size() - 1 - Zeros] == 0) ++Zeros;
  // A short zero tail is dumped like other bytes: 40 bytes ending in 5 zeros appear in full, while
  // 10 bytes followed by 100 zeros become a dump of 10 and the line counting 100.
  if (Zeros < CompactZeroRun) {
    AddLines(Log, HexDumpText(Data, u" ", DumpBytesPerLine, true));
    return;
  }
  const Bytes Head(Data.begin(), Data.end() - static_cast<std::ptrdiff_t>(Zeros));
  // Data of nothing but zeros leaves no head, and dumping that would put an empty line before the
  // count.
  if (!Head.empty()) AddLines(Log, HexDumpText(Head, u" ", DumpBytesPerLine, true));
  Log.Add(
      Joined({u"   (followed by ", Number(static_cast<std::uint64_t>(Zeros)), u" zero bytes)"}));
}

}  // namespace

void AppendLogEntry(TNameValueList& Log, const THttpParams& Params) {
  // Room for the whole entry at once (a large one would otherwise pass through copies
  // of twice its size): the heading, each parameter with its "-> " and " = ", and the
  // separator.
  const TLineStore& User = Params.User_Params.Store();
  // The fixed 256 characters cover the heading (13), the underline (21) and the separator (128),
  // 162 together. Escaping can lengthen a name or value beyond this estimate.
  Log.Reserve(User.Count() + 8, 256 + User.Chars() + 5 * User.Count());
  if (!Params.User_Params.Empty()) {
    Log.Add(u"User Params: ");
    Log.Add(Underline21);
    Text Shown;  // one buffer for every line
    for (const TextView Line : Params.User_Params.Store()) {
      // Assigning drops the previous line's text, which the appends below would otherwise
      // continue.
      Shown.assign(u"-> ");
      AppendShownInLog(Shown, TNameValueList::NameOf(Line));
      Shown.append(u" = ");
      AppendShownInLog(Shown, TNameValueList::ValueOf(Line));
      Log.Add(Shown);
    }
  }
  // Written even when there are no user parameters, so every entry has its end marked.
  Log.Add(LogSeparator);
}

// Room for the header line and the reply that a front end puts around the entry's text,
// so that the text's one buffer takes them without growing again.
constexpr std::size_t Entry_Text_Room = 320;

void AppendLogEntryText(std::string& Out, const THttpParams& Params, bool Show_Fields,
                        bool Show_Password) {
  // The fixed lines, made once: the heading, its underline, the separator.
  static const std::string Heading = "User Params: \n" + std::string(21, '-') + "\n";
  static const std::string Separator = std::string(LogSeparator.size(), '-') + "\n";
  const TLineStore& User = Params.User_Params.Store();
  Out.reserve(Out.size() + Heading.size() + Separator.size() + User.Chars() + 8 * User.Count() +
              Entry_Text_Room);
  if (!Params.User_Params.Empty()) {
    Out += Heading;
    for (const TextView Line : User) {
      Out += "-> ";
      AppendShownInLogUtf8(Out, TNameValueList::NameOf(Line));
      Out += " = ";
      AppendShownInLogUtf8(Out, TNameValueList::ValueOf(Line));
      Out += '\n';
    }
  }
  Out += Separator;
  if (Show_Fields) {
    // The display is asked for by hand, when looking closely: it keeps its one road.
    TNameValueList Display;
    AppendRecordDisplay(Display, Params, Show_Password);
    for (const TextView Line : Display.Store()) AppendUtf8Line(Out, Line);
  }
}

void AppendUtf8Line(std::string& Out, TextView Line) {
  const std::size_t Start = Out.size();
  Out.resize(Start + Line.size() + 1);
  char* At = Out.data() + Start;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time while none of them is beyond ASCII: packed to bytes at once.
  const __m128i Beyond_Ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= Line.size(); i += 8) {
    const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Line.data() + i));
    const __m128i High = _mm_and_si128(Units, Beyond_Ascii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(High, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(At + i), _mm_packus_epi16(Units, Units));
  }
#endif
  // Four units at a time the same way.
  constexpr std::uint64_t Beyond_Ascii_4 = 0xFF80FF80FF80FF80u;
  for (; i + 4 <= Line.size(); i += 4) {
    std::uint64_t Units;
    std::memcpy(&Units, Line.data() + i, sizeof Units);
    if ((Units & Beyond_Ascii_4) != 0) break;
    if constexpr (std::endian::native == std::endian::little) {
      At[i] = static_cast<char>(Units);
      At[i + 1] = static_cast<char>(Units >> 16);
      At[i + 2] = static_cast<char>(Units >> 32);
      At[i + 3] = static_cast<char>(Units >> 48);
    } else {
      for (std::size_t k = 0; k < 4; ++k) At[i + k] = static_cast<char>(Line[i + k]);
    }
  }
  for (; i < Line.size() && Line[i] < 0x80; ++i) At[i] = static_cast<char>(Line[i]);
  if (i < Line.size()) {
    Out.resize(Start + i);
    Out += ToUtf8(Line.substr(i));
    Out += '\n';
  } else {
    At[i] = '\n';
  }
}

// One line per field, in the display's order: long, but read top to bottom as the display.
void AppendRecordDisplay(TNameValueList& Log, const THttpParams& P, bool Show_Password) {
  Log.Add(u"");
  Log.Add(u"Device Params: ");
  Log.Add(Underline21);
  Log.Add(Joined({u"-> Session_Id.........: ", ShownInLog(P.Session_Id)}));
  Log.Add(Joined({u"-> Message_Type.......: ", Number(std::uint32_t{P.Message_Type})}));
  Log.Add(Joined({u"-> Completed_Type.....: ", Number(std::uint32_t{P.Completed_Type})}));
  Log.Add(Joined({u"-> Process_Id.........: ", Number(P.Process_Id)}));
  Log.Add(Joined({u"-> Device_Id..........: ", Number(P.Device_Id)}));
  Log.Add(Joined({u"-> Reader_Num.........: ", Number(P.Reader_Num)}));
  Log.Add(Joined({u"-> Reader_Count.......: ", Number(P.Reader_Count)}));
  Log.Add(Joined({u"-> Card_Id............: ", Number(P.Card_Id)}));
  // The mask has the same length for every password, so the line does not give away the number of
  // digits either.
  Log.Add(Joined({u"-> Password...........: ", Show_Password ? Number(P.Password) : PasswordMask}));
  Log.Add(Joined({u"-> Registration_Number: ", Number(P.Registration_Number)}));
  Log.Add(Joined({u"-> User_Count.........: ", Number(P.User_Count)}));
  Log.Add(Joined({u"-> Log_Count..........: ", Number(P.Log_Count)}));
  Log.Add(Joined({u"-> Log_Event..........: ", TPortico::EventToString(P.Log_Event)}));
  Log.Add(Joined({u"-> Log_Time...........: ", FormatLogTime(P.Log_Time)}));
  Log.Add(Joined({u"-> Data_Count.........: ", Number(P.Data_Count)}));
  Log.Add(u"-> Data...............: ");
  AddDataDump(Log, P.Data);

  Log.Add(u"-> Screen: ");
  Log.Add(Joined({u"   .Model.: ", Number(std::uint32_t{P.Screen.Model})}));
  Log.Add(Joined({u"   .Width.: ", Number(P.Screen.Width)}));
  Log.Add(Joined({u"   .Height: ", Number(P.Screen.Height)}));

  Log.Add(P.Access_Zones.Enable() ? u"-> Group Access Zones.: <Enable>"
                                  : u"-> Group Access Zones.: <Disable>");
  for (std::size_t i = 0; i < P.Access_Zones.Count(); ++i) {
    const TGroupAccessZone& Zone = P.Access_Zones.Zones(static_cast<std::int64_t>(i));
    // Zones are indexed from 0 but numbered from 1 in the display.
    Log.Add(Joined({u"   -> Access_Zone[", Number(static_cast<std::uint64_t>(i + 1)),
                    u"]:  Group_Id: ", Number(Zone.Group_Id), u",  Capacity: ",
                    Number(Zone.Capacity), u",  AccessCount: ", Number(Zone.AccessCount)}));
  }

  Log.Add(u"Sensörlerdeki Sinyaller");
  Log.Add(Text(62, u'-'));
  Log.Add(u"");
  Log.Add(Text(20, u'-'));
  Log.Add(u"Lokal Sensörler");
  Log.Add(Text(20, u'-'));
  const TSensorSignals& S = P.Sensors;
  Log.Add(Joined({u"  -> EmergencyExit     = ", Flag(S.EmergencyExit)}));
  Log.Add(Joined({u"  -> Fire              = ", Flag(S.Fire)}));
  Log.Add(Joined({u"  -> Alarm             = ", Flag(S.Alarm)}));
  Log.Add(Joined({u"  -> TamperSwitch      = ", Flag(S.TamperSwitch)}));
  Log.Add(Joined({u"  -> ExtraSensor1      = ", Flag(S.ExtraSensor1)}));
  Log.Add(Joined({u"  -> ExtraSensor2      = ", Flag(S.ExtraSensor2)}));

  Log.Add(u"");
  Log.Add(Text(20, u'-'));
  Log.Add(u"Okuyucu Sensörleri");
  Log.Add(Text(19, u'-'));
  // Reader_Count comes from the record and may exceed the readers there are signals for; the
  // smaller number bounds the index into Readers below. A count of 0 shows no reader line.
  const int Readers =
      P.Reader_Count < TSensorSignals::ReaderCount ? P.Reader_Count : TSensorSignals::ReaderCount;
  for (int n = 1; n <= Readers; ++n) {
    const auto& R = S.Readers[static_cast<std::size_t>(n - 1)];
    Log.Add(Joined({u"  -> Reader", Number(static_cast<std::int64_t>(n)), u"  (Sensor1: ",
                    Flag(R.Sensor1), u", Sensör2: ", Flag(R.Sensor2), u", Exit: ", Flag(R.Exit),
                    u")"}));
  }
  Log.Add(LogSeparator);
}

Text HexDumpText(const Bytes& Data, TextView Separator, std::int32_t Per_Line, bool Hex_Column) {
  Text Out;
  // With no positive Per_Line the whole of Data is one line. The 1 for empty Data keeps the step
  // of the loop from being 0.
  const std::size_t LineBytes =
      Per_Line > 0 ? static_cast<std::size_t>(Per_Line) : (Data.empty() ? 1 : Data.size());
  for (std::size_t LineStart = 0; LineStart < Data.size(); LineStart += LineBytes) {
    const std::size_t LineEnd = std::min(Data.size(), LineStart + LineBytes);
    if (Hex_Column) {
      for (std::size_t i = LineStart; i < LineEnd; ++i) {
        if (i != LineStart) Out.append(Separator);
        Out.append(BytesToHexText(&Data[i], 1));
      }
      // A short last line is not padded, so its character column starts further left: with a
      // one-character separator 32 bytes take 95 characters of digits, 10 bytes take 29.
      Out.append(u"   ");
    }
    // Bytes from 128 up are taken as the character with that code, so 0xE9 shows as é whatever
    // encoding the device used.
    for (std::size_t i = LineStart; i < LineEnd; ++i)
      Out += Data[i] < 32 || Data[i] == 127 ? u'.' : static_cast<char16_t>(Data[i]);
    // Depends on the line being full, not on more data following: 40 bytes at 32 a line get one
    // break, 64 bytes get two, the second at the very end.
    if (LineEnd - LineStart == LineBytes && Per_Line > 0) Out.append(u"\r\n");
  }
  return Out;
}

Text FormatLogTime(TDateTime Value) {
  const TDateTimeParts P = DecodeDateTime(Value);
  const auto N = [](int V) { return std::to_string(V); };
  // Nothing is padded, the milliseconds included: 5 March 2026, 09:07:03.045 becomes "5.3.2026
  // 9:7:3:45".
  return AsciiToText(N(P.Day) + "." + N(P.Month) + "." + N(P.Year) + "  " + N(P.Hour) + ":" +
                     N(P.Minute) + ":" + N(P.Second) + ":" + N(P.Millisecond));
}

}  // namespace portico::app
