// TCommandQueue: the commands waiting for each device, keyed by its Device_Id, from the
// API's request to the device's completion. The request pipeline takes a device's queued
// commands into the reply it prepares (TakeForReply) and marks them sent once the reply
// has left; the device's Completed requests settle them; Tick sends again, or lets
// expire, those whose completion did not come in time. Safe to use from any thread.
#pragma once

#include "commands/command.h"
#include "text/text.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace portico::commands {

struct TCommandQueueOptions {
  std::int64_t Default_Timeout = 300;  // seconds, when a request gives none
  // The most commands not yet finished (queued, sending or sent) for one device and in all.
  std::size_t Max_Per_Device = 1000;
  std::size_t Max_Total = 100000;
  // The most finished commands remembered for Get and List; the oldest finished are
  // forgotten past it, so that a long run does not grow without end.
  std::size_t Max_Finished = 100000;
};

// The bounds a command's request is checked against.
inline constexpr std::int64_t Min_Timeout = 1;
inline constexpr std::int64_t Max_Timeout = 86400;
inline constexpr std::int64_t Max_Resends = 100;
// The most queued commands one reply carries.
inline constexpr std::size_t Max_Per_Reply = 64;

class TCommandQueue;

// One of the commands a reply carries.
struct TDeliveredCommand {
  std::uint64_t Id = 0;
  Text Command;
};

// The commands one reply carries, `sending` while it lives: Sent marks them sent once the
// reply has left; destroyed without Sent (the connection closed first) it puts them back
// to queued, at their place in the order. Movable, not copyable; the queue must outlive it.
class TCommandDelivery {
 public:
  TCommandDelivery() = default;
  ~TCommandDelivery();
  TCommandDelivery(TCommandDelivery&& Other) noexcept;
  TCommandDelivery& operator=(TCommandDelivery&& Other) noexcept;
  TCommandDelivery(const TCommandDelivery&) = delete;
  TCommandDelivery& operator=(const TCommandDelivery&) = delete;

  // In queue order; empty when nothing was queued.
  const std::vector<TDeliveredCommand>& Commands() const { return FCommands; }
  bool Empty() const { return FCommands.empty(); }
  // The reply has left: the commands are sent, carried in the record Record_Id (0: none
  // kept), at Time. Once only; later calls do nothing.
  void Sent(std::int64_t Record_Id, TCommandTime Time);

 private:
  friend class TCommandQueue;
  void PutBack();

  TCommandQueue* FQueue = nullptr;
  std::uint32_t FDevice_Id = 0;
  std::vector<TDeliveredCommand> FCommands;
};

class TCommandQueue {
 public:
  explicit TCommandQueue(TCommandQueueOptions Options = {});
  TCommandQueue(const TCommandQueue&) = delete;
  TCommandQueue& operator=(const TCommandQueue&) = delete;

  // Queues a command: the command as queued (Ids rise from 1), or a refusal: 400 for a
  // Device_Id of 0, a command that CheckCommandText refuses, a Timeout outside
  // Min_Timeout..Max_Timeout or Resends outside 0..Max_Resends; 429 past Max_Per_Device
  // commands not yet finished for the device or Max_Total in all.
  TCommandResult Queue(const TCommandRequest& Request);

  // Takes up to Max of the device's queued commands, oldest first, into a delivery (they
  // are `sending` until it is sent or destroyed). With nothing queued for any device this
  // costs one atomic load and takes no lock.
  TCommandDelivery TakeForReply(std::uint32_t Device_Id, std::size_t Max = Max_Per_Reply);

  // The device's completion, from its record Record_Id (0: none kept), at Time: with a
  // non-zero Process_Id that a sent command of the device carries, that command (the
  // oldest such); otherwise the device's oldest sent untagged command. It becomes failed
  // when Is_Error, else completed, with Completed_Type. Returns the command settled, or
  // none when no sent command was waiting. With no command unfinished anywhere this costs
  // one atomic load and takes no lock.
  std::optional<TCommandView> Completed(std::uint32_t Device_Id,
                                        std::optional<std::uint32_t> Process_Id,
                                        const std::string& Completed_Type, bool Is_Error,
                                        std::int64_t Record_Id, TCommandTime Time);

  // A sent command whose Timeout has passed since it was sent by Now goes back to queued
  // with one resend fewer, or, with none left, becomes expired.
  void Tick(TCommandTime Now);

  // Cancels a queued command at Time: the command, or 404 (no such command) or 409 (on
  // its way or past).
  TCommandResult Cancel(std::uint64_t Id, TCommandTime Time = std::chrono::system_clock::now());

