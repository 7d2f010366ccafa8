/*
 * The returned program fills the caller's report by reference, so the report must outlive it.
 */
#include "app/scripted_list.h"

#include "platform/files.h"

pc::ProgramEntry scripted_list(ListReport& report) {
  return [&report] {
    report = ListReport{};
    report.opened = read_phone_contacts(report.contacts, report.tail);
    if (!report.opened) report.error = file_last_error();
    return 0;
  };
}
