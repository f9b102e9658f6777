// The output of the PKZIP 1.x decoders (shrink, reduce, implode), whole or
// streamed.
//
// Whole, `out` is the caller's buffer of exactly `size` bytes and serves as
// the window: a match copies from bytes already written. Streamed, `out` is
// a buffer of ROOM bytes: when the next write would not fit, all but the
// last `window` bytes written are handed to the sink and those moved to its
// front (`base` counts the bytes handed on before out[0]). Either way a
// decoder checks a write against the bytes still to come, size - total(),
// calls make_room() for it, then writes at out[written]; a match reaches
// back at most `window` bytes, and a distance beyond total() (before the
// first byte) stays beyond it.
#pragma once

#include <cstddef>
#include <cstring>

struct WindowOutput {
    // Where a streamed decode hands its output, piece by piece: false stops
    // the decoding.
    using Sink = bool (*)(void* context, const unsigned char* bytes, size_t count);
    // The streamed output's buffer: above the largest window (8 KiB) and
    // the longest write (a shrunk string, 8 KiB) together.
    static constexpr size_t ROOM = 65536;

    unsigned char* out = nullptr;
    size_t size = 0;     // the bytes the stream makes
    size_t written = 0;  // in out
    size_t base = 0;     // handed to the sink before out[0]
    size_t room = 0;     // out's size
    size_t window = 0;   // the farthest a match reaches back
    Sink sink = nullptr;
    void* sink_context = nullptr;
    bool stopped = false;  // the sink refused its bytes
    size_t total() const { return base + written; }
};

namespace window_output {

// Makes room in out for `need` more bytes, handing on what lies beyond the
// window when streamed; false when the sink refused them.
inline bool make_room(WindowOutput& s, size_t need) {
    if (s.written + need <= s.room) return true;
    if (!s.sink) return false;  // whole: the size checks keep every write inside
    const size_t keep = s.written < s.window ? s.written : s.window, handed = s.written - keep;
    if (handed > 0 && !s.sink(s.sink_context, s.out, handed)) {
        s.stopped = true;
        return false;
    }
    memmove(s.out, s.out + handed, keep);
    s.base += handed;
    s.written = keep;
    return s.written + need <= s.room;
}

// The byte `distance` back from the next one, 0 before the first byte.
inline unsigned char back(const WindowOutput& s, size_t distance) {
    return distance > s.total() ? 0 : s.out[s.written - distance];
}

// Streamed, hands on what is left once the stream has ended well; false
// when the sink refused it.
inline bool finish(WindowOutput& s) {
    if (!s.sink || s.written == 0) return true;
    if (!s.sink(s.sink_context, s.out, s.written)) {
        s.stopped = true;
        return false;
    }
    s.base += s.written;
    s.written = 0;
    return true;
}

// Sets s up to decode into dest whole, or (dest null) streamed into sink
// through buffer, of ROOM bytes.
inline void start(WindowOutput& s, unsigned char* dest, size_t size, size_t window, WindowOutput::Sink sink, void* sink_context,
                  unsigned char* buffer) {
    s.size = size;
    s.window = window;
    if (sink) {
        s.out = buffer;
        s.room = WindowOutput::ROOM;
        s.sink = sink;
        s.sink_context = sink_context;
    } else {
        s.out = dest;
        s.room = size;
    }
}

}  // namespace window_output
