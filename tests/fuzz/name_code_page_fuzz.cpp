// The code page detector on arbitrary names: the first byte picks the maker,
// the rest are names, one a line. The chosen page reads every name, every
// reading is valid UTF-8, and dropping a leading root leaves a suffix of the
// name, never an empty one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archives/member_name.h"
#include "archives/name_code_page.h"

namespace {

void must_be_utf8(const std::string& s) {
    if (!is_valid_utf8(reinterpret_cast<const unsigned char*>(s.data()), s.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const NameMaker maker = data[0] & 1 ? NameMaker::Other : NameMaker::DosOrWindows;
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == '\n') {
            names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(data[i]);
        }
    }
    names.push_back(name);
    const std::vector<unsigned>& pages = name_code_pages(maker);
    const unsigned page = detect_name_code_page(names, pages);
    if (detect_name_code_page(names, pages) != page) std::abort();
    for (const std::string& n : names) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(n.data());
        std::string read;
        if (!code_page_name(page, bytes, n.size(), &read)) std::abort();
        must_be_utf8(read);
        for (const unsigned other : pages) must_be_utf8(undeclared_name(other, bytes, n.size()));
        const std::string relative = without_leading_root(read);
        if (relative.size() > read.size() || read.compare(read.size() - relative.size(), relative.size(), relative) != 0)
            std::abort();
        if (!read.empty() && relative.empty()) std::abort();
    }
    return 0;
}
