// One answered request as the record store and the web page keep it: plain values, the
// columns of the store's table (see docs/RECORDS.md). Texts are UTF-8; a device's text is
// kept as the device sent it (escaping is the business of whoever shows it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace portico::records {

struct TStoredRecord {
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
  // The whole decoded record as one JSON object (portico-decode --json's); empty for a
  // request whose handling failed (Status 500).
  std::string Record;
  std::string Reply;  // the reply's text as sent (Status 200), or the failure's message
  // Where the raw request lies when a capture was on: the capture file and the byte offset
  // its request starts at.
  std::string Capture_File;
  std::optional<std::int64_t> Capture_Offset;

  // Bytes this record holds, for bounding what is kept in memory.
  std::size_t Size() const {
    return sizeof(TStoredRecord) + Time_Received.size() + Peer_Address.size() + Method.size() +
           Path.size() + Session_Id.size() + Card_Id.size() + Log_Time.size() + User_Params.size() +
           Notice.size() + Record.size() + Reply.size() + Capture_File.size();
  }
};

}  // namespace portico::records
