// Noticing a message argument whose name is almost a field name: "CardId" or "Sesion_Id"
// travels as a user parameter, and the server never sees the field the user meant.
#pragma once

#include "text/text.h"

#include <optional>

namespace portico::tools {

// The long field name that Name comes close to without being one: equal once underscores
// are left out and ASCII letters folded, or at most one edit away (a letter wrong, missing,
// extra, or two neighbours swapped) for a Name of fewer than 6 letters without its
// underscores, at most two edits for a longer one; the closest one, the first in field
// order on a tie. Empty when Name is a field name in any letter case (the server takes it
// as that field), a short name exactly as written, or close to none.
std::optional<TextView> NearFieldName(TextView Name);

}  // namespace portico::tools
