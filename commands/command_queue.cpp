#include "commands/command_queue.h"

#include "commands/command_text.h"

#include <algorithm>
#include <vector>

namespace portico::commands {

std::string_view CommandStateName(TCommandState State) {
  switch (State) {
    case TCommandState::csQueued:
      return "queued";
    case TCommandState::csSending:
      return "sending";
    case TCommandState::csSent:
      return "sent";
    case TCommandState::csCompleted:
      return "completed";
    case TCommandState::csFailed:
      return "failed";
    case TCommandState::csExpired:
      return "expired";
    case TCommandState::csCancelled:
      return "cancelled";
  }
  return "unknown";
}

bool IsSettled(TCommandState State) {
  return State == TCommandState::csCompleted || State == TCommandState::csFailed ||
         State == TCommandState::csExpired || State == TCommandState::csCancelled;
}

// --- the delivery --------------------------------------------------------------------------

TCommandDelivery::~TCommandDelivery() { PutBack(); }

TCommandDelivery::TCommandDelivery(TCommandDelivery&& Other) noexcept
    : FQueue(std::exchange(Other.FQueue, nullptr)),
      FDevice_Id(Other.FDevice_Id),
      FCommands(std::move(Other.FCommands)) {
  Other.FCommands.clear();
}

TCommandDelivery& TCommandDelivery::operator=(TCommandDelivery&& Other) noexcept {
  if (this != &Other) {
    PutBack();
    FQueue = std::exchange(Other.FQueue, nullptr);
    FDevice_Id = Other.FDevice_Id;
    FCommands = std::move(Other.FCommands);
    Other.FCommands.clear();
  }
  return *this;
}

void TCommandDelivery::Sent(std::int64_t Record_Id, TCommandTime Time) {
  if (FQueue == nullptr) return;
  std::exchange(FQueue, nullptr)->SentDelivery(FDevice_Id, FCommands, Record_Id, Time);
}

void TCommandDelivery::PutBack() {
  if (FQueue == nullptr) return;
  std::exchange(FQueue, nullptr)->PutBack(FDevice_Id, FCommands);
}

// --- the queue -----------------------------------------------------------------------------

TCommandQueue::TCommandQueue(TCommandQueueOptions Options) : FOptions(std::move(Options)) {}

TCommandResult TCommandQueue::Queue(const TCommandRequest& Request) {
  const auto Refuse = [](unsigned Status, std::string Reason) {
    return TCommandResult{std::nullopt, {Status, std::move(Reason)}};
  };
  if (Request.Device_Id == 0) return Refuse(400, "a command needs a Device_Id that is not 0");
  Text Command_Text;
  if (std::string Why = CheckCommandText(Request.Command, Command_Text); !Why.empty())
    return Refuse(400, std::move(Why));
  const std::int64_t Timeout = Request.Timeout.value_or(FOptions.Default_Timeout);
  if (Timeout < Min_Timeout || Timeout > Max_Timeout)
    return Refuse(400, "Timeout " + std::to_string(Timeout) + " is outside " +
                           std::to_string(Min_Timeout) + " to " + std::to_string(Max_Timeout) +
                           " seconds");
  if (Request.Resends < 0 || Request.Resends > Max_Resends)
    return Refuse(400, "Resends " + std::to_string(Request.Resends) + " is outside 0 to " +
                           std::to_string(Max_Resends));

  TNews News;
  TCommandView View;
  {
    std::lock_guard Lock(FMutex);
    TDevice& Device = FDevices[Request.Device_Id];
    if (Device.Unfinished >= FOptions.Max_Per_Device) {
      if (Device.All.empty()) FDevices.erase(Request.Device_Id);
      return Refuse(429, "device " + std::to_string(Request.Device_Id) + " has " +
                             std::to_string(FOptions.Max_Per_Device) +
                             " commands waiting, the most one device may have");
    }
    if (FUnfinished.load(std::memory_order_relaxed) >= FOptions.Max_Total) {
      if (Device.All.empty()) FDevices.erase(Request.Device_Id);
      return Refuse(429, std::to_string(FOptions.Max_Total) +
                             " commands are waiting, the most the server holds");
    }
    auto Command = std::make_unique<TCommand>();
    Command->Command = std::move(Command_Text);
    TCommandView& New = Command->View;
    New.Id = ++FLast_Id;
    New.Device_Id = Request.Device_Id;
    New.Command = Request.Command;
    New.Process_Id = Request.Process_Id;
    New.Timeout = Timeout;
    New.Resends = New.Resends_Left = Request.Resends;
    New.State = TCommandState::csQueued;
    New.Queued_By = Request.Queued_By;
    New.Queued = Request.Time;
    New.Changes = 1;
    Device.Queued.insert(New.Id);
    Device.All.insert(New.Id);
    ++Device.Unfinished;
    FUnfinished.fetch_add(1, std::memory_order_acq_rel);
    FQueued_Total.fetch_add(1, std::memory_order_release);
    View = New;
    FCommands.emplace(New.Id, std::move(Command));
    News.Changed.push_back(View);
    News.Listeners = FListeners;
  }
  Tell(News);
  return {std::move(View), {}};
}

TCommandDelivery TCommandQueue::TakeForReply(std::uint32_t Device_Id, std::size_t Max) {
  TCommandDelivery Delivery;
  // The common case, every request of a server whose queue is empty: no lock.
  if (FQueued_Total.load(std::memory_order_acquire) == 0 || Device_Id == 0 || Max == 0)
    return Delivery;
  TNews News;
  {
    std::lock_guard Lock(FMutex);
    const auto Found = FDevices.find(Device_Id);
    if (Found == FDevices.end() || Found->second.Queued.empty()) return Delivery;
    std::set<std::uint64_t>& Queued = Found->second.Queued;
    while (!Queued.empty() && Delivery.FCommands.size() < Max) {
      TCommand& Command = *FCommands.at(*Queued.begin());
      Move(Command, TCommandState::csSending, News);
      Delivery.FCommands.push_back({Command.View.Id, Command.Command});
    }
    Delivery.FQueue = this;
    Delivery.FDevice_Id = Device_Id;
  }
  Tell(News);
  return Delivery;
}

void TCommandQueue::SentDelivery(std::uint32_t, const std::vector<TDeliveredCommand>& Commands,
                                 std::int64_t Record_Id, TCommandTime Time) {
  TNews News;
  {
    std::lock_guard Lock(FMutex);
    for (const TDeliveredCommand& Delivered : Commands) {
      TCommand& Command = *FCommands.at(Delivered.Id);
      Command.View.Sent = Time;
      Command.View.Sent_In = Record_Id != 0 ? std::optional(Record_Id) : std::nullopt;
      Move(Command, TCommandState::csSent, News);
    }
  }
  Tell(News);
}

void TCommandQueue::PutBack(std::uint32_t, const std::vector<TDeliveredCommand>& Commands) {
  TNews News;
  {
    std::lock_guard Lock(FMutex);
    for (const TDeliveredCommand& Delivered : Commands)
      Move(*FCommands.at(Delivered.Id), TCommandState::csQueued, News);
  }
  Tell(News);
}

std::optional<TCommandView> TCommandQueue::Completed(std::uint32_t Device_Id,
                                                     std::optional<std::uint32_t> Process_Id,
                                                     const std::string& Completed_Type,
                                                     bool Is_Error, std::int64_t Record_Id,
                                                     TCommandTime Time) {
  // The common case, a completion for work the API never queued: no lock.
  if (Idle()) return std::nullopt;
  TNews News;
  std::optional<TCommandView> Settled;
  {
    std::lock_guard Lock(FMutex);
    const auto Found = FDevices.find(Device_Id);
    if (Found == FDevices.end() || Found->second.Sent.empty()) return std::nullopt;
    TCommand* Match = nullptr;
    const std::uint32_t Tag = Process_Id.value_or(0);
    if (Tag != 0) {
      for (const std::uint64_t Id : Found->second.Sent) {
        TCommand& Command = *FCommands.at(Id);
        if (Command.Tagged() && *Command.View.Process_Id == Tag) {
          Match = &Command;
          break;
        }
      }
    }
    if (Match == nullptr) {
      for (const std::uint64_t Id : Found->second.Sent) {
        TCommand& Command = *FCommands.at(Id);
        if (!Command.Tagged()) {
          Match = &Command;
          break;
        }
      }
    }
    if (Match == nullptr) return std::nullopt;
    Match->View.Completed = Time;
    Match->View.Completed_By = Record_Id != 0 ? std::optional(Record_Id) : std::nullopt;
    Match->View.Completed_Type = Completed_Type;
    Move(*Match, Is_Error ? TCommandState::csFailed : TCommandState::csCompleted, News);
    Settled = Match->View;
    Forget();
  }
  Tell(News);
  return Settled;
}

void TCommandQueue::Tick(TCommandTime Now) {
  TNews News;
  {
    std::lock_guard Lock(FMutex);
    while (!FDeadlines.empty() && FDeadlines.begin()->first <= Now) {
      TCommand& Command = *FCommands.at(FDeadlines.begin()->second);
      if (Command.View.Resends_Left > 0) {
        --Command.View.Resends_Left;
        Move(Command, TCommandState::csQueued, News);
      } else {
        Command.View.Expired = Now;
        Move(Command, TCommandState::csExpired, News);
      }
    }
    Forget();
  }
  Tell(News);
}

TCommandResult TCommandQueue::Cancel(std::uint64_t Id, TCommandTime Time) {
  TNews News;
  TCommandView View;
  {
    std::lock_guard Lock(FMutex);
    const auto Found = FCommands.find(Id);
    if (Found == FCommands.end()) return {std::nullopt, {404, "no command " + std::to_string(Id)}};
    TCommand& Command = *Found->second;
    if (Command.View.State != TCommandState::csQueued)
      return {std::nullopt,
              {409, "command " + std::to_string(Id) + " is " +
                        std::string(CommandStateName(Command.View.State)) +
                        ": only a queued command can be cancelled"}};
    Command.View.Cancelled = Time;
    Move(Command, TCommandState::csCancelled, News);
    View = Command.View;
    Forget();
  }
  Tell(News);
  return {std::move(View), {}};
}

std::optional<TCommandView> TCommandQueue::Get(std::uint64_t Id) const {
  std::lock_guard Lock(FMutex);
  const auto Found = FCommands.find(Id);
  if (Found == FCommands.end()) return std::nullopt;
  return Found->second->View;
}

std::vector<TCommandView> TCommandQueue::List(std::uint32_t Device_Id) const {
  std::vector<TCommandView> Views;
  std::lock_guard Lock(FMutex);
  const auto Found = FDevices.find(Device_Id);
  if (Found == FDevices.end()) return Views;
  Views.reserve(Found->second.All.size());
  for (const std::uint64_t Id : Found->second.All) Views.push_back(FCommands.at(Id)->View);
  return Views;
}

std::size_t TCommandQueue::Queued(std::uint32_t Device_Id) const {
  std::lock_guard Lock(FMutex);
  const auto Found = FDevices.find(Device_Id);
  return Found == FDevices.end() ? 0 : Found->second.Queued.size();
}

std::uint64_t TCommandQueue::WhenSettled(std::uint64_t Id, TSettledCallback On_Settled) {
  std::optional<TCommandView> Now;
  {
    std::lock_guard Lock(FMutex);
    const auto Found = FCommands.find(Id);
    if (Found == FCommands.end()) return 0;
    if (!IsSettled(Found->second->View.State)) {
      const std::uint64_t Wait = ++FLast_Wait;
      FWaits.emplace(Id, std::pair(Wait, std::move(On_Settled)));
      FWait_Command.emplace(Wait, Id);
      return Wait;
    }
    Now = Found->second->View;
  }
  On_Settled(*Now);
  return 0;
}

void TCommandQueue::ForgetWait(std::uint64_t Wait) {
  TSettledCallback Dropped;  // let go outside the lock: it may hold what calls the queue
  std::lock_guard Lock(FMutex);
  const auto Found = FWait_Command.find(Wait);
  if (Found == FWait_Command.end()) return;
  const auto [First, Last] = FWaits.equal_range(Found->second);
  for (auto It = First; It != Last; ++It) {
    if (It->second.first != Wait) continue;
    Dropped = std::move(It->second.second);
    FWaits.erase(It);
    break;
  }
  FWait_Command.erase(Found);
}

void TCommandQueue::Move(TCommand& Command, TCommandState State, TNews& News) {
  TCommandView& View = Command.View;
  TDevice& Device = FDevices.at(View.Device_Id);
  const TCommandState Was = View.State;
  if (Was == TCommandState::csQueued) {
    Device.Queued.erase(View.Id);
    FQueued_Total.fetch_sub(1, std::memory_order_acq_rel);
  } else if (Was == TCommandState::csSent) {
    Device.Sent.erase(View.Id);
    FDeadlines.erase({*View.Sent + std::chrono::seconds(View.Timeout), View.Id});
  }
  View.State = State;
  ++View.Changes;
  if (State == TCommandState::csQueued) {
    Device.Queued.insert(View.Id);
    FQueued_Total.fetch_add(1, std::memory_order_acq_rel);
  } else if (State == TCommandState::csSent) {
    Device.Sent.insert(View.Id);
    FDeadlines.emplace(*View.Sent + std::chrono::seconds(View.Timeout), View.Id);
  } else if (IsSettled(State)) {
    --Device.Unfinished;
    FUnfinished.fetch_sub(1, std::memory_order_acq_rel);
    FFinished.push_back(View.Id);
    const auto [First, Last] = FWaits.equal_range(View.Id);
    for (auto It = First; It != Last; ++It) {
      FWait_Command.erase(It->second.first);
      News.Settled.emplace_back(std::move(It->second.second), View);
    }
    FWaits.erase(First, Last);
  }
  News.Changed.push_back(View);
  News.Listeners = FListeners;
}

void TCommandQueue::Restore(std::vector<TCommandView> Views) {
  // Oldest first: the finished ones are forgotten in the order they were queued in.
  std::sort(Views.begin(), Views.end(), [](const auto& A, const auto& B) { return A.Id < B.Id; });
  std::lock_guard Lock(FMutex);
  for (TCommandView& View : Views) {
    if (View.Device_Id == 0 || View.Id == 0 || FCommands.contains(View.Id)) continue;
    if (View.Timeout < Min_Timeout || View.Timeout > Max_Timeout) continue;
    Text Command_Text;
    // A file's text as the queue would have checked it; one it refuses is left out.
    if (!CheckCommandText(View.Command, Command_Text).empty()) continue;
    if (View.State == TCommandState::csSending) View.State = TCommandState::csQueued;
    if (View.State == TCommandState::csSent && !View.Sent) View.State = TCommandState::csQueued;
    auto Command = std::make_unique<TCommand>();
    Command->Command = std::move(Command_Text);
    Command->View = std::move(View);
    const TCommandView& Kept = Command->View;
    TDevice& Device = FDevices[Kept.Device_Id];
    Device.All.insert(Kept.Id);
    if (Kept.State == TCommandState::csQueued) {
      Device.Queued.insert(Kept.Id);
      FQueued_Total.fetch_add(1, std::memory_order_release);
    } else if (Kept.State == TCommandState::csSent) {
      Device.Sent.insert(Kept.Id);
      FDeadlines.emplace(*Kept.Sent + std::chrono::seconds(Kept.Timeout), Kept.Id);
    }
    if (IsSettled(Kept.State)) {
      FFinished.push_back(Kept.Id);
    } else {
      ++Device.Unfinished;
      FUnfinished.fetch_add(1, std::memory_order_acq_rel);
    }
    FLast_Id = std::max(FLast_Id, Kept.Id);
    FCommands.emplace(Kept.Id, std::move(Command));
  }
  Forget();
}

void TCommandQueue::Forget() {
  while (FFinished.size() > FOptions.Max_Finished) {
    const std::uint64_t Id = FFinished.front();
    FFinished.pop_front();
    const auto Found = FCommands.find(Id);
    if (Found == FCommands.end()) continue;
    const std::uint32_t Device_Id = Found->second->View.Device_Id;
    FCommands.erase(Found);
    const auto Device = FDevices.find(Device_Id);
    Device->second.All.erase(Id);
    if (Device->second.All.empty()) FDevices.erase(Device);
  }
}

void TCommandQueue::Tell(TNews& News) const {
  if (News.Listeners)
    for (const TCommandView& View : News.Changed)
      for (const auto& [Listener, On_Change] : *News.Listeners) On_Change(View);
  for (auto& [On_Settled, View] : News.Settled) On_Settled(View);
}

std::uint64_t TCommandQueue::OnChange(TChangeCallback On_Change) {
  std::lock_guard Lock(FMutex);
  auto Listeners = std::make_shared<TListeners>(*FListeners);
  Listeners->emplace_back(++FLast_Listener, std::move(On_Change));
  FListeners = std::move(Listeners);
  return FLast_Listener;
}

void TCommandQueue::ForgetOnChange(std::uint64_t Listener) {
  std::shared_ptr<const TListeners> Old;  // let go outside the lock
  std::lock_guard Lock(FMutex);
  auto Listeners = std::make_shared<TListeners>(*FListeners);
  std::erase_if(*Listeners, [Listener](const auto& Entry) { return Entry.first == Listener; });
  Old = std::exchange(FListeners, std::move(Listeners));
}

}  // namespace portico::commands
