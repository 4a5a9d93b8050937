#include "text/time_text.h"

#include <cstdio>

namespace portico {

namespace {

// Writes Value as Width decimal digits (0 <= Value < 10^Width) and returns the end.
char* PutDigits(char* Out, int Value, int Width) {
  // Fills from the right: Value 7 with Width 2 puts '7', then '0', giving "07".
  for (int i = Width - 1; i >= 0; --i) {
    Out[i] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  }
  return Out + Width;
}

// The Width digits at Text[At...] as a number; -1 when one is not a digit.
int Digits(std::string_view Text, std::size_t At, std::size_t Width) {
  int Value = 0;
  for (std::size_t i = At; i < At + Width; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return -1;
    Value = Value * 10 + (Text[i] - '0');
  }
  return Value;
}

}  // namespace

std::string IsoLogTime(const TDateTimeParts& P) {
  char Buffer[96];  // seven fields of at most 11 characters each and their separators
  const bool Plain = P.Year >= 0 && P.Year <= 9999 && P.Month >= 0 && P.Month <= 99 && P.Day >= 0 &&
                     P.Day <= 99 && P.Hour >= 0 && P.Hour <= 99 && P.Minute >= 0 &&
                     P.Minute <= 99 && P.Second >= 0 && P.Second <= 99 && P.Millisecond >= 0 &&
                     P.Millisecond <= 999;
  // One field out of range sends the whole date this way: a Year of 12345 keeps its five digits.
  if (!Plain) {  // a device's odd date: printf's way
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", P.Year, P.Month,
                  P.Day, P.Hour, P.Minute, P.Second, P.Millisecond);
    return Buffer;
  }
  // Every record has one: written digit by digit, ten times cheaper than printf.
  char* End = PutDigits(Buffer, P.Year, 4);
  *End++ = '-';
  End = PutDigits(End, P.Month, 2);
  *End++ = '-';
  End = PutDigits(End, P.Day, 2);
  *End++ = 'T';
  End = PutDigits(End, P.Hour, 2);
  *End++ = ':';
  End = PutDigits(End, P.Minute, 2);
  *End++ = ':';
  End = PutDigits(End, P.Second, 2);
  *End++ = '.';
  End = PutDigits(End, P.Millisecond, 3);
  return std::string(Buffer, End);
}

std::string IsoTimeUtc(std::chrono::system_clock::time_point Time) {
  using namespace std::chrono;
  // A cast would round towards zero: half a millisecond before 1970 must give 23:59:59.999 of the
  // day before, not 00:00:00.000.
  const auto Ms = floor<milliseconds>(Time);
  // Rounding down here too keeps Ms - Day from 0 to below 24 hours, so no clock field is negative.
  const auto Day = floor<days>(Ms);
  const year_month_day Date{Day};
  const hh_mm_ss Clock{Ms - Day};
  char Buffer[40];
  char* End = PutDigits(Buffer, static_cast<int>(Date.year()), 4);
  *End++ = '-';
  End = PutDigits(End, static_cast<int>(static_cast<unsigned>(Date.month())), 2);
  *End++ = '-';
  End = PutDigits(End, static_cast<int>(static_cast<unsigned>(Date.day())), 2);
  *End++ = 'T';
  End = PutDigits(End, static_cast<int>(Clock.hours().count()), 2);
  *End++ = ':';
  End = PutDigits(End, static_cast<int>(Clock.minutes().count()), 2);
  *End++ = ':';
  End = PutDigits(End, static_cast<int>(Clock.seconds().count()), 2);
  *End++ = '.';
  End = PutDigits(End, static_cast<int>(Clock.subseconds().count()), 3);
  *End++ = 'Z';
  return std::string(Buffer, End);
}

std::optional<std::chrono::system_clock::time_point> ParseIsoTimeUtc(std::string_view Text) {
  using namespace std::chrono;
  constexpr std::string_view Form = "0000-00-00T00:00:00.000Z";
  if (Text.size() != Form.size()) return std::nullopt;
  for (std::size_t i = 0; i < Form.size(); ++i)
    if (Form[i] != '0' && Text[i] != Form[i]) return std::nullopt;
  const int Year = Digits(Text, 0, 4), Month = Digits(Text, 5, 2), Day = Digits(Text, 8, 2);
  const int Hour = Digits(Text, 11, 2), Minute = Digits(Text, 14, 2), Second = Digits(Text, 17, 2);
  const int Millisecond = Digits(Text, 20, 3);
  if (Year < 0 || Month < 0 || Day < 0 || Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 ||
      Second < 0 || Second > 59 || Millisecond < 0)
    return std::nullopt;
  const year_month_day Date{year{Year}, month{static_cast<unsigned>(Month)},
                            day{static_cast<unsigned>(Day)}};
  if (!Date.ok()) return std::nullopt;
  // Years the system clock cannot hold are no time of its own.
  if (Year < 1678 || Year > 2261) return std::nullopt;
  return sys_days{Date} + hours{Hour} + minutes{Minute} + seconds{Second} +
         milliseconds{Millisecond};
}

}  // namespace portico
