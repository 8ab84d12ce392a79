// The agent server's JSON-RPC frames: each line read as one message. Every
// fault but a blank line's carries a code to answer with.
#include <algorithm>

#include "core/jsonrpc.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  fuzz::guarded([&] {
    core::jsonrpc::Message m = core::jsonrpc::parse(text);
    const bool blank =
        std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (m.kind == core::jsonrpc::Message::Kind::Fault)
      fuzz::check((m.fault_code == 0) == blank, "a fault's code does not say whether the line was blank");
  });
  return 0;
}
