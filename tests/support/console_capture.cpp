#include "support/console_capture.h"

#include <fcntl.h>
#include <unistd.h>

void ConsoleCapture::start() {
    stop();
    fflush(stdout);
    fflush(stderr);
    file_ = tmpfile();
    if (!file_) return;
    saved_out_ = dup(fileno(stdout));
    saved_err_ = dup(fileno(stderr));
    dup2(fileno(file_), fileno(stdout));
    dup2(fileno(file_), fileno(stderr));
}

std::string ConsoleCapture::take() {
    if (!file_) return std::string();
    fflush(stdout);
    fflush(stderr);
    std::string text;
    fseek(file_, 0, SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
    // Start afresh: the file is emptied for what comes next.
    fflush(file_);
    if (ftruncate(fileno(file_), 0) != 0) return text;
    fseek(file_, 0, SEEK_SET);
    return text;
}

void ConsoleCapture::stop() {
    if (!file_) return;
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out_, fileno(stdout));
    dup2(saved_err_, fileno(stderr));
    close(saved_out_);
    close(saved_err_);
    fclose(file_);
    file_ = nullptr;
}
