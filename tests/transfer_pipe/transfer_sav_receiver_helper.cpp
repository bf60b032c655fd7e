// The runtime's side of the pipe for the cross-process tests: receives one
// stream from the inherited read end and prints what arrived.
//   transfer_sav_receiver_helper READ_FD PARENT_WRITE_FD SESSION_ID
// Exit 0 received, 2 rejected, 3 the parent's write end was inherited, 4 usage.
#include <cstdio>
#include <cstdlib>

#include "n64_runtime/content_hash.h"
#include "n64_runtime/transfer_sav_ipc.h"
#include "platform/pipe.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    return 4;
  }
  const int descriptor = std::atoi(argv[1]);
  const int parent_write_end = std::atoi(argv[2]);
  if (platform::pipe_is_pipe(parent_write_end)) {
    std::printf("write end inherited\n");
    return 3;
  }
  transfer_sav_pair pair{};
  const int result = transfer_sav_receive_pipe(descriptor, argv[3], &pair);
  transfer_sav_close(descriptor);
  if (result != 0) {
    std::printf("rejected\n");
    return 2;
  }
  for (int i = 0; i < 2; ++i) {
    std::uint8_t digest[32];
    char text[65];
    tessarin_gb_runtime_content_sha256(pair.buffers[i].data, static_cast<std::size_t>(pair.sizes[i]), digest);
    tessarin_gb_runtime_content_sha256_hex(digest, text);
    std::printf("item %d size %llu value %d sha256 %s\n", i + 1, static_cast<unsigned long long>(pair.sizes[i]),
                pair.values[i], text);
  }
  transfer_sav_pair_clear(&pair);
  return 0;
}
