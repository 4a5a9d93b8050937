#include "app/core/server_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace portico::app {

namespace {

// What a thread read last: the stamp of the settings it holds, and those settings.
struct TThreadSettings {
  std::uint64_t Stamp = 0;
  std::shared_ptr<const TServerSettings> Settings;
};

}  // namespace

std::uint64_t TSettingsSnapshot::NextStamp() {
  static std::atomic<std::uint64_t> Last{0};
  return Last.fetch_add(1) + 1;
}

void TSettingsSnapshot::Set(TServerSettings Settings) {
  auto Next = std::make_shared<const TServerSettings>(std::move(Settings));
  std::lock_guard Lock(FMutex);
  FCurrent.swap(Next);
  FStamp.store(NextStamp());
  // The old settings are freed outside the lock, by the last reader holding them.
}

std::shared_ptr<const TServerSettings> TSettingsSnapshot::Get() const {
  std::lock_guard Lock(FMutex);
  return FCurrent;
}

const std::shared_ptr<const TServerSettings>& TSettingsSnapshot::Current() const {
  thread_local TThreadSettings Kept;
  if (Kept.Stamp != FStamp.load(std::memory_order_acquire)) {
    std::lock_guard Lock(FMutex);
    Kept.Settings = FCurrent;
    Kept.Stamp = FStamp.load(std::memory_order_relaxed);
  }
  return Kept.Settings;
}

namespace {

// The value of an optional sign and decimal digits, when it fits in 32 bits, signed.
bool ToInt32(TextView Text, std::int32_t& Value) {
  std::size_t i = 0;
  bool Negative = false;
  if (i < Text.size() && (Text[i] == u'+' || Text[i] == u'-')) Negative = Text[i++] == u'-';
  if (i == Text.size()) return false;
  std::int64_t Magnitude = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return false;
    Magnitude = Magnitude * 10 + (Text[i] - u'0');
    if (Magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  const std::int64_t Signed = Negative ? -Magnitude : Magnitude;
  if (Signed > std::numeric_limits<std::int32_t>::max()) return false;
  Value = static_cast<std::int32_t>(Signed);
  return true;
}

std::string NotAnInteger(TextView Text) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "'" + std::string.
  std::string Message(1, '\'');
  Message.append(ToUtf8(Text)).append("' is not a valid integer value for Integer type");
  return Message;
}

}  // namespace

TResponseDelay ConvertResponseDelay(TextView Text) {
  TResponseDelay Result;
  std::int32_t Seconds = 0;
  if (!ToInt32(Text, Seconds)) {
    Result.Error = NotAnInteger(Text);
    return Result;
  }
  // A negative count would wrap to a delay of weeks where milliseconds are unsigned;
  // taking it as no delay keeps a typing slip from hanging every device.
  const std::int64_t Clamped = std::clamp<std::int64_t>(Seconds, 0, Max_Response_Delay_Seconds);
  Result.Delay = std::chrono::seconds(Clamped);
  return Result;
}

std::uint16_t ConvertPortText(TextView Text) {
  while (!Text.empty() && Text.front() <= u' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() <= u' ') Text.remove_suffix(1);
  std::int32_t Port = 0;
  if (!ToInt32(Text, Port)) throw std::invalid_argument(NotAnInteger(Text));
  if (Port < 1 || Port > 65535)
    throw std::invalid_argument(std::to_string(Port) + " is not a port number (1 to 65535)");
  return static_cast<std::uint16_t>(Port);
}

}  // namespace portico::app
