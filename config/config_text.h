// The text of TidyInfo.cfg in UTF-8, whatever form an editor saved it in,
// read piece by piece in bounded memory.
#pragma once

#include <cstdio>
#include <string>

// Reads a configuration file as UTF-8 text: a UTF-8 byte-order mark is
// dropped; UTF-16 with its mark (either byte order) is converted; a line
// that is not valid UTF-8 is taken as a legacy code page (the system's ANSI
// code page on Windows, Latin-1 elsewhere). Valid UTF-8 stays as it is.
class ConfigTextReader {
public:
    explicit ConfigTextReader(FILE* file);
    // The next byte of the text, or -1 at its end.
    int get() {
        if (at_ == text_.size() && !fill()) return -1;
        return static_cast<unsigned char>(text_[at_++]);
    }
    // The byte get would give next, or -1 at the end.
    int peek() {
        if (at_ == text_.size() && !fill()) return -1;
        return static_cast<unsigned char>(text_[at_]);
    }
    // True when the file could not be read to its end.
    bool failed() const { return failed_; }

private:
    enum class Form { Bytes, Utf16Little, Utf16Big };
    bool fill();
    // Reads more of the file into raw_; false at its end or on a failure.
    bool read_more();
    FILE* file_;
    std::string raw_;  // read, not yet decoded
    Form form_ = Form::Bytes;
    std::string text_;
    size_t at_ = 0;
    bool failed_ = false;
};
