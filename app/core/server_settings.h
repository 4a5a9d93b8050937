// The operator's settings as the server reads them: kept up to date by the window's
// thread, read by any thread as an unchanging copy, so no thread but the window's ever
// touches a control.
#pragma once

#include "app/core/request_pipeline.h"
#include "text/text.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace portico::app {

struct TServerSettings {
  bool Response_Delay = false;          // Check_Response_Delay: delay every reply
  Text Response_Delay_Duration = u"1";  // Edit_Response_Delay_Duration: whole seconds, decimal
  TRequestSettings Request;             // password, cipher, clear, record display, JSON
};

class TSettingsSnapshot {
 public:
  TSettingsSnapshot() : TSettingsSnapshot(TServerSettings()) {}
  explicit TSettingsSnapshot(TServerSettings Initial)
      : FCurrent(std::make_shared<const TServerSettings>(std::move(Initial))),
        FStamp(NextStamp()) {}

  // Replaces the settings; requests that read them afterwards see the new ones.
  void Set(TServerSettings Settings);
  // The settings at the time of the call; later changes do not reach the copy.
  std::shared_ptr<const TServerSettings> Get() const;
  // The settings at the time of the call, as the calling thread keeps them: while they stay
  // unchanged this is one atomic load, with no lock and no reference count that the server's
  // threads would share. The reference is good until this thread's next call to Current (on
  // any snapshot); a caller that keeps the settings longer copies the pointer.
  const std::shared_ptr<const TServerSettings>& Current() const;

 private:
  // Each setting of each snapshot gets a stamp no other has had in this process, so that a
  // thread's copy can never pass for the settings of another snapshot made at the same
  // address later.
  static std::uint64_t NextStamp();

  mutable std::mutex FMutex;
  std::shared_ptr<const TServerSettings> FCurrent;  // guarded by FMutex
  std::atomic<std::uint64_t> FStamp;                // FCurrent's stamp; changed under FMutex
};

// The delay text converted as the request handler needs it.
struct TResponseDelay {
  // Empty when the text converted; otherwise "'<text>' is not a valid integer value for
  // Integer type" and Delay is 0.
  std::string Error;
  std::chrono::milliseconds Delay{0};
};

// The longest delay: the millisecond count of a delay must fit in an unsigned 32-bit
// number (about 49.7 days).
inline constexpr std::int64_t Max_Response_Delay_Seconds = 4294967;

// Converts the delay text: an optional "+" or "-" and decimal digits whose value fits in
// a 32-bit signed integer, nothing else (no blanks). A negative number means no delay;
// a number beyond Max_Response_Delay_Seconds means that many seconds, the longest delay.
TResponseDelay ConvertResponseDelay(TextView Text);

// The port of the port field: Text without the characters of code 32 and below at both
// ends, as decimal digits with an optional sign. Throws std::invalid_argument with
// "'<text>' is not a valid integer value for Integer type" when that is not a 32-bit
// integer, and with "<n> is not a port number (1 to 65535)" when it lies outside that
// range (the number is never cut to 16 bits).
std::uint16_t ConvertPortText(TextView Text);

}  // namespace portico::app
