#include "records/rejection.h"

#include "text/shown_text.h"
#include "text/utf8.h"

namespace portico::records {

std::string_view KindName(TRejectionKind Kind) {
  return Kind == TRejectionKind::Lost ? "lost" : "rejected";
}

std::optional<TRejectionKind> KindNamed(std::string_view Name) {
  if (Name == "rejected") return TRejectionKind::Rejected;
  if (Name == "lost") return TRejectionKind::Lost;
  return std::nullopt;
}

std::string KeptReason(std::string_view Reason) {
  // Cut first, so that a reason of megabytes costs no more than its kept part; then
  // escaped, which may lengthen it, and cut again.
  const std::string Shown = ShownUtf8BytesInLog(CutUtf8(Reason, Max_Reason_Bytes));
  std::string Kept(CutUtf8(Shown, Max_Reason_Bytes));
  // An escape ("\x1b") is not left cut in two.
  const auto Slash = Kept.rfind('\\');
  if (Slash != std::string::npos && Kept.size() < Shown.size() && Kept.size() - Slash < 6)
    Kept.erase(Slash);
  if (Kept.size() < Shown.size() || Reason.size() > Max_Reason_Bytes) Kept += "…";
  return Kept;
}

}  // namespace portico::records
