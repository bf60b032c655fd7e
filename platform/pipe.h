// Anonymous pipes and their C-runtime descriptors.
#pragma once

#include <cstdint>

namespace platform {

// Creates an anonymous pipe with descriptors[0] the read end and
// descriptors[1] the write end. Children inherit the read end only
// (_pipe with _O_BINARY and SetHandleInformation on the write end / pipe2
// with close-on-exec, cleared again on the read end). False on failure with
// nothing left open.
bool pipe_create(int descriptors[2], unsigned buffer_size);

// True when the descriptor is open and is a pipe (FILE_TYPE_PIPE / FIFO).
bool pipe_is_pipe(int descriptor);

enum class pipe_wait_result { ready, timed_out, failed };

// Waits until a read of the descriptor would not block (data, or the write
// end closed), for at most `timeout_ms` (PeekNamedPipe polling / poll).
pipe_wait_result pipe_wait_readable(int descriptor, std::uint32_t timeout_ms);

// _read / read, repeated while interrupted (EINTR).
int pipe_read(int descriptor, void *buffer, unsigned size);

// _write / write, repeated while interrupted (EINTR).
int pipe_write(int descriptor, const void *data, unsigned size);

// Closes the descriptor (_close / close).
void pipe_close(int descriptor);

}  // namespace platform
