// The console of the code under test, both streams in the order written:
// information on standard output, failures and warnings on standard error
// (which flush standard output first). Tests that ask which stream a
// message took capture the streams apart.
#pragma once

#include <cstdio>
#include <string>

class ConsoleCapture {
public:
    ConsoleCapture() = default;
    ~ConsoleCapture() { stop(); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    void start();
    // Everything written since start (or the last take), both streams in
    // order; capturing goes on.
    std::string take();
    void stop();
    bool active() const { return file_ != nullptr; }

private:
    FILE* file_ = nullptr;
    int saved_out_ = -1, saved_err_ = -1;
};
