#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = program_arguments(argc, argv);
    std::vector<char*> words;
    for (std::string& a : args) words.push_back(&a[0]);
    words.push_back(nullptr);
    return tidy_main(static_cast<int>(args.size()), words.data());
}
