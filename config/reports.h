// Have, missing and duplicate reports written after a filing run.
#pragma once

void write_missing_report();
void write_have_reports();
