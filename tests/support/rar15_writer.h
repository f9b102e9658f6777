// Packed data of unpack version 1.5, for test fixtures: any bytes as
// literals, with a match of no length between runs of literals so the
// decoder never leaves the flagged steps. The writer keeps a model of the
// decoder's adaptive lists (literals and flag bytes) and of the running
// average that picks the literal code, so every code it writes decodes to
// the byte asked for. Not a compressor: the packed data is about as long as
// the data.
//
//   rarw::Member m = rarw::raw("tune.sid", rar15_pack(bytes), bytes);
//   m.unpack_version = 15;
#pragma once

#include <string>

std::string rar15_pack(const std::string& data);
