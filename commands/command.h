// A command queued for a device: what the API asks for (TCommandRequest), the states it
// goes through and a copy of it as it stands (TCommandView), and the refusal of a request
// (TCommandRefusal) with the HTTP status the API answers it with.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portico::commands {

using TCommandTime = std::chrono::system_clock::time_point;

// queued -> sending (a reply carrying it is on its way) -> sent (that reply has left) ->
// completed or failed (the device's completion), expired (no completion within its
// Timeout and no resend left); cancelled from queued only. A sent command that times out
// with resends left goes back to queued.
enum class TCommandState : std::uint8_t {
  csQueued,
  csSending,
  csSent,
  csCompleted,
  csFailed,
  csExpired,
  csCancelled
};

// "queued", "sending", "sent", "completed", "failed", "expired", "cancelled".
std::string_view CommandStateName(TCommandState State);

// Completed, failed, expired or cancelled: nothing more happens to it.
bool IsSettled(TCommandState State);

// A command as the API asks for it.
struct TCommandRequest {
  std::uint32_t Device_Id = 0;  // non-zero
  std::string Command;          // UTF-8, one line
  // The device's Process_Id that its completion of this command carries; none (or 0) for
  // an untagged command, which the device's next completion completes.
  std::optional<std::uint32_t> Process_Id;
  // Seconds a sent command waits for its completion; none: the queue's default.
  std::optional<std::int64_t> Timeout;
  std::int64_t Resends = 0;  // times it is sent again after a timeout
  std::string Queued_By;     // who asked (the API client's address)
  TCommandTime Time;         // when it was asked
};

// A copy of one command as it stood when asked for.
struct TCommandView {
  std::uint64_t Id = 0;
  std::uint32_t Device_Id = 0;
  std::string Command;  // UTF-8, as queued
  std::optional<std::uint32_t> Process_Id;
  std::int64_t Timeout = 0;  // seconds
  std::int64_t Resends = 0;
  std::int64_t Resends_Left = 0;
  TCommandState State = TCommandState::csQueued;
  std::string Queued_By;
  TCommandTime Queued;
  // Each step not reached is none. Sent_In is the record whose reply carried it last
  // (none when no record was kept), Completed_By the record of its completion.
  std::optional<TCommandTime> Sent;
  std::optional<std::int64_t> Sent_In;
  std::optional<TCommandTime> Completed;  // completed or failed
  std::optional<std::int64_t> Completed_By;
  std::optional<std::string> Completed_Type;
  std::optional<TCommandTime> Cancelled;
  std::optional<TCommandTime> Expired;
  // How many changes of state it has been through (its queueing is the first): of two
  // copies of one command, the one with more is the later, whatever order they came in.
  std::uint64_t Changes = 0;
};

// Why a request was refused, with the status the API answers: 400 (a command or value it
// cannot take), 404 (no such command), 409 (not in a state that allows it), 429 (too many
// commands waiting).
struct TCommandRefusal {
  unsigned Status = 400;
  std::string Reason;
};

// A command, or why there is none.
struct TCommandResult {
  std::optional<TCommandView> Command;
  TCommandRefusal Refusal;  // when Command is none
  explicit operator bool() const { return Command.has_value(); }
};

}  // namespace portico::commands
