// Stub: the audits land with the configuration work.
#include "config/audits.h"

int run_audits() { return 0; }
NameFields split_name_fields(const std::string&) { return NameFields(); }
