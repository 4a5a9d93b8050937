// One answered request as the record store and the web page keep it: plain values, the
// columns of the store's table (see docs/RECORDS.md), and the table of its fields that the
// store's columns and the page's rows and detail are made from. A record is its row (what a
// page's rows show and a search looks at) and the large texts only its detail shows. Texts
// are UTF-8; a device's text is kept as the device sent it (escaping is the business of
// whoever shows it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace portico::records {

// What a page gives of a record: every field but the large texts of its detail.
struct TRecordRow {
  // Given when the record is added (TRecordBook::Add), rising in the order records are
  // added: the order the replies left in. 0 until then.
  std::int64_t Id = 0;
  // When the request was received: UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ" (fixed width, so text
  // order is time order).
  std::string Time_Received;
  std::string Peer_Address;  // "127.0.0.1", "::1"
  std::uint16_t Peer_Port = 0;
  std::string Method;  // as sent, each byte as the character of that code
  std::string Path;    // the target up to its first "?", likewise
  unsigned Status = 200;
  std::string Form;   // "query", "form", "multipart"
  std::string Block;  // "none", "b", "b_urlencoded"
  bool Enciphered = false;
  // Enciphered blocks or parts that deciphered to nothing (a wrong password).
  std::uint32_t Undeciphered = 0;
  std::uint32_t Message_Type = 0;
  std::uint32_t Device_Id = 0;
  std::string Session_Id;
  // Decimal text: a device may send any 64-bit value, beyond what SQLite's integers hold.
  std::string Card_Id;
  std::int32_t Reader_Num = 0;
  std::string Log_Time;  // "YYYY-MM-DDTHH:MM:SS.mmm", the device's own clock
  std::uint32_t Log_Event = 0;
  std::string User_Params;  // JSON: [[name, value], ...] in the order sent
  std::string Notice;       // what the operator should hear about it; empty when nothing
  // The long names of the protocol's fields the request carried, in the vocabulary's
  // order, joined by ",": "Session_Id,Message_Type,Device_Id". Empty in a record stored
  // before the store kept it.
  std::string Carried;
  // Where the raw request lies when a capture was on: the capture file and the byte offset
  // its request starts at.
  std::string Capture_File;
  std::optional<std::int64_t> Capture_Offset;
};

// The whole record: its row and what only its detail shows.
struct TStoredRecord : TRecordRow {
  // The whole decoded record as one JSON object (portico-decode --json's); empty for a
  // request whose handling failed (Status 500).
  std::string Record;
  std::string Reply;  // the reply's text as sent (Status 200), or the failure's message

  // Bytes this record holds, for bounding what is kept in memory.
  std::size_t Size() const;
};

// How the page's rows (its tail and table) show a field.
enum class TRowShown {
  No,              // only in the record's detail
  Whole,           // as it is
  Cut,             // a text cut to a row's length, with an ellipsis
  Params_Summary,  // the user parameters as one "name=value, ..." text named Params, cut
};

// How the page's detail of one record shows a field.
enum class TDetailShown {
  Value,  // as it is; no capture offset is null
  Json,   // a JSON text the server wrote, as the value it holds
};

// One field of a record: its column in the store's table (and key on the page), and how
// the page shows it. Texts are TEXT NOT NULL columns, numbers and flags INTEGER NOT NULL,
// an optional number INTEGER that may be NULL. Owner is TRecordRow for a field of the row,
// TStoredRecord for one only the detail has.
template <typename Owner, typename T>
struct TRecordField {
  using TOwner = Owner;
  static constexpr bool Detail_Only = std::is_same_v<Owner, TStoredRecord>;

  std::string_view Name;
  T Owner::*Member;
  TRowShown Row = TRowShown::No;
  TDetailShown Detail = TDetailShown::Value;
};

template <typename Owner, typename T>
constexpr TRecordField<Owner, T> RecordField(std::string_view Name, T Owner::*Member,
                                             TRowShown Row = TRowShown::No,
                                             TDetailShown Detail = TDetailShown::Value) {
  return {Name, Member, Row, Detail};
}

// Every field of a record, once: the columns the store writes and reads, in the order of
// the page's rows and detail. Adding a field is a member above and a line here (and, for
// the store's file, a migration in record_schema.cpp that adds its column).
inline constexpr auto Record_Fields = std::tuple{
    RecordField("Id", &TRecordRow::Id, TRowShown::Whole),
    RecordField("Time_Received", &TRecordRow::Time_Received, TRowShown::Whole),
    RecordField("Peer_Address", &TRecordRow::Peer_Address, TRowShown::Cut),
    RecordField("Peer_Port", &TRecordRow::Peer_Port, TRowShown::Whole),
    RecordField("Method", &TRecordRow::Method),
    RecordField("Path", &TRecordRow::Path),
    RecordField("Status", &TRecordRow::Status, TRowShown::Whole),
    RecordField("Form", &TRecordRow::Form),
    RecordField("Block", &TRecordRow::Block),
    RecordField("Enciphered", &TRecordRow::Enciphered),
    RecordField("Undeciphered", &TRecordRow::Undeciphered, TRowShown::Whole),
    RecordField("Message_Type", &TRecordRow::Message_Type, TRowShown::Whole),
    RecordField("Device_Id", &TRecordRow::Device_Id, TRowShown::Whole),
    RecordField("Session_Id", &TRecordRow::Session_Id, TRowShown::Cut),
    RecordField("Card_Id", &TRecordRow::Card_Id, TRowShown::Cut),
    RecordField("Reader_Num", &TRecordRow::Reader_Num, TRowShown::Whole),
    RecordField("Log_Time", &TRecordRow::Log_Time),
    RecordField("Log_Event", &TRecordRow::Log_Event, TRowShown::Whole),
    RecordField("Notice", &TRecordRow::Notice, TRowShown::Cut),
    RecordField("Carried", &TRecordRow::Carried),
    RecordField("User_Params", &TRecordRow::User_Params, TRowShown::Params_Summary,
                TDetailShown::Json),
    RecordField("Record", &TStoredRecord::Record, TRowShown::No, TDetailShown::Json),
    RecordField("Reply", &TStoredRecord::Reply),
    RecordField("Capture_File", &TRecordRow::Capture_File),
    RecordField("Capture_Offset", &TRecordRow::Capture_Offset),
};

inline constexpr std::size_t Record_Field_Count = std::tuple_size_v<decltype(Record_Fields)>;

// Calls Do(Field) for each of Record_Fields in their order; Field is a TRecordField of the
// field's own type.
template <typename F>
constexpr void ForEachRecordField(F&& Do) {
  std::apply([&](const auto&... Field) { (Do(Field), ...); }, Record_Fields);
}

// Calls Do(Field) for each field of a TRecordRow, in the order of Record_Fields.
template <typename F>
constexpr void ForEachRowField(F&& Do) {
  ForEachRecordField([&](const auto& Field) {
    if constexpr (!std::remove_cvref_t<decltype(Field)>::Detail_Only) Do(Field);
  });
}

inline std::size_t TStoredRecord::Size() const {
  std::size_t Bytes = sizeof(TStoredRecord);
  ForEachRecordField([&](const auto& Field) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(this->*Field.Member)>, std::string>)
      Bytes += (this->*Field.Member).size();
  });
  return Bytes;
}

}  // namespace portico::records
