#include "app/core/command_report.h"

namespace portico::app {

void TCommandReport::ReplySent(std::int64_t Record_Id, commands::TCommandTime Time) {
  if (Completion && Queue)
    Queue->Completed(Completion->Device_Id, Completion->Process_Id, Completion->Completed_Type,
                     Completion->Is_Error, Record_Id, Time);
  Completion.reset();
  if (Delivery) Delivery->Sent(Record_Id, Time);
  Delivery.reset();
  Queue.reset();
}

}  // namespace portico::app