  std::optional<TCommandView> Get(std::uint64_t Id) const;
  // The device's commands still remembered, oldest first.
  std::vector<TCommandView> List(std::uint32_t Device_Id) const;
  // No command unfinished (queued, sending or sent) for any device: one atomic load, no
  // lock. A completion heard while idle has nothing to complete.
  bool Idle() const { return FUnfinished.load(std::memory_order_acquire) == 0; }
  // How many of the device's commands are queued (not sending, not sent).
  std::size_t Queued(std::uint32_t Device_Id) const;

  using TChangeCallback = std::function<void(const TCommandView& Command)>;
  // On_Change hears every change of a command's state from now on (its queueing too):
  // outside the queue's lock, on the thread that made the change, in the order of the
  // changes made on that thread (changes made on two threads at once may be heard in
  // either order). It may call the queue, and must not block. Returns a number for
  // ForgetOnChange. For the waiters, the page and the store: any number may listen.
  std::uint64_t OnChange(TChangeCallback On_Change);
  // Stops a listener; a change being told meanwhile on another thread may still reach it.
  void ForgetOnChange(std::uint64_t Listener);

  using TSettledCallback = std::function<void(const TCommandView& Command)>;
  // Calls On_Settled once the command is completed, failed, expired or cancelled: at once
  // (before returning) when it is already, else outside the lock on the thread that
  // settles it. Returns a number for ForgetWait, or 0 when the callback has run or there
  // is no such command (it is not called then).
  std::uint64_t WhenSettled(std::uint64_t Id, TSettledCallback On_Settled);
  // Drops a wait that is no longer wanted (a client that gave up); nothing when it ran.
  void ForgetWait(std::uint64_t Wait);

  // Takes back commands as a store kept them, when the server starts again, before
  // anything is queued: each as its view says, but a `sending` one (its reply never known
  // to have left) queued again, and a `sent` one waiting for its completion from its Sent
  // time on, so that its Timeout runs on. Finished ones are remembered for Get and List
  // (the oldest beyond Max_Finished forgotten). A view whose Id the queue holds already, with
  // a Device_Id or Id of 0, a Timeout outside Min_Timeout..Max_Timeout or a text the
  // queue would refuse, is left out. New Ids go on above the largest. Nothing is told
  // to the listeners: the commands are as their teller has them.
  void Restore(std::vector<TCommandView> Views);

  const TCommandQueueOptions& Options() const { return FOptions; }

 private:
  friend class TCommandDelivery;
  using TListeners = std::vector<std::pair<std::uint64_t, TChangeCallback>>;
  struct TCommand {
    TCommandView View;
    Text Command;  // as the reply carries it
    bool Tagged() const { return View.Process_Id.value_or(0) != 0; }
  };
  // A device's commands by Id: the Id is the order they were queued in, so a command put
  // back takes its place again by itself.
  struct TDevice {
    std::set<std::uint64_t> Queued;
    std::set<std::uint64_t> Sent;
    std::set<std::uint64_t> All;  // every one remembered
    std::size_t Unfinished = 0;   // queued, sending or sent
  };
  // What to tell once the lock is let go.
  struct TNews {
    std::shared_ptr<const TListeners> Listeners;
    std::vector<TCommandView> Changed;
    std::vector<std::pair<TSettledCallback, TCommandView>> Settled;
  };

  void SentDelivery(std::uint32_t Device_Id, const std::vector<TDeliveredCommand>& Commands,
                    std::int64_t Record_Id, TCommandTime Time);
  void PutBack(std::uint32_t Device_Id, const std::vector<TDeliveredCommand>& Commands);
  // Moves a command to State, keeping the indexes and counts; adds what to tell to News.
  void Move(TCommand& Command, TCommandState State, TNews& News);
  void Forget();
  void Tell(TNews& News) const;

  const TCommandQueueOptions FOptions;
  mutable std::mutex FMutex;
  std::uint64_t FLast_Id = 0;
  std::uint64_t FLast_Wait = 0;
  std::unordered_map<std::uint64_t, std::unique_ptr<TCommand>> FCommands;
  std::unordered_map<std::uint32_t, TDevice> FDevices;
  // Sent commands by when their Timeout ends.
  std::set<std::pair<TCommandTime, std::uint64_t>> FDeadlines;
  std::deque<std::uint64_t> FFinished;  // finished commands, oldest first
  std::multimap<std::uint64_t, std::pair<std::uint64_t, TSettledCallback>> FWaits;  // by command
  // The listeners, replaced whole when one comes or goes: a change is told to those of the
  // moment it was made, outside the lock.
  std::shared_ptr<const TListeners> FListeners = std::make_shared<const TListeners>();
  std::uint64_t FLast_Listener = 0;
  std::unordered_map<std::uint64_t, std::uint64_t> FWait_Command;  // wait -> command
  // Queued commands of every device, and those not yet finished (queued, sending, sent):
  // what TakeForReply and Completed read without the lock. Changed under it.
  std::atomic<std::size_t> FQueued_Total{0};
  std::atomic<std::size_t> FUnfinished{0};
};

}  // namespace portico::commands
