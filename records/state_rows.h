// The server's state kept beside the records in the store's file: one row per device of
// the roster (table devices) and one per command of the queue (table commands), as plain
// values the store writes and reads (docs/RECORDS.md). Each row's fields are listed once,
// in a table that the columns, the upsert, the binds and the reads are made from. Times
// are UTC text as the records' ("2026-12-15T09:12:30.125Z"); texts are UTF-8 as they came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace portico::records {

// One device as the roster knows it.
struct TDeviceRow {
  std::string Device;  // its key: "7" or "peer:ADDRESS"
  std::string First_Seen;
  std::string Last_Seen;
  std::string Peer_Address;  // where its last request came from
  std::string Peer_Since;    // since when it comes from there
  std::string Requests;      // JSON: {"1":20,"3":4}, requests by Message_Type
  std::string Session_Id;    // of its last request
  std::int64_t Undeciphered = 0;
  std::optional<std::string> Last_Heartbeat;  // none before its first heartbeat
  std::string Recent_Intervals;               // JSON: [20.0,20.5], seconds, oldest first
  std::optional<double> Clock_Offset;         // seconds; none before a request had Log_Time
  // Not a column: how many requests the device had made when the row was made, so that
  // of two rows of one device heard out of order the later one is kept.
  std::uint64_t Changes = 0;

  friend bool operator==(const TDeviceRow&, const TDeviceRow&) = default;
};

// One command as the queue knows it.
struct TCommandRow {
  std::int64_t Id = 0;
  std::int64_t Device_Id = 0;
  std::string Command;
  std::optional<std::int64_t> Process_Id;  // none: untagged
  std::int64_t Timeout = 0;                // seconds
  std::int64_t Resends = 0;
  std::int64_t Resends_Left = 0;
  std::string State;  // "queued", "sending", "sent", "completed", ...
  std::string Queued_By;
  std::string Queued;
  // Each step not reached is none.
  std::optional<std::string> Sent;
  std::optional<std::int64_t> Sent_In;  // the record whose reply carried it last
  std::optional<std::string> Completed;
  std::optional<std::int64_t> Completed_By;  // the record of its completion
  std::optional<std::string> Completed_Type;
  std::optional<std::string> Cancelled;
  std::optional<std::string> Expired;
  // Not a column: how many changes the command had been through when the row was made,
  // so that of two rows of one command heard out of order the later one is kept.
  std::uint64_t Changes = 0;

  friend bool operator==(const TCommandRow&, const TCommandRow&) = default;
};

// One column of a state table: its name and the row's member it holds. The first of a
// table's columns is its key.
template <typename Owner, typename T>
struct TStateColumn {
  using TOwner = Owner;
  std::string_view Name;
  T Owner::*Member;
};

template <typename Owner, typename T>
constexpr TStateColumn<Owner, T> StateColumn(std::string_view Name, T Owner::*Member) {
  return {Name, Member};
}

inline constexpr auto Device_Columns = std::tuple{
    StateColumn("Device", &TDeviceRow::Device),
    StateColumn("First_Seen", &TDeviceRow::First_Seen),
    StateColumn("Last_Seen", &TDeviceRow::Last_Seen),
    StateColumn("Peer_Address", &TDeviceRow::Peer_Address),
    StateColumn("Peer_Since", &TDeviceRow::Peer_Since),
    StateColumn("Requests", &TDeviceRow::Requests),
    StateColumn("Session_Id", &TDeviceRow::Session_Id),
    StateColumn("Undeciphered", &TDeviceRow::Undeciphered),
    StateColumn("Last_Heartbeat", &TDeviceRow::Last_Heartbeat),
    StateColumn("Recent_Intervals", &TDeviceRow::Recent_Intervals),
    StateColumn("Clock_Offset", &TDeviceRow::Clock_Offset),
};

inline constexpr auto Command_Columns = std::tuple{
    StateColumn("Id", &TCommandRow::Id),
    StateColumn("Device_Id", &TCommandRow::Device_Id),
    StateColumn("Command", &TCommandRow::Command),
    StateColumn("Process_Id", &TCommandRow::Process_Id),
    StateColumn("Timeout", &TCommandRow::Timeout),
    StateColumn("Resends", &TCommandRow::Resends),
    StateColumn("Resends_Left", &TCommandRow::Resends_Left),
    StateColumn("State", &TCommandRow::State),
    StateColumn("Queued_By", &TCommandRow::Queued_By),
    StateColumn("Queued", &TCommandRow::Queued),
    StateColumn("Sent", &TCommandRow::Sent),
    StateColumn("Sent_In", &TCommandRow::Sent_In),
    StateColumn("Completed", &TCommandRow::Completed),
    StateColumn("Completed_By", &TCommandRow::Completed_By),
    StateColumn("Completed_Type", &TCommandRow::Completed_Type),
    StateColumn("Cancelled", &TCommandRow::Cancelled),
    StateColumn("Expired", &TCommandRow::Expired),
};

}  // namespace portico::records
