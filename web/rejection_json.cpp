#include "web/rejection_json.h"

#include "text/shown_text.h"

#include <nlohmann/json.hpp>

namespace portico::web {

std::string RejectionPageJson(const records::TRejectionPage& Page) {
  using TJson = nlohmann::ordered_json;
  TJson Rows = TJson::array();
  for (const records::TRejectionRow& Row : Page.Rejections)
    Rows.push_back(TJson{{"Id", Row.Id},
                         {"Time_Received", Row.Time_Received},
                         {"Peer_Address", Row.Peer_Address},
                         {"Peer_Port", Row.Peer_Port},
                         {"Status", Row.Status},
                         {"Kind", std::string(records::KindName(Row.Kind()))},
                         {"Reason", Row.Reason}});
  const TJson Body{{"rejections", std::move(Rows)}, {"more", Page.More}};
  return EscapeInvisibleInJson(Body.dump(-1, ' ', false, TJson::error_handler_t::replace));
}

}  // namespace portico::web
